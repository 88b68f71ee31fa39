#pragma once

// The value model carried by the method channels: what the standard binary
// codec can encode. Plain C++20, shared by the host program and the
// application module.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumivo::channels {

class Value;

using Bytes = std::vector<std::uint8_t>;
using ValueList = std::vector<Value>;
using ValueMap = std::map<Value, Value>;

// One value on a channel.
//
// Integers come in two widths because the wire format has two, but they form
// one kind: Value(std::int32_t{1}) and Value(std::int64_t{1}) compare equal and
// are the same map key, and both encode as a 32-bit integer. Use asInteger()
// to read an integer regardless of its width.
//
// Comparison is a total order, so any Value can be a map key: values of
// different kinds order by kind, doubles (also inside float lists) compare by
// their IEEE total order, which makes NaN equal to itself and -0.0 differ from
// 0.0. Lists and maps compare element by element.
class Value {
public:
    using Storage = std::variant<std::monostate,            // null
                                 bool,                      // true / false
                                 std::int32_t,              // 32-bit integer
                                 std::int64_t,              // 64-bit integer
                                 double,                    // float64
                                 std::string,               // UTF-8 text
                                 std::vector<std::uint8_t>, // Uint8 list
                                 std::vector<std::int32_t>, // Int32 list
                                 std::vector<std::int64_t>, // Int64 list
                                 std::vector<float>,        // Float32 list
                                 std::vector<double>,       // Float64 list
                                 ValueList,                 // list of values
                                 ValueMap>;                 // map of values

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : _storage(v) {}
    Value(std::int32_t v) : _storage(v) {}
    Value(std::int64_t v) : _storage(v) {}
    Value(double v) : _storage(v) {}
    Value(std::string v) : _storage(std::move(v)) {}
    Value(std::string_view v) : _storage(std::string(v)) {}
    Value(const char* v) : _storage(std::string(v)) {}
    Value(std::vector<std::uint8_t> v) : _storage(std::move(v)) {}
    Value(std::vector<std::int32_t> v) : _storage(std::move(v)) {}
    Value(std::vector<std::int64_t> v) : _storage(std::move(v)) {}
    Value(std::vector<float> v) : _storage(std::move(v)) {}
    Value(std::vector<double> v) : _storage(std::move(v)) {}
    Value(ValueList v) : _storage(std::move(v)) {}
    Value(ValueMap v) : _storage(std::move(v)) {}

    const Storage& storage() const { return _storage; }
    Storage& storage() { return _storage; }

    bool isNull() const { return std::holds_alternative<std::monostate>(_storage); }
    bool isInteger() const {
        return std::holds_alternative<std::int32_t>(_storage) ||
               std::holds_alternative<std::int64_t>(_storage);
    }

    // True when the value holds exactly the alternative T.
    template <typename T> bool is() const { return std::holds_alternative<T>(_storage); }

    // The alternative T; throws std::bad_variant_access when another is held.
    template <typename T> const T& get() const { return std::get<T>(_storage); }
    template <typename T> T& get() { return std::get<T>(_storage); }

    // Pointer to the alternative T, or nullptr when another is held.
    template <typename T> const T* getIf() const { return std::get_if<T>(&_storage); }
    template <typename T> T* getIf() { return std::get_if<T>(&_storage); }

    // The integer held, of either width; nullopt for every other kind.
    std::optional<std::int64_t> asInteger() const;

    // For a map: the value under the string key, or nullptr when the key is
    // absent or this is not a map.
    const Value* find(std::string_view key) const;

    friend bool operator==(const Value& a, const Value& b) {
        return compare(a, b) == std::strong_ordering::equal;
    }
    friend std::strong_ordering operator<=>(const Value& a, const Value& b) {
        return compare(a, b);
    }

private:
    static std::strong_ordering compare(const Value& a, const Value& b);

    Storage _storage;
};

// Readable rendering for diagnostics and test output, e.g. {"idleSeconds": 61}.
std::string toDebugString(const Value& value);
std::ostream& operator<<(std::ostream& out, const Value& value);

} // namespace lumivo::channels
