#include "core/async/bounded_wait.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace lumivo {

namespace {

// Shared by the waiter, the task's driver and the limit's timer; whichever of the last two
// comes first wakes the waiter.
struct WaitState {
    bool finished = false;
    bool timedOut = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    bool over() const { return finished || timedOut; }
    void wake() {
        if (auto handle = std::exchange(waiter, nullptr))
            handle.resume();
    }
};

// Refers to the state: awaitables may be copied on their way into the coroutine.
class WaitAwaiter {
public:
    explicit WaitAwaiter(WaitState& state) : _state(&state) {}
    bool await_ready() const noexcept { return _state->over(); }
    void await_suspend(std::coroutine_handle<> handle) { _state->waiter = handle; }
    void await_resume() const noexcept {}

private:
    WaitState* _state;
};

QCoro::Task<> drive(QCoro::Task<> task, std::shared_ptr<WaitState> state) {
    try {
        co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    state->wake();
}

} // namespace

QCoro::Task<BoundedWaitResult> waitAtMost(Scheduler& scheduler, Duration limit,
                                          QCoro::Task<> task) {
    auto state = std::make_shared<WaitState>();
    // The driver outlives this wait when the limit comes first.
    [[maybe_unused]] auto running = drive(std::move(task), state);
    if (!state->over()) {
        const Timer timer = scheduler.singleShot(limit, [state] {
            if (state->over())
                return;
            state->timedOut = true;
            state->wake();
        });
        co_await WaitAwaiter(*state);
    }
    BoundedWaitResult result;
    result.timedOut = !state->finished;
    if (state->finished)
        result.error = state->error;
    co_return result;
}

} // namespace lumivo
