#include "core/async/channel_call.h"

namespace lumivo {

ChannelCallError::ChannelCallError(std::string code, std::optional<std::string> message)
    : std::runtime_error(message ? code + ": " + *message : code), code_(std::move(code)),
      message_(std::move(message)) {}

MethodCallAwaiter::MethodCallAwaiter(const channels::MethodChannel& channel, std::string method,
                                     channels::Value argument)
    : channel_(channel), method_(std::move(method)), argument_(std::move(argument)),
      state_(std::make_shared<State>()) {}

bool MethodCallAwaiter::await_suspend(std::coroutine_handle<> handle) {
    channel_.invokeMethod(method_, std::move(argument_),
                          [state = state_](channels::MethodResult result) {
                              state->result = std::move(result);
                              if (auto waiter = std::exchange(state->waiter, {}))
                                  waiter.resume();
                          });
    // A messenger that answers at once leaves nothing to wait for.
    if (state_->result)
        return false;
    state_->waiter = handle;
    return true;
}

channels::MethodResult MethodCallAwaiter::await_resume() {
    return std::move(*state_->result);
}

channels::Value successValueOrThrow(const channels::MethodResult& result) {
    if (result.isSuccess())
        return result.value();
    if (result.isError())
        throw ChannelCallError(result.error().code, result.error().message);
    throw ChannelCallError(notImplementedCode,
                           std::string("The other side does not implement it."));
}

} // namespace lumivo
