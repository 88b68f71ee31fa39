#pragma once

#include "channels/method_channel.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>

namespace lumivo {

// A method call answered with an error, or not implemented by the other side.
class ChannelCallError : public std::runtime_error {
public:
    ChannelCallError(std::string code, std::optional<std::string> message);
    const std::string& code() const { return _code; }
    const std::optional<std::string>& errorMessage() const { return _message; }

private:
    std::string _code;
    std::optional<std::string> _message;
};

// The code carried by ChannelCallError for a not-implemented answer.
inline constexpr const char* notImplementedCode = "not_implemented";

// The code of the result a cancelled call ends with (PendingCall::cancel).
inline constexpr const char* callCancelledCode = "cancelled";

class PendingCall;

// Awaits the answer to a method call on a channel.
class MethodCallAwaiter {
public:
    MethodCallAwaiter(const channels::MethodChannel& channel, std::string method,
                      channels::Value argument);

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle);
    channels::MethodResult await_resume();

    // A handle that can end the wait before the answer comes (see PendingCall).
    PendingCall pending() const;

private:
    friend class PendingCall;
    struct State {
        std::optional<channels::MethodResult> result;
        std::coroutine_handle<> waiter;
    };
    const channels::MethodChannel& _channel;
    std::string _method;
    channels::Value _argument;
    std::shared_ptr<State> _state;
};

// A call whose answer its caller may stop waiting for: cancel() ends the wait at once with
// the error result `callCancelledCode` (an answer that comes later is dropped). For a caller
// that goes away while its answer may never come (the other side's messenger gone with the
// reply): its coroutine ends instead of waiting for ever. An empty or finished call's cancel()
// does nothing.
class PendingCall {
public:
    PendingCall() = default;
    void cancel();

private:
    friend class MethodCallAwaiter;
    explicit PendingCall(std::weak_ptr<MethodCallAwaiter::State> state)
        : _state(std::move(state)) {}
    std::weak_ptr<MethodCallAwaiter::State> _state;
};

inline MethodCallAwaiter callMethod(const channels::MethodChannel& channel, std::string method,
                                    channels::Value argument = {}) {
    return MethodCallAwaiter(channel, std::move(method), std::move(argument));
}

// The success value of a result; throws ChannelCallError for an error or not-implemented.
channels::Value successValueOrThrow(const channels::MethodResult& result);

} // namespace lumivo
