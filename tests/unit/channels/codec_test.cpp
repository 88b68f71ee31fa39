/*
 * Pins the binary value codec to hand-written wire bytes: each value kind, the three size forms,
 * alignment padding measured from the start of the buffer, method calls as a name string followed
 * by one argument value, and reply envelopes that lead with a success or error byte. Parameterised
 * tables drive encoding and decoding in both directions. Lenient inputs must decode and re-encode
 * in canonical form, and malformed inputs must fail with a DecodeError at an exact byte offset.
 * Round trips at every prefix length from zero to seven, nesting limits and UTF-8 checks close the
 * suite.
 */
#include "byte_literals.h"
#include "channels/codec.h"
#include "channels/names.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace lumivo::channels {
namespace {

using testing::bytes;
using testing::concat;
using testing::zeros;

// Expected bytes are written out by hand from the wire format, so that an
// encoder and a decoder sharing the same mistake cannot agree on it.
struct WireCase {
    const char* name;
    // Printing only the case name keeps failure messages readable instead of dumping the value and
    // its bytes.
    friend void PrintTo(const WireCase& c, std::ostream* out) { *out << c.name; }
    Value value;
    // The complete encoding of value, type byte included, exactly as encodeValue must write it.
    Bytes wire;
};

// Gives each instantiated test the case name as its suffix; gtest accepts only letters, digits and
// underscores there, and every name below keeps to them.
std::string caseName(const ::testing::TestParamInfo<WireCase>& info) {
    return info.param.name;
}

class ValueWireFormat : public ::testing::TestWithParam<WireCase> {};

TEST_P(ValueWireFormat, EncodesToTheExpectedBytes) {
    EXPECT_EQ(encodeValue(GetParam().value), GetParam().wire);
}

TEST_P(ValueWireFormat, DecodesTheExpectedBytes) {
    EXPECT_EQ(decodeValue(GetParam().wire), GetParam().value);
}

// Type bytes seen here: 0 null, 1 true, 2 false, 3 int32 and 4 int64 little-endian, 6 float64, 7
// UTF-8 string, 8 to 11 and 14 typed lists, 12 list, 13 map, each sized in one byte below 254. An
// int64 that fits in 32 bits is written with type 3. In MapWithNonStringKeys the float64 type byte
// sits at offset 9, so six padding bytes bring its payload to offset 16; inside a list the type
// byte sits at 2, so five padding bytes reach 8.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueWireFormat,
    ::testing::Values(
        WireCase{"Null", Value(), bytes({{0}})}, WireCase{"True", Value(true), bytes({{1}})},
        WireCase{"False", Value(false), bytes({{2}})},
        WireCase{"Int32One", Value(std::int32_t{1}), bytes({{3, 1, 0, 0, 0}})},
        WireCase{"Int32MinusOne", Value(std::int32_t{-1}), bytes({{3, 0xff, 0xff, 0xff, 0xff}})},
        WireCase{"Int32Max", Value(std::numeric_limits<std::int32_t>::max()),
                 bytes({{3, 0xff, 0xff, 0xff, 0x7f}})},
        WireCase{"Int64FittingInt32IsWrittenAsInt32", Value(std::int64_t{61}),
                 bytes({{3, 61, 0, 0, 0}})},
        WireCase{"Int64Int32MinIsWrittenAsInt32", Value(std::int64_t{-2147483648LL}),
                 bytes({{3, 0, 0, 0, 0x80}})},
        WireCase{"Int64TwoToThe31", Value(std::int64_t{2147483648LL}),
                 bytes({{4, 0, 0, 0, 0x80, 0, 0, 0, 0}})},
        WireCase{"Int64BelowInt32Min", Value(std::int64_t{-2147483649LL}),
                 bytes({{4, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff}})},
        WireCase{"Int64Max", Value(std::numeric_limits<std::int64_t>::max()),
                 bytes({{4, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}})},
        WireCase{"Int64Min", Value(std::numeric_limits<std::int64_t>::min()),
                 bytes({{4, 0, 0, 0, 0, 0, 0, 0, 0x80}})},
        WireCase{"Float64AlignedToEight", Value(1.5),
                 bytes({{6, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}})},
        WireCase{"EmptyString", Value(""), bytes({{7, 0}})},
        WireCase{"AsciiString", Value("lumivo"), bytes({{7, 6}, "lumivo"})},
        WireCase{"TwoByteUtf8String", Value("\xc3\xa9"), bytes({{7, 2, 0xc3, 0xa9}})},
        WireCase{"FourByteUtf8String", Value("\xf0\x9f\x91\x80"),
                 bytes({{7, 4, 0xf0, 0x9f, 0x91, 0x80}})},
        WireCase{"StringWithNulByte", Value(std::string("a\0b", 3)), bytes({{7, 3, 'a', 0, 'b'}})},
        WireCase{"Uint8List", Value(std::vector<std::uint8_t>{1, 2, 255}),
                 bytes({{8, 3, 1, 2, 255}})},
        WireCase{"Int32ListAlignedToFour", Value(std::vector<std::int32_t>{1, -1}),
                 bytes({{9, 2, 0, 0}, {1, 0, 0, 0}, {0xff, 0xff, 0xff, 0xff}})},
        WireCase{"Int64ListAlignedToEight", Value(std::vector<std::int64_t>{1}),
                 bytes({{10, 1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}})},
        WireCase{"Float32ListAlignedToFour", Value(std::vector<float>{1.0f}),
                 bytes({{14, 1, 0, 0}, {0, 0, 0x80, 0x3f}})},
        WireCase{"Float64ListAlignedToEight", Value(std::vector<double>{-2.0}),
                 bytes({{11, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0xc0}})},
        WireCase{"EmptyFloat64ListStillPads", Value(std::vector<double>{}),
                 bytes({{11, 0, 0, 0, 0, 0, 0, 0}})},
        WireCase{"EmptyList", Value(ValueList{}), bytes({{12, 0}})},
        WireCase{"MixedList", Value(ValueList{std::int32_t{1}, "a", Value()}),
                 bytes({{12, 3}, {3, 1, 0, 0, 0}, {7, 1, 'a'}, {0}})},
        WireCase{"Float64InsideListAlignsToBufferStart", Value(ValueList{1.0}),
                 bytes({{12, 1, 6, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}})},
        WireCase{"EmptyMap", Value(ValueMap{}), bytes({{13, 0}})},
        WireCase{
            "ActivityStateRecord",
            Value(ValueMap{{names::activity::kIdleSeconds, std::int64_t{61}},
                           {names::activity::kSessionActive, true}}),
            bytes(
                {{13, 2, 7, 11}, "idleSeconds", {3, 61, 0, 0, 0}, {7, 13}, "sessionActive", {1}})},
        WireCase{
            "MapWithNonStringKeys", Value(ValueMap{{Value(), false}, {std::int32_t{2}, 0.0}}),
            bytes({{13, 2, 0, 2, 3, 2, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}})}),
    caseName);

// Sizes of 254 and more switch to the two longer size forms.
struct SizeCase {
    const char* name;
    friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
    std::size_t length;
    // Type byte and size bytes only; the test appends the text itself.
    Bytes header;
};

class StringSizeForms : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StringSizeForms, UseTheExpectedSizeHeader) {
    const std::string text(GetParam().length, 'x');
    // The text is length copies of 'x', so only the header differs between cases.
    const Bytes wire = encodeValue(Value(text));
    const Bytes expected = concat(GetParam().header, Bytes(text.begin(), text.end()));
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(decodeValue(expected), Value(text));
}

// 300 is 0x012c, so after the 254 marker it is written low byte first as 0x2c, 0x01; 65536 no
// longer fits in two bytes and takes the 255 marker with four bytes 0, 0, 1, 0.
INSTANTIATE_TEST_SUITE_P(
    Lengths, StringSizeForms,
    ::testing::Values(SizeCase{"OneByte253", 253, bytes({{7, 253}})},
                      SizeCase{"TwoBytes254", 254, bytes({{7, 254, 254, 0}})},
                      SizeCase{"TwoBytes300", 300, bytes({{7, 254, 0x2c, 1}})},
                      SizeCase{"TwoBytesMax", 0xffff, bytes({{7, 254, 0xff, 0xff}})},
                      SizeCase{"FourBytes65536", 65536, bytes({{7, 255, 0, 0, 1, 0}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecAlignment, PaddingFollowsTheLongSizeForm) {
    // Type byte and three size bytes end at offset 4; the elements start at 8.
    const Value value(std::vector<double>(254, 0.0));
    const Bytes expected =
        concat(bytes({{11, 254, 254, 0, 0, 0, 0, 0}}), zeros(std::size_t{254} * 8));
    EXPECT_EQ(encodeValue(value), expected);
    EXPECT_EQ(decodeValue(expected), value);
}

// Decoding keeps the width the type byte names even for a value that fits in int32, while encoding
// narrows it.
TEST(CodecIntegers, DecodedWidthFollowsTheTypeByte) {
    EXPECT_TRUE(decodeValue(bytes({{3, 1, 0, 0, 0}})).is<std::int32_t>());
    const Value wide = decodeValue(bytes({{4, 1, 0, 0, 0, 0, 0, 0, 0}}));
    ASSERT_TRUE(wide.is<std::int64_t>());
    EXPECT_EQ(wide.asInteger(), 1);
}

// Encodings other writers may produce: accepted, and written back in the
// canonical form.
struct LenientCase {
    const char* name;
    friend void PrintTo(const LenientCase& c, std::ostream* out) { *out << c.name; }
    Bytes wire;
    Value value;
    // What encodeValue must write back for the decoded value; it can differ from wire.
    Bytes canonical;
};

class LenientDecoding : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientDecoding, AcceptsAndCanonicalises) {
    const Value decoded = decodeValue(GetParam().wire);
    EXPECT_EQ(decoded, GetParam().value);
    // Re-encoding the decoded value, not the input, is what shows the canonical form: the
    // narrowest integer type, the shortest size form and zero padding.
    EXPECT_EQ(encodeValue(decoded), GetParam().canonical);
}

// SmallInt64 decodes to an int64, as DecodedWidthFollowsTheTypeByte shows, so its match with an
// int32 rests on Value equality ignoring integer width. NonZeroPadding shows that padding content
// is skipped rather than checked.
INSTANTIATE_TEST_SUITE_P(
    Forms, LenientDecoding,
    ::testing::Values(
        LenientCase{"SmallInt64", bytes({{4, 5, 0, 0, 0, 0, 0, 0, 0}}), Value(std::int32_t{5}),
                    bytes({{3, 5, 0, 0, 0}})},
        LenientCase{"LongSizeFormForShortString", bytes({{7, 254, 1, 0, 'a'}}), Value("a"),
                    bytes({{7, 1, 'a'}})},
        LenientCase{"FourByteSizeForShortString", bytes({{7, 255, 1, 0, 0, 0, 'a'}}), Value("a"),
                    bytes({{7, 1, 'a'}})},
        LenientCase{"NonZeroPadding",
                    bytes({{6, 9, 9, 9, 9, 9, 9, 9}, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}}), Value(1.5),
                    bytes({{6, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecMethodCall, NameThenArgument) {
    const MethodCall call{std::string(names::activity::kGetActivityState), Value()};
    // The name travels as an ordinary string value, size 16 here, and the null argument as a
    // single 0 byte.
    const Bytes expected = bytes({{7, 16}, "getActivityState", {0}});
    EXPECT_EQ(encodeMethodCall(call), expected);
    EXPECT_EQ(decodeMethodCall(expected), call);
}

TEST(CodecMethodCall, ArgumentAlignsToTheStartOfTheMessage) {
    // The name ends at offset 13, the type byte sits at 14, one padding byte.
    const MethodCall call{"twelve_bytes", 2.5};
    const Bytes expected = bytes({{7, 12}, "twelve_bytes", {6, 0}, {0, 0, 0, 0, 0, 0, 0x04, 0x40}});
    EXPECT_EQ(encodeMethodCall(call), expected);
    EXPECT_EQ(decodeMethodCall(expected), call);
}

TEST(CodecMethodCall, NamesKeepEveryByte) {
    // Names may hold a NUL byte, multi-byte UTF-8 or nothing at all; decoding must give them back
    // byte for byte.
    for (const std::string& name : {std::string("GetActivityState"), std::string("a\0b", 3),
                                    std::string("\xc3\xa9t\xc3\xa9"), std::string()}) {
        EXPECT_EQ(decodeMethodCall(encodeMethodCall({name, Value()})).method, name);
    }
}

struct EnvelopeCase {
    const char* name;
    friend void PrintTo(const EnvelopeCase& c, std::ostream* out) { *out << c.name; }
    MethodResult result;
    Bytes wire;
};

class EnvelopeWireFormat : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeWireFormat, EncodesToTheExpectedBytes) {
    EXPECT_EQ(encodeReplyEnvelope(GetParam().result), GetParam().wire);
}

TEST_P(EnvelopeWireFormat, DecodesTheExpectedBytes) {
    EXPECT_EQ(decodeReplyEnvelope(GetParam().wire), GetParam().result);
}

// An empty envelope is the not-implemented reply. Success is byte 0 followed by one value; error
// is byte 1 followed by the code string, the message as a string or null, and the details value.
// In SuccessFloat64AfterOneBytePrefix the float64 type byte is at offset 1, so six padding bytes
// reach offset 8.
INSTANTIATE_TEST_SUITE_P(
    Replies, EnvelopeWireFormat,
    ::testing::Values(
        EnvelopeCase{"NotImplementedIsEmpty", MethodResult::notImplemented(), Bytes{}},
        EnvelopeCase{"SuccessNull", MethodResult::success(), bytes({{0, 0}})},
        EnvelopeCase{"SuccessTrue", MethodResult::success(true), bytes({{0, 1}})},
        EnvelopeCase{"SuccessFloat64AfterOneBytePrefix", MethodResult::success(1.5),
                     bytes({{0, 6, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}})},
        EnvelopeCase{"ErrorWithMessage", MethodResult::failure("no_way", "Not now."),
                     bytes({{1, 7, 6}, "no_way", {7, 8}, "Not now.", {0}})},
        EnvelopeCase{"ErrorWithoutMessage", MethodResult::failure("no_way"),
                     bytes({{1, 7, 6}, "no_way", {0, 0}})},
        EnvelopeCase{"ErrorWithDetails",
                     MethodResult::failure("e", std::nullopt, ValueList{std::int32_t{7}}),
                     bytes({{1, 7, 1, 'e', 0, 12, 1, 3, 7, 0, 0, 0}})}),
    [](const auto& info) { return std::string(info.param.name); });

// One entry of each value kind with edge values: the int32 minimum, int64 maximum, NaN, negative
// zero, negative infinity, a 300-byte string needing the two-byte size form, and non-string keys.
// Because of the NaN, equality checks on this map rely on Value comparison matching that NaN with
// itself.
ValueMap everyKind() {
    return ValueMap{
        {"null", Value()},
        {"bool", false},
        {"int32", std::numeric_limits<std::int32_t>::min()},
        {"int64", std::numeric_limits<std::int64_t>::max()},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"negativeZero", -0.0},
        {"infinity", -std::numeric_limits<double>::infinity()},
        {"text", "\xe2\x82\xac 5"},
        {"u8", std::vector<std::uint8_t>{0, 255}},
        {"i32", std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 0}},
        {"i64", std::vector<std::int64_t>{-1, std::numeric_limits<std::int64_t>::min()}},
        {"f32", std::vector<float>{0.5f, -std::numeric_limits<float>::infinity()}},
        {"f64", std::vector<double>{1e300, -1e-300}},
        {std::int32_t{42}, ValueList{ValueList{}, ValueMap{}, std::string(300, 'z')}},
        {1.25, ValueMap{{true, std::vector<double>(3, 2.0)}}},
    };
}

TEST(CodecRoundTrip, EveryKindSurvivesAtEveryAlignment) {
    // A prefix of 0 to 7 bytes shifts every aligned payload.
    for (std::size_t shift = 0; shift < 8; ++shift) {
        // The list header takes two bytes and the string header two more, so the map starts at
        // offset 4 plus shift, which meets every remainder modulo 8 once.
        const Value value(ValueList{std::string(shift, 'p'), everyKind()});
        EXPECT_EQ(decodeValue(encodeValue(value)), value) << "shift " << shift;
        // In the call the argument's type byte lands at offset 2 plus shift.
        const MethodCall call{std::string(shift, 'm'), everyKind()};
        EXPECT_EQ(decodeMethodCall(encodeMethodCall(call)), call) << "shift " << shift;
    }
    const MethodResult success = MethodResult::success(everyKind());
    EXPECT_EQ(decodeReplyEnvelope(encodeReplyEnvelope(success)), success);
    // The error carries the full map as details after its code and message.
    const MethodResult error = MethodResult::failure("code", "message", everyKind());
    EXPECT_EQ(decodeReplyEnvelope(encodeReplyEnvelope(error)), error);
}

TEST(CodecRoundTrip, NanPayloadAndSignedZeroKeepTheirBits) {
    const double signallingNan = std::numeric_limits<double>::signaling_NaN();
    const Value decoded = decodeValue(encodeValue(ValueList{signallingNan, -0.0}));
    const auto& list = decoded.get<ValueList>();
    // Equality on doubles cannot tell these apart, so the check compares the raw 64-bit pattern of
    // the NaN and the sign bit of the zero.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(list[0].get<double>()),
              std::bit_cast<std::uint64_t>(signallingNan));
    EXPECT_TRUE(std::signbit(list[1].get<double>()));
}

// Wire form of depth lists each holding the next: depth minus one pairs {12, 1} and a final empty
// list {12, 0}, 2 × depth bytes in all; depth 3 gives 12 1 12 1 12 0.
Bytes nestedLists(std::size_t depth) {
    Bytes wire;
    for (std::size_t i = 1; i < depth; ++i) {
        wire.push_back(12);
        wire.push_back(1);
    }
    wire.push_back(12);
    wire.push_back(0);
    return wire;
}

// Value form matching nestedLists: an empty list wrapped depth minus one times.
Value nestedValue(std::size_t depth) {
    Value value = ValueList{};
    for (std::size_t i = 1; i < depth; ++i) {
        value = ValueList{value};
    }
    return value;
}

TEST(CodecNesting, AcceptsTheDeepestAllowedNesting) {
    // Exactly kMaxNestingDepth levels, the outermost list counting as one, must pass in both
    // directions.
    EXPECT_EQ(decodeValue(nestedLists(kMaxNestingDepth)), nestedValue(kMaxNestingDepth));
    EXPECT_EQ(encodeValue(nestedValue(kMaxNestingDepth)), nestedLists(kMaxNestingDepth));
}

TEST(CodecNesting, RejectsOneLevelMore) {
    try {
        decodeValue(nestedLists(kMaxNestingDepth + 1));
        FAIL() << "decoded";
    } catch (const DecodeError& e) {
        // With one level too many, list number kMaxNestingDepth + 1 starts at offset 2 ×
        // kMaxNestingDepth, and the error must point at that type byte.
        EXPECT_EQ(e.offset(), 2 * kMaxNestingDepth);
    }
    // Encoding enforces the same limit on the way out.
    EXPECT_THROW(encodeValue(nestedValue(kMaxNestingDepth + 1)), EncodeError);
}

TEST(CodecNesting, RejectsHostileDepthWithoutExhaustingTheStack) {
    // A decoder recursing once per level without this limit would need a million nested calls
    // here; the test requires a DecodeError instead.
    EXPECT_THROW(decodeValue(nestedLists(1'000'000)), DecodeError);
    // Maps nest through their keys as well as their values.
    Bytes keys;
    for (int i = 0; i < 100'000; ++i) {
        // Each map's first key is itself a one-entry map, so depth grows through keys and no value
        // is ever reached.
        keys.push_back(13);
        keys.push_back(1);
    }
    EXPECT_THROW(decodeValue(keys), DecodeError);
}

// Encoders refuse invalid UTF-8 in values, map keys, method names and error messages alike.
TEST(CodecEncodeErrors, RejectsStringsThatAreNotUtf8) {
    EXPECT_THROW(encodeValue(Value("\xff")), EncodeError);
    EXPECT_THROW(encodeValue(Value(ValueMap{{"\xc0\x80", true}})), EncodeError);
    EXPECT_THROW(encodeMethodCall({"\xed\xa0\x80", Value()}), EncodeError);
    EXPECT_THROW(encodeReplyEnvelope(MethodResult::failure("code", "\xe2\x82")), EncodeError);
}

TEST(CodecUtf8, ValidatesSequences) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xc2\x80", true},              // U+0080, smallest two-byte form
        {"\xef\xbf\xbf", true},          // U+FFFF
        {"\xf4\x8f\xbf\xbf", true},      // U+10FFFF, the last code point
        {"\x80", false},                 // continuation without a lead
        {"\xc1\xbf", false},             // overlong U+007F
        {"\xe0\x9f\xbf", false},         // overlong U+07FF
        {"\xf0\x8f\xbf\xbf", false},     // overlong U+FFFF
        {"\xed\xa0\x80", false},         // surrogate U+D800
        {"\xed\xbf\xbf", false},         // surrogate U+DFFF
        {"\xf4\x90\x80\x80", false},     // beyond U+10FFFF
        {"\xf8\x88\x80\x80\x80", false}, // five-byte lead
        {"\xe2\x82", false},             // cut short
        {"\xe2\x28\xa1", false},         // bad continuation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
    }
}

// Hostile or broken input: every decoder must refuse it with a DecodeError
// that points at the problem, reading nothing outside the bytes and
// allocating nothing the bytes cannot back.
enum class Decoder { ValueOnly, MethodCallOnly, Envelope };

struct MalformedCase {
    const char* name;
    friend void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }
    Decoder decoder;
    Bytes wire;
    // Byte offset the DecodeError must report, such as where a payload, padding, size, string text
    // or surplus byte begins, or the type byte of a repeated map key.
    std::size_t offset;
};

class MalformedInput : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedInput, IsRejectedAtTheRightOffset) {
    const MalformedCase& c = GetParam();
    try {
        // The same bytes can be tried as a bare value, a method call or a reply envelope.
        switch (c.decoder) {
        case Decoder::ValueOnly:
            decodeValue(c.wire);
            break;
        case Decoder::MethodCallOnly:
            decodeMethodCall(c.wire);
            break;
        case Decoder::Envelope:
            decodeReplyEnvelope(c.wire);
            break;
        }
        // Reached only if decoding returned; an exception other than DecodeError is not caught
        // here and gtest reports it as a failure.
        FAIL() << "decoded";
    } catch (const DecodeError& e) {
        // Printing what() shows the decoder's own account when the offset differs.
        EXPECT_EQ(e.offset(), c.offset) << e.what();
    }
}

constexpr int kFF = 0xff;

// Counts are checked against the bytes left right after the size: HugeInt64List declares
// 0x0fffffff eight-byte elements with none left, and fails at 8 because padding after the size
// ending at 6 comes first. Lists need at least one byte per element and maps two per entry, so
// MapEntriesExceedBytes fails at 2 with three bytes left for two entries. Duplicate keys fail at
// the second key's type byte, and int32 1 and int64 1 count as the same key.
INSTANTIATE_TEST_SUITE_P(
    Values, MalformedInput,
    ::testing::Values(
        MalformedCase{"Empty", Decoder::ValueOnly, Bytes{}, 0},
        MalformedCase{"TruncatedInt32", Decoder::ValueOnly, bytes({{3, 1, 0, 0}}), 1},
        MalformedCase{"TruncatedInt64", Decoder::ValueOnly, bytes({{4, 0}}), 1},
        MalformedCase{"MissingFloat64Padding", Decoder::ValueOnly, bytes({{6, 0, 0}}), 1},
        MalformedCase{"TruncatedFloat64", Decoder::ValueOnly,
                      bytes({{6, 0, 0, 0, 0, 0, 0, 0, 1, 2}}), 8},
        MalformedCase{"TruncatedString", Decoder::ValueOnly, bytes({{7, 5, 'a', 'b'}}), 2},
        MalformedCase{"TruncatedTwoByteSize", Decoder::ValueOnly, bytes({{7, 254, 1}}), 2},
        MalformedCase{"TruncatedFourByteSize", Decoder::ValueOnly, bytes({{7, 255, 1, 0, 0}}), 2},
        MalformedCase{"HugeString", Decoder::ValueOnly, bytes({{7, 255, kFF, kFF, kFF, kFF}}), 6},
        MalformedCase{"HugeUint8List", Decoder::ValueOnly, bytes({{8, 255, kFF, kFF, kFF, kFF}}),
                      6},
        MalformedCase{"HugeInt32List", Decoder::ValueOnly,
                      bytes({{9, 255, kFF, kFF, kFF, kFF, 0, 0, 1, 2, 3, 4}}), 8},
        MalformedCase{"HugeInt64List", Decoder::ValueOnly,
                      bytes({{10, 255, kFF, kFF, kFF, 0x0f, 0, 0}}), 8},
        MalformedCase{"HugeFloat32List", Decoder::ValueOnly, bytes({{14, 254, kFF, kFF, 0, 0}}), 4},
        MalformedCase{"Float64ListOneElementShort", Decoder::ValueOnly,
                      concat(bytes({{11, 2, 0, 0, 0, 0, 0, 0}}), zeros(15)), 8},
        MalformedCase{"HugeList", Decoder::ValueOnly, bytes({{12, 255, kFF, kFF, kFF, kFF, 0}}), 6},
        MalformedCase{"HugeMap", Decoder::ValueOnly, bytes({{13, 255, kFF, kFF, kFF, kFF, 0, 0}}),
                      6},
        MalformedCase{"MapEntriesExceedBytes", Decoder::ValueOnly, bytes({{13, 2, 0, 0, 0}}), 2},
        MalformedCase{"ListShortOfValues", Decoder::ValueOnly, bytes({{12, 3, 0, 0}}), 2},
        MalformedCase{"ListLastValueTruncated", Decoder::ValueOnly,
                      bytes({{12, 2, 3, 1, 0, 0, 0, 3, 1}}), 8},
        MalformedCase{"UnknownType5", Decoder::ValueOnly, bytes({{5}}), 0},
        MalformedCase{"UnknownType15", Decoder::ValueOnly, bytes({{15}}), 0},
        MalformedCase{"UnknownType255", Decoder::ValueOnly, bytes({{255}}), 0},
        MalformedCase{"UnknownTypeInsideList", Decoder::ValueOnly, bytes({{12, 1, 99}}), 2},
        MalformedCase{"InvalidUtf8", Decoder::ValueOnly, bytes({{7, 1, 0xff}}), 2},
        MalformedCase{"OverlongUtf8", Decoder::ValueOnly, bytes({{7, 2, 0xc0, 0x80}}), 2},
        MalformedCase{"SurrogateUtf8", Decoder::ValueOnly, bytes({{7, 3, 0xed, 0xa0, 0x80}}), 2},
        MalformedCase{"CutUtf8", Decoder::ValueOnly, bytes({{12, 1, 7, 1, 0xc3}}), 4},
        MalformedCase{"TrailingByte", Decoder::ValueOnly, bytes({{0, 0}}), 1},
        MalformedCase{"TrailingAfterInt", Decoder::ValueOnly, bytes({{3, 1, 0, 0, 0, 9}}), 5},
        MalformedCase{"DuplicateMapKey", Decoder::ValueOnly,
                      bytes({{13, 2, 7, 1, 'a', 0, 7, 1, 'a', 1}}), 6},
        MalformedCase{"DuplicateIntegerKeyAcrossWidths", Decoder::ValueOnly,
                      bytes({{13, 2, 3, 1, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0}}), 8},
        MalformedCase{"CallEmpty", Decoder::MethodCallOnly, Bytes{}, 0},
        MalformedCase{"CallNameNotString", Decoder::MethodCallOnly, bytes({{3, 1, 0, 0, 0, 0}}), 0},
        MalformedCase{"CallNameNull", Decoder::MethodCallOnly, bytes({{0, 0}}), 0},
        MalformedCase{"CallMissingArgument", Decoder::MethodCallOnly, bytes({{7, 1, 'a'}}), 3},
        MalformedCase{"CallTrailingByte", Decoder::MethodCallOnly, bytes({{7, 1, 'a', 0, 0}}), 4},
        MalformedCase{"CallNameNotUtf8", Decoder::MethodCallOnly, bytes({{7, 1, 0xff, 0}}), 2},
        MalformedCase{"CallNameTruncated", Decoder::MethodCallOnly, bytes({{7, 9, 'a'}}), 2},
        MalformedCase{"EnvelopeUnknownKind", Decoder::Envelope, bytes({{2, 0}}), 0},
        MalformedCase{"SuccessWithoutValue", Decoder::Envelope, bytes({{0}}), 1},
        MalformedCase{"SuccessTrailingByte", Decoder::Envelope, bytes({{0, 0, 0}}), 2},
        MalformedCase{"ErrorWithoutCode", Decoder::Envelope, bytes({{1}}), 1},
        MalformedCase{"ErrorCodeNotString", Decoder::Envelope, bytes({{1, 0, 0, 0}}), 1},
        MalformedCase{"ErrorMessageNotString", Decoder::Envelope,
                      bytes({{1, 7, 1, 'x', 3, 1, 0, 0, 0, 0}}), 4},
        MalformedCase{"ErrorWithoutDetails", Decoder::Envelope, bytes({{1, 7, 1, 'x', 0}}), 5},
        MalformedCase{"ErrorTrailingByte", Decoder::Envelope, bytes({{1, 7, 1, 'x', 0, 0, 0}}), 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecMalformed, EveryTruncationOfAValidMessageIsRejected) {
    const Bytes call = encodeMethodCall({"method", everyKind()});
    // Every proper prefix of a valid call, from empty to one byte short, must fail; none may pass
    // as a complete message.
    for (std::size_t length = 0; length < call.size(); ++length) {
        EXPECT_THROW(decodeMethodCall(std::span(call).first(length)), DecodeError)
            << "length " << length;
    }
    // The envelope's empty prefix is the not-implemented reply, not an error.
    const Bytes envelope = encodeReplyEnvelope(MethodResult::failure("c", "m", everyKind()));
    for (std::size_t length = 1; length < envelope.size(); ++length) {
        EXPECT_THROW(decodeReplyEnvelope(std::span(envelope).first(length)), DecodeError)
            << "length " << length;
    }
}

} // namespace
} // namespace lumivo::channels
