#pragma once

#include "channels/value.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lumivo::channels {

// The error reply of a method call. The message is optional on the wire
// (a string or null); details may be any value, null when there are none.
struct MethodError {
    std::string code;
    std::optional<std::string> message;
    Value details;

    friend bool operator==(const MethodError&, const MethodError&) = default;
};

// The answer to a method call: a success value, an error, or "not implemented"
// (the empty reply, also given when no handler is registered for the channel).
class MethodResult {
public:
    static MethodResult success(Value value = {}) {
        return MethodResult(Success{std::move(value)});
    }
    static MethodResult failure(std::string code, std::optional<std::string> message = std::nullopt,
                                Value details = {}) {
        return MethodResult(MethodError{std::move(code), std::move(message), std::move(details)});
    }
    static MethodResult failure(MethodError error) { return MethodResult(std::move(error)); }
    static MethodResult notImplemented() { return MethodResult(NotImplemented{}); }

    bool isSuccess() const { return std::holds_alternative<Success>(_state); }
    bool isError() const { return std::holds_alternative<MethodError>(_state); }
    bool isNotImplemented() const { return std::holds_alternative<NotImplemented>(_state); }

    // The success value; throws std::bad_variant_access unless isSuccess().
    const Value& value() const { return std::get<Success>(_state).value; }
    // The error; throws std::bad_variant_access unless isError().
    const MethodError& error() const { return std::get<MethodError>(_state); }

    friend bool operator==(const MethodResult&, const MethodResult&) = default;

private:
    struct Success {
        Value value;
        friend bool operator==(const Success&, const Success&) = default;
    };
    struct NotImplemented {
        friend bool operator==(const NotImplemented&, const NotImplemented&) = default;
    };
    using State = std::variant<Success, MethodError, NotImplemented>;

    explicit MethodResult(State state) : _state(std::move(state)) {}

    State _state;
};

// Readable rendering for diagnostics and test output.
std::string toDebugString(const MethodResult& result);
std::ostream& operator<<(std::ostream& out, const MethodResult& result);

} // namespace lumivo::channels
