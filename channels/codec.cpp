/*
 * Implements the binary codec declared in codec.h with two private cursor classes. Writer appends
 * type bytes and payloads to a caller's byte vector. Reader walks a span with a position and
 * throws DecodeError carrying that position on any problem. Both recurse through value(), passing
 * a nesting depth that enter() checks at each list and map. The public functions build one Writer
 * or Reader per message, so alignment padding counts from the start of the whole message,
 * including a method name or envelope byte written first, and decoders finish with expectEnd so
 * that trailing bytes are rejected.
 */
#include "channels/codec.h"

#include <bit>
#include <limits>
#include <type_traits>

namespace lumivo::channels {

namespace {

// ---------------------------------------------------------------------------
// Writing

class Writer {
public:
    // Holds a reference, so the vector must outlive the Writer; every method appends at the end
    // and none rewrites earlier bytes.
    explicit Writer(Bytes& out) : _out(out) {}

    void byte(std::uint8_t b) { _out.push_back(b); }

    template <typename U> void littleEndian(U v) {
        static_assert(std::is_unsigned_v<U>);
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            // Takes the low byte of each shift, least significant first: 0x1234 as uint16 writes
            // 0x34 then 0x12.
            _out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }

    // 10 is the single byte 10, 300 is 254 then 0x2c 0x01, and 70000 is 255 then four bytes; 254
    // and 255 themselves need the three-byte form, because those first-byte values are the
    // markers.
    void size(std::size_t n) {
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            littleEndian(static_cast<std::uint16_t>(n));
        } else if (n <= 0xffffffffu) {
            byte(255);
            littleEndian(static_cast<std::uint32_t>(n));
        } else {
            throw EncodeError("size " + std::to_string(n) + " does not fit the wire format");
        }
    }

    // Pads with zeros until the output length is a multiple of alignment; the output holds the
    // whole message so far, so the padding depends on everything written before this value.
    void align(std::size_t alignment) {
        while (_out.size() % alignment != 0) {
            _out.push_back(0);
        }
    }

    void string(const std::string& s) {
        // Checked before any byte of this string is written, so a rejected string adds nothing for
        // itself.
        if (!isValidUtf8(s)) {
            throw EncodeError("string is not valid UTF-8");
        }
        byte(wire::kString);
        size(s.size());
        _out.insert(_out.end(), s.begin(), s.end());
    }

    template <typename T> void numericList(std::uint8_t type, const std::vector<T>& list) {
        byte(type);
        size(list.size());
        // Uint8 lists need no padding; wider elements are padded after the count, so the first
        // element starts on a multiple of its size.
        if constexpr (sizeof(T) > 1) {
            align(sizeof(T));
        }
        for (const T item : list) {
            if constexpr (std::is_floating_point_v<T>) {
                // Floats go out as their raw bit pattern, which Reader bit_casts back, so negative
                // zero and NaN payloads keep their bits.
                littleEndian(
                    std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(
                        item));
            } else {
                // Signed elements are converted to the unsigned type of the same width, keeping
                // their two's complement bits for the byte loop.
                littleEndian(static_cast<std::make_unsigned_t<T>>(item));
            }
        }
    }

    void value(const Value& v, std::size_t depth) {
        // Dispatches on the stored alternative to the matching private write overload; the depth
        // is only used by the list and map overloads.
        std::visit([this, depth](const auto& x) { write(x, depth); }, v.storage());
    }

private:
    void write(std::monostate, std::size_t) { byte(wire::kNull); }
    void write(bool b, std::size_t) { byte(b ? wire::kTrue : wire::kFalse); }
    void write(std::int32_t i, std::size_t) {
        byte(wire::kInt32);
        littleEndian(static_cast<std::uint32_t>(i));
    }
    void write(std::int64_t i, std::size_t depth) {
        // Values within int32 range take the five-byte int32 form: 5 becomes type 3 plus four
        // bytes, while 1 << 40 needs type 4 plus eight; Reader then yields an int32 alternative
        // for such values.
        if (i >= std::numeric_limits<std::int32_t>::min() &&
            i <= std::numeric_limits<std::int32_t>::max()) {
            write(static_cast<std::int32_t>(i), depth);
            return;
        }
        byte(wire::kInt64);
        littleEndian(static_cast<std::uint64_t>(i));
    }
    void write(double d, std::size_t) {
        byte(wire::kFloat64);
        // The type byte comes before the padding, so a lone float64 value is one type byte, seven
        // zero bytes and eight payload bytes, 16 in all.
        align(8);
        littleEndian(std::bit_cast<std::uint64_t>(d));
    }
    void write(const std::string& s, std::size_t) { string(s); }
    void write(const std::vector<std::uint8_t>& l, std::size_t) {
        numericList(wire::kUint8List, l);
    }
    void write(const std::vector<std::int32_t>& l, std::size_t) {
        numericList(wire::kInt32List, l);
    }
    void write(const std::vector<std::int64_t>& l, std::size_t) {
        numericList(wire::kInt64List, l);
    }
    void write(const std::vector<float>& l, std::size_t) { numericList(wire::kFloat32List, l); }
    void write(const std::vector<double>& l, std::size_t) { numericList(wire::kFloat64List, l); }
    void write(const ValueList& list, std::size_t depth) {
        // The top-level value is depth 0, so containers at depths 0 to 63 pass and one at depth 64
        // throws before its type byte is written.
        enter(depth);
        byte(wire::kList);
        size(list.size());
        for (const Value& item : list) {
            value(item, depth + 1);
        }
    }
    void write(const ValueMap& map, std::size_t depth) {
        enter(depth);
        byte(wire::kMap);
        size(map.size());
        for (const auto& [key, item] : map) {
            // Keys are full values and go through the same depth accounting as the items.
            value(key, depth + 1);
            value(item, depth + 1);
        }
    }

    static void enter(std::size_t depth) {
        if (depth >= kMaxNestingDepth) {
            throw EncodeError("lists and maps nested deeper than " +
                              std::to_string(kMaxNestingDepth) + " levels");
        }
    }

    Bytes& _out;
};

// ---------------------------------------------------------------------------
// Reading

class Reader {
public:
    // The bytes are not copied, so the span must stay valid while reading; _pos moves only forward
    // and cannot pass the end, because each read calls need first.
    explicit Reader(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}

    std::size_t position() const { return _pos; }
    std::size_t remaining() const { return _bytes.size() - _pos; }
    bool atEnd() const { return _pos == _bytes.size(); }

    [[noreturn]] void fail(const std::string& reason) const { throw DecodeError(reason, _pos); }

    // Comparing with remaining() instead of adding n to _pos keeps a huge declared size from
    // overflowing.
    void need(std::size_t n, const char* what) const {
        if (n > remaining()) {
            fail(std::string("truncated ") + what + ": " + std::to_string(n) + " bytes needed, " +
                 std::to_string(remaining()) + " left");
        }
    }

    std::uint8_t byte(const char* what) {
        need(1, what);
        return _bytes[_pos++];
    }

    template <typename U> U littleEndian(const char* what) {
        static_assert(std::is_unsigned_v<U>);
        need(sizeof(U), what);
        U v = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            // The byte is widened to U before the shift; shifting the promoted int by 56 for a
            // uint64 would overflow.
            v |= static_cast<U>(static_cast<U>(_bytes[_pos + i]) << (8 * i));
        }
        _pos += sizeof(U);
        return v;
    }

    // Also accepts long forms of small sizes: 254 then 0x05 0x00 reads as 5, though Writer would
    // emit one byte.
    std::size_t size() {
        const std::uint8_t first = byte("size");
        if (first < 254) {
            return first;
        }
        if (first == 254) {
            return littleEndian<std::uint16_t>("size");
        }
        return littleEndian<std::uint32_t>("size");
    }

    void align(std::size_t alignment) {
        // The outer modulo turns a full step into zero: at position 5 with alignment 8 the padding
        // is 3, at position 16 it is 0.
        const std::size_t padding = (alignment - _pos % alignment) % alignment;
        need(padding, "alignment padding");
        _pos += padding;
    }

    void expectEnd(const char* what) const {
        if (!atEnd()) {
            fail(std::to_string(remaining()) + " unexpected bytes after the " + what);
        }
    }

    std::string string() {
        const std::size_t n = size();
        // start is taken before the bounds check so a UTF-8 error reports where the string's bytes
        // begin; _pos advances only once the text is accepted.
        const std::size_t start = _pos;
        need(n, "string");
        std::string s(reinterpret_cast<const char*>(_bytes.data() + _pos), n);
        if (!isValidUtf8(s)) {
            throw DecodeError("string is not valid UTF-8", start);
        }
        _pos += n;
        return s;
    }

    // The count check divides the remaining bytes instead of multiplying n by the element size,
    // avoiding overflow: an Int64 list declaring 3 elements with 20 bytes left fails, since 20 / 8
    // is 2.
    template <typename T> std::vector<T> numericList(const char* what) {
        const std::size_t n = size();
        if constexpr (sizeof(T) > 1) {
            align(sizeof(T));
        }
        // Check before allocating: the count must be backed by actual bytes.
        if (n > remaining() / sizeof(T)) {
            fail(std::string("truncated ") + what + ": " + std::to_string(n) +
                 " elements declared, " + std::to_string(remaining()) + " bytes left");
        }
        std::vector<T> list;
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<T, float>) {
                list.push_back(std::bit_cast<float>(littleEndian<std::uint32_t>(what)));
            } else if constexpr (std::is_same_v<T, double>) {
                list.push_back(std::bit_cast<double>(littleEndian<std::uint64_t>(what)));
            } else {
                list.push_back(static_cast<T>(littleEndian<std::make_unsigned_t<T>>(what)));
            }
        }
        return list;
    }

    Value value(std::size_t depth) {
        // start marks the type byte, so unknown types and containers nested too deep are reported
        // at that byte.
        const std::size_t start = _pos;
        const std::uint8_t type = byte("value");
        switch (type) {
        case wire::kNull:
            return Value();
        case wire::kTrue:
            return Value(true);
        case wire::kFalse:
            return Value(false);
        case wire::kInt32:
            // Converting the unsigned bits back to int32 is modular, so 0xffffffff reads as -1.
            return Value(static_cast<std::int32_t>(littleEndian<std::uint32_t>("int32")));
        case wire::kInt64:
            return Value(static_cast<std::int64_t>(littleEndian<std::uint64_t>("int64")));
        case wire::kFloat64:
            // Padding follows the type byte, mirroring Writer's float64 layout, and its byte
            // values are skipped unread.
            align(8);
            return Value(std::bit_cast<double>(littleEndian<std::uint64_t>("float64")));
        case wire::kString:
            return Value(string());
        case wire::kUint8List:
            return Value(numericList<std::uint8_t>("Uint8 list"));
        case wire::kInt32List:
            return Value(numericList<std::int32_t>("Int32 list"));
        case wire::kInt64List:
            return Value(numericList<std::int64_t>("Int64 list"));
        case wire::kFloat32List:
            return Value(numericList<float>("Float32 list"));
        case wire::kFloat64List:
            return Value(numericList<double>("Float64 list"));
        case wire::kList:
            return Value(list(depth, start));
        case wire::kMap:
            return Value(map(depth, start));
        default:
            throw DecodeError("unknown value type " + std::to_string(type), start);
        }
    }

private:
    void enter(std::size_t depth, std::size_t start) const {
        if (depth >= kMaxNestingDepth) {
            throw DecodeError("lists and maps nested deeper than " +
                                  std::to_string(kMaxNestingDepth) + " levels",
                              start);
        }
    }

    ValueList list(std::size_t depth, std::size_t start) {
        // Depth is checked before the count is read; list items and map keys and items are read
        // one level deeper.
        enter(depth, start);
        const std::size_t n = size();
        // Every value takes at least one byte.
        if (n > remaining()) {
            fail("truncated list: " + std::to_string(n) + " values declared, " +
                 std::to_string(remaining()) + " bytes left");
        }
        ValueList list;
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            list.push_back(value(depth + 1));
        }
        return list;
    }

    ValueMap map(std::size_t depth, std::size_t start) {
        enter(depth, start);
        const std::size_t n = size();
        // Every entry takes at least two bytes.
        if (n > remaining() / 2) {
            fail("truncated map: " + std::to_string(n) + " entries declared, " +
                 std::to_string(remaining()) + " bytes left");
        }
        ValueMap map;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t keyStart = _pos;
            Value key = value(depth + 1);
            Value item = value(depth + 1);
            // emplace leaves the map unchanged on a repeated key, so such input is refused and the
            // error points at the second copy of the key.
            if (!map.emplace(std::move(key), std::move(item)).second) {
                throw DecodeError("duplicate map key", keyStart);
            }
        }
        return map;
    }

    std::span<const std::uint8_t> _bytes;
    std::size_t _pos = 0;
};

} // namespace

// The offset appears both in the message text and through offset().
DecodeError::DecodeError(const std::string& reason, std::size_t offset)
    : std::runtime_error(reason + " (at byte " + std::to_string(offset) + ")"), _offset(offset) {}

// ASCII advances one byte; otherwise the lead byte's high bits give the sequence length and its
// low bits start the code point, and each continuation byte (10xxxxxx) adds six more bits.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t minimum = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            codePoint = lead & 0x1fu;
            minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            codePoint = lead & 0x0fu;
            minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            codePoint = lead & 0x07u;
            minimum = 0x10000;
        } else {
            // Continuation bytes and leads 0xf8 to 0xff cannot start a sequence.
            return false;
        }
        // Written as a subtraction from n so that i + length cannot overflow; a sequence cut off
        // at the end of the text fails here.
        if (length > n - i) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        // minimum rejects overlong forms: 0xc3 0xa9 gives (3 << 6) | 0x29 = 0xe9, at least 0x80,
        // so it passes, while 0xc0 0x80 gives 0 and fails; surrogates and code points past
        // 0x10ffff fail as well.
        if (codePoint < minimum || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

Bytes encodeValue(const Value& value) {
    Bytes out;
    Writer(out).value(value, 0);
    return out;
}

Value decodeValue(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    Value value = reader.value(0);
    reader.expectEnd("value");
    return value;
}

Bytes encodeMethodCall(const MethodCall& call) {
    Bytes out;
    Writer writer(out);
    // One Writer carries both parts, so the argument's alignment counts the bytes of the method
    // name.
    writer.string(call.method);
    writer.value(call.argument, 0);
    return out;
}

MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    if (reader.atEnd()) {
        reader.fail("empty method call");
    }
    MethodCall call;
    // Peeks at the first byte without consuming it, so the general value reader then reads the
    // name; the check guarantees that value holds a string for get<std::string>.
    const std::uint8_t type = bytes[0];
    if (type != wire::kString) {
        reader.fail("method name is not a string (type " + std::to_string(type) + ")");
    }
    call.method = reader.value(0).get<std::string>();
    call.argument = reader.value(0);
    reader.expectEnd("method call");
    return call;
}

Bytes encodeSuccessEnvelope(const Value& result) {
    Bytes out;
    Writer writer(out);
    // The envelope byte shifts every later alignment by one, since padding counts from the start
    // of this buffer.
    writer.byte(wire::kEnvelopeSuccess);
    writer.value(result, 0);
    return out;
}

Bytes encodeErrorEnvelope(const MethodError& error) {
    Bytes out;
    Writer writer(out);
    writer.byte(wire::kEnvelopeError);
    writer.string(error.code);
    if (error.message) {
        writer.string(*error.message);
    } else {
        // An absent message is written as a null value, which decodeReplyEnvelope turns back into
        // an empty optional.
        writer.byte(wire::kNull);
    }
    writer.value(error.details, 0);
    return out;
}

Bytes encodeReplyEnvelope(const MethodResult& result) {
    if (result.isSuccess()) {
        return encodeSuccessEnvelope(result.value());
    }
    if (result.isError()) {
        return encodeErrorEnvelope(result.error());
    }
    // Neither success nor error: the empty buffer is the not-implemented reply, which
    // decodeReplyEnvelope maps back.
    return {};
}

MethodResult decodeReplyEnvelope(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return MethodResult::notImplemented();
    }
    Reader reader(bytes);
    const std::uint8_t kind = reader.byte("envelope");
    if (kind == wire::kEnvelopeSuccess) {
        Value value = reader.value(0);
        reader.expectEnd("success envelope");
        return MethodResult::success(std::move(value));
    }
    if (kind != wire::kEnvelopeError) {
        // The kind is always the first byte, hence offset 0.
        throw DecodeError("unknown envelope kind " + std::to_string(kind), 0);
    }
    const std::size_t codeStart = reader.position();
    // Read as a general value and then type-checked, so a code of another type is reported at the
    // code's own offset.
    Value code = reader.value(0);
    if (!code.is<std::string>()) {
        throw DecodeError("error code is not a string", codeStart);
    }
    const std::size_t messageStart = reader.position();
    Value message = reader.value(0);
    if (!message.is<std::string>() && !message.isNull()) {
        throw DecodeError("error message is neither a string nor null", messageStart);
    }
    Value details = reader.value(0);
    reader.expectEnd("error envelope");
    std::optional<std::string> text;
    // A null message leaves text empty.
    if (auto* s = message.getIf<std::string>()) {
        text = std::move(*s);
    }
    return MethodResult::failure(std::move(code.get<std::string>()), std::move(text),
                                 std::move(details));
}

} // namespace lumivo::channels
