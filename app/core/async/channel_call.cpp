/*
 * Implements awaiting one method-channel call: the awaiter sends the call and parks the coroutine,
 * the reply callback stores the result and resumes it, and PendingCall lets the caller end the
 * wait early with a cancelled result. Both hold one State through a shared pointer, the callback
 * strongly and PendingCall weakly, so a late reply still has a place to land.
 */
#include "core/async/channel_call.h"

namespace lumivo {

ChannelCallError::ChannelCallError(std::string code, std::optional<std::string> message)
    : std::runtime_error(message ? code + ": " + *message : code), _code(std::move(code)),
      _message(std::move(message)) {}

MethodCallAwaiter::MethodCallAwaiter(const channels::MethodChannel& channel, std::string method,
                                     channels::Value argument)
    : _channel(channel), _method(std::move(method)), _argument(std::move(argument)),
      _state(std::make_shared<State>()) {}

bool MethodCallAwaiter::await_suspend(std::coroutine_handle<> handle) {
    _channel.invokeMethod(_method, std::move(_argument),
                          [state = _state](channels::MethodResult result) {
                              if (state->result)
                                  return; // cancelled: the answer is dropped
                              state->result = std::move(result);
                              if (auto waiter = std::exchange(state->waiter, {}))
                                  waiter.resume();
                          });
    // A messenger that answers at once leaves nothing to wait for.
    if (_state->result)
        return false;
    _state->waiter = handle;
    return true;
}

channels::MethodResult MethodCallAwaiter::await_resume() {
    return std::move(*_state->result);
}

PendingCall MethodCallAwaiter::pending() const {
    return PendingCall(_state);
}

void PendingCall::cancel() {
    const auto state = _state.lock();
    // Nothing to do when the state is gone or a result is already stored.
    if (!state || state->result)
        return;
    state->result = channels::MethodResult::failure(std::string(callCancelledCode));
    if (auto waiter = std::exchange(state->waiter, {}))
        waiter.resume();
}

channels::Value successValueOrThrow(const channels::MethodResult& result) {
    if (result.isSuccess())
        return result.value();
    if (result.isError())
        throw ChannelCallError(result.error().code, result.error().message);
    // A result that is neither success nor error means the other side does not implement the
    // method.
    throw ChannelCallError(notImplementedCode,
                           std::string("The other side does not implement it."));
}

} // namespace lumivo
