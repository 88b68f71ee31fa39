/*
 * Gives Value its total order, integer access, map lookup and debug text. compare ranks values by
 * kind first and compares both integer widths by number. Floats and float lists use the IEEE 754
 * total order, and other kinds use their own ordering. appendDebug walks the storage with
 * std::visit and recurses into lists and maps, while the helpers above it format strings, floats
 * and typed number lists.
 */
#include "channels/value.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <ostream>
#include <type_traits>

namespace lumivo::channels {

namespace {

// Rank of each kind in the total order. Both integer widths share a rank so
// that equal numbers compare equal whatever their width.
int kindRank(const Value::Storage& s) {
    // Values of different kinds compare by rank alone: null before bool before any integer, and
    // the remaining kinds rank by their storage index.
    switch (s.index()) {
    case 0:
        return 0; // null
    case 1:
        return 1; // bool
    case 2:
    case 3:
        return 2; // integer
    default:
        return static_cast<int>(s.index());
    }
}

// IEEE 754 total order: maps the bit pattern to an unsigned key that sorts
// -NaN < -inf < ... < -0.0 < 0.0 < ... < inf < NaN.
template <typename F> auto totalOrderKey(F f) {
    using U = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
    const U bits = std::bit_cast<U>(f);
    constexpr U sign = U{1} << (sizeof(U) * 8 - 1);
    // Negative numbers have every bit flipped and positive ones only gain the sign bit, so larger
    // keys mean larger values. For doubles, 0.0 has bits 0 and key 0x8000000000000000, while -0.0
    // has bits 0x8000000000000000 and key 0x7FFFFFFFFFFFFFFF, so -0.0 sorts just below 0.0.
    return (bits & sign) != 0 ? static_cast<U>(~bits) : static_cast<U>(bits | sign);
}

template <typename F> std::strong_ordering compareFloat(F a, F b) {
    return totalOrderKey(a) <=> totalOrderKey(b);
}

template <typename F>
std::strong_ordering compareFloatLists(const std::vector<F>& a, const std::vector<F>& b) {
    // Lists compare element by element with the float total order; where one list is a prefix of
    // the other, the shorter sorts first.
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                  compareFloat<F>);
}

void appendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", byte);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Shortest text that reads back as the same number; "1.0" rather than "1".
template <typename F> void appendFloat(std::string& out, F f) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    const std::string_view text(buf, ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
    out += text;
    // With no dot, exponent, inf or nan marker the text looks like an integer. So 1.0 prints as 1
    // and becomes 1.0, while 1e+20, inf and nan stay as they are.
    if (text.find_first_of(".ein") == std::string_view::npos) {
        out += ".0";
    }
}

template <typename T> void appendNumberList(std::string& out, const char* tag, const T& list) {
    out += tag;
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        if constexpr (std::is_floating_point_v<typename T::value_type>) {
            appendFloat(out, list[i]);
        } else {
            // Unary plus promotes each element to at least int, so a u8 byte prints as a number
            // rather than a character.
            out += std::to_string(+list[i]);
        }
    }
    out += ']';
}

void appendDebug(std::string& out, const Value& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int32_t> ||
                                 std::is_same_v<T, std::int64_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                appendFloat(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendQuoted(out, v);
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                appendNumberList(out, "u8", v);
            } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                appendNumberList(out, "i32", v);
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                appendNumberList(out, "i64", v);
            } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                appendNumberList(out, "f32", v);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                appendNumberList(out, "f64", v);
            } else if constexpr (std::is_same_v<T, ValueList>) {
                out += '[';
                bool first = true;
                for (const Value& item : v) {
                    if (!first) {
                        out += ", ";
                    }
                    first = false;
                    appendDebug(out, item);
                }
                out += ']';
            } else {
                static_assert(std::is_same_v<T, ValueMap>);
                out += '{';
                bool first = true;
                for (const auto& [key, item] : v) {
                    if (!first) {
                        out += ", ";
                    }
                    first = false;
                    // Keys are Values too, so a string key renders quoted, as in {"idleSeconds":
                    // 5}.
                    appendDebug(out, key);
                    out += ": ";
                    appendDebug(out, item);
                }
                out += '}';
            }
        },
        value.storage());
}

} // namespace

std::optional<std::int64_t> Value::asInteger() const {
    // Either integer width is widened to int64; any other kind, doubles included, gives nullopt.
    if (const auto* v = std::get_if<std::int32_t>(&_storage)) {
        return *v;
    }
    if (const auto* v = std::get_if<std::int64_t>(&_storage)) {
        return *v;
    }
    return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
    const auto* map = std::get_if<ValueMap>(&_storage);
    if (map == nullptr) {
        return nullptr;
    }
    // The key is wrapped as a string Value, so it matches only string keys and an integer key
    // never matches. A value that is not a map, or a missing entry, gives nullptr.
    const auto it = map->find(Value(key));
    return it == map->end() ? nullptr : &it->second;
}

std::strong_ordering Value::compare(const Value& a, const Value& b) {
    const int rankA = kindRank(a._storage);
    const int rankB = kindRank(b._storage);
    if (rankA != rankB) {
        return rankA <=> rankB;
    }
    if (rankA == 2) {
        // Rank 2 holds only the two integer widths, so both dereferences hold a value; int32 5 and
        // int64 5 compare equal.
        return *a.asInteger() <=> *b.asInteger();
    }
    return std::visit(
        [&b](const auto& left) -> std::strong_ordering {
            using T = std::decay_t<decltype(left)>;
            // Equal ranks outside the integers mean the same storage index, so b holds the same
            // alternative and std::get cannot throw.
            const T& right = std::get<T>(b._storage);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::strong_ordering::equal;
            } else if constexpr (std::is_same_v<T, double>) {
                return compareFloat(left, right);
            } else if constexpr (std::is_same_v<T, std::vector<float>> ||
                                 std::is_same_v<T, std::vector<double>>) {
                return compareFloatLists(left, right);
            } else if constexpr (std::is_same_v<T, ValueMap>) {
                // Maps compare entry by entry as key-value pairs, keys first; on a common prefix
                // the shorter map sorts first.
                return std::lexicographical_compare_three_way(left.begin(), left.end(),
                                                              right.begin(), right.end());
            } else {
                // Booleans, strings, integer and byte lists, and Value lists use their own <=>.
                return left <=> right;
            }
        },
        a._storage);
}

std::string toDebugString(const Value& value) {
    std::string out;
    appendDebug(out, value);
    return out;
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
    return out << toDebugString(value);
}

} // namespace lumivo::channels
