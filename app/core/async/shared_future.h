/*
 * Lets several coroutines await one task's outcome: a driver coroutine runs the task, stores its
 * value or exception in a shared State and resumes every parked waiter. Each awaiter holds its own
 * shared pointer to that state, so the outcome stays available as long as anyone still waits.
 */
#pragma once

#include "core/async/task.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace lumivo {

// The outcome of one task, awaitable any number of times by any number of waiters.
// The task starts at once; waiters that come after it finished resume without suspending.
template <typename T> class SharedFuture {
    static_assert(!std::is_void_v<T>, "use SharedFuture<std::monostate> for tasks without a value");

    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        void finish() {
            done = true;
            // Waiters are moved out before resuming, so a resumed coroutine that awaits again sees
            // done already set and does not suspend, and the loop never walks a list being
            // changed.
            auto waiting = std::move(waiters);
            for (auto handle : waiting)
                handle.resume();
        }
    };

    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state) {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finish();
    }

    static QCoro::Task<> driveVoid(QCoro::Task<> task, std::shared_ptr<State> state) {
        try {
            co_await std::move(task); // NOLINT(bugprone-use-after-move): moved once, into the await
            state->value.emplace();
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finish();
    }

public:
    static SharedFuture fromTask(QCoro::Task<T> task) {
        SharedFuture future;
        // drive starts at once, so a task that completes without suspending leaves the future
        // ready by the time it is returned.
        [[maybe_unused]] auto running = drive(std::move(task), future._state);
        return future;
    }

    // For tasks without a value (T = std::monostate).
    static SharedFuture fromVoidTask(QCoro::Task<> task) {
        SharedFuture future;
        [[maybe_unused]] auto running = driveVoid(std::move(task), future._state);
        return future;
    }

    // An already completed future.
    static SharedFuture ready(T value) {
        SharedFuture future;
        future._state->value.emplace(std::move(value));
        // Marked done with no driver and no waiters; every later await returns the value without
        // suspending.
        future._state->done = true;
        return future;
    }

    bool isReady() const { return _state->done; }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            // Each waiter gets its own copy of the value, so T must be copyable; a stored
            // exception is rethrown to every waiter in turn.
            T await_resume() const {
                if (state->error)
                    std::rethrow_exception(state->error);
                return *state->value;
            }
        };
        return Awaiter{_state};
    }

private:
    SharedFuture() : _state(std::make_shared<State>()) {}
    std::shared_ptr<State> _state;
};

} // namespace lumivo
