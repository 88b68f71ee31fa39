/*
 * Checks the channel Value type's equality, order, use as a map key, string-key lookup, integer
 * access and debug text, mostly through tables of cases run in loops. Equality is checked in both
 * directions and against the strict order, so a == b must hold exactly when neither value is less
 * than the other. The order test walks a list already sorted by kind rank and then content, and
 * compares every pair. Map lookups therefore find one entry for equal values, even across integer
 * widths.
 */
#include "channels/value.h"

#include <gtest/gtest.h>
#include <limits>

namespace lumivo::channels {
namespace {

// Each row pairs two values with whether they must be equal. Integers match across 32 and 64 bits
// but never a double, a bool or a numeric string. NaN matches itself, and 0.0 and -0.0 differ.
TEST(ValueEquality, FollowsKindAndContent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Value a;
        Value b;
        bool equal;
    };
    // Typed lists keep their element kind, so an Int32 list and an Int64 list holding the same
    // number differ. Nested generic lists compare by element, so a list of 32-bit ones equals a
    // list of 64-bit ones. Float lists compare by bits, so -0.0f and 0.0f differ.
    const Case cases[] = {
        {"integers of both widths", std::int32_t{7}, std::int64_t{7}, true},
        {"different integers", std::int32_t{7}, std::int64_t{8}, false},
        {"integer is not a double", std::int32_t{1}, 1.0, false},
        {"integer is not a bool", std::int32_t{1}, true, false},
        {"bool is not null", false, Value(), false},
        {"string is not a number", "1", std::int32_t{1}, false},
        {"NaN equals itself", nan, nan, true},
        {"signed zeros differ", 0.0, -0.0, false},
        {"byte lists by content", std::vector<std::uint8_t>{1, 2}, std::vector<std::uint8_t>{1, 2},
         true},
        {"typed lists of different kinds", std::vector<std::int32_t>{1},
         std::vector<std::int64_t>{1}, false},
        {"float lists by bits", std::vector<float>{-0.0f}, std::vector<float>{0.0f}, false},
        {"list is not an Int32 list", ValueList{std::int32_t{1}}, std::vector<std::int32_t>{1},
         false},
        {"nested lists", ValueList{ValueList{std::int32_t{1}}},
         ValueList{ValueList{std::int64_t{1}}}, true},
        {"maps by entries", ValueMap{{"a", true}}, ValueMap{{"a", true}}, true},
        {"maps with different values", ValueMap{{"a", true}}, ValueMap{{"a", false}}, false},
    };
    // Both directions are checked, since equality that held one way only would make map lookups
    // depend on argument order.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what;
        // The order agrees with equality, as map keys need.
        EXPECT_EQ(!(c.a < c.b) && !(c.b < c.a), c.equal) << c.what;
    }
}

TEST(ValueOrder, IsTotalAcrossKindsAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ascending by kind rank, then by content.
    const Value ordered[] = {
        Value(),
        false,
        true,
        std::int64_t{-5},
        std::int32_t{3},
        -std::numeric_limits<double>::infinity(),
        -0.0,
        0.0,
        std::numeric_limits<double>::infinity(),
        nan,
        "",
        "a",
        "b",
        ValueList{},
        ValueMap{},
    };
    // Every pair is compared, including i == j. The strict order must hold only when i < j, so no
    // value sorts below itself, and NaN, placed after +infinity, still has a fixed place.
    for (std::size_t i = 0; i < std::size(ordered); ++i) {
        for (std::size_t j = 0; j < std::size(ordered); ++j) {
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << ordered[i] << " vs " << ordered[j];
        }
    }
}

// The 64-bit 5 finds the entry keyed by a 32-bit 5 and overwrites it rather than adding a second
// key. This follows from the cross-width equality checked above.
TEST(ValueMapKeys, IntegersOfEitherWidthFindTheSameEntry) {
    ValueMap map{{std::int32_t{5}, "five"}};
    map[std::int64_t{5}] = "replaced";
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(std::int32_t{5}), Value("replaced"));
}

TEST(ValueFind, LooksUpStringKeysInMapsOnly) {
    // The record has one string key and one integer key. The lookups below show that find matches
    // string keys exactly and by case, never the integer key 1 written as text, and gives null on
    // lists and strings.
    const Value record(ValueMap{{"idle", std::int64_t{3}}, {std::int32_t{1}, "one"}});
    ASSERT_NE(record.find("idle"), nullptr);
    EXPECT_EQ(record.find("idle")->asInteger(), 3);
    EXPECT_EQ(record.find("Idle"), nullptr);
    EXPECT_EQ(record.find("1"), nullptr);
    EXPECT_EQ(Value(ValueList{"idle"}).find("idle"), nullptr);
    EXPECT_EQ(Value("idle").find("idle"), nullptr);
}

// A result comes only from integer kinds, down to the smallest 64-bit value. A double with an
// integral value, a bool and a numeric string all give an empty optional.
TEST(ValueAsInteger, AcceptsOnlyIntegers) {
    EXPECT_EQ(Value(std::int32_t{-4}).asInteger(), -4);
    EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).asInteger(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Value(5.0).asInteger(), std::nullopt);
    EXPECT_EQ(Value(true).asInteger(), std::nullopt);
    EXPECT_EQ(Value("5").asInteger(), std::nullopt);
}

// Each expected text shows the value's kind. 1.0 keeps its decimal point, so it cannot be taken
// for the integer 1. Strings are quoted, with inner quotes escaped and a newline shown as a hex
// escape. Typed lists carry a prefix naming their element type.
TEST(ValueDebugString, ShowsKindsDistinctly) {
    struct Case {
        Value value;
        const char* text;
    };
    const Case cases[] = {
        {Value(), "null"},
        {std::int64_t{1}, "1"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {"1", "\"1\""},
        {"say \"hi\"\n", "\"say \\\"hi\\\"\\x0a\""},
        {std::vector<std::uint8_t>{0, 255}, "u8[0, 255]"},
        {std::vector<float>{0.5f}, "f32[0.5]"},
        {ValueMap{{"a", ValueList{true, Value()}}}, "{\"a\": [true, null]}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toDebugString(c.value), c.text);
    }
}

} // namespace
} // namespace lumivo::channels
