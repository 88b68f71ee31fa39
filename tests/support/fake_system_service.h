#pragma once

#include "domain/services/desktop_system_service.h"

#include <coroutine>
#include <memory>
#include <stdexcept>

namespace lumivo::testing {

// Stands in for the operating system: the test sets the user's presence and pushes it.
class FakeSystemService final : public NoopDesktopSystemService {
public:
    explicit FakeSystemService(Scheduler& scheduler)
        : NoopDesktopSystemService(scheduler), _scheduler(scheduler) {}

    QCoro::Task<> initialize() override {
        ++initializeCalls;
        // Built before the await: GCC 12 mishandles aggregate temporaries inside co_await.
        Sleep answer(_scheduler, answerDelay);
        co_await answer;
        if (failInitialize)
            throw std::runtime_error("activity monitor unavailable");
    }
    QCoro::Task<DesktopActivityState> refreshActivityState() override { co_return current; }

    // Sets the presence and reports it as the system would (only when it changed).
    void set(DesktopActivityState state) {
        const bool changed = !(state == current);
        current = state;
        if (changed)
            _states.publish(state);
    }
    void set(bool sessionActive, std::chrono::seconds idle) { set({sessionActive, idle}); }

    DesktopActivityState current;
    bool failInitialize = false;
    // How long the system takes to start watching (a round trip to the host).
    Duration answerDelay = Duration::zero();
    int initializeCalls = 0;

private:
    // Resumes the awaiting coroutine once the delay has passed on the scheduler. Copyable
    // (the task may copy its awaitables); the copies share the timer.
    struct Sleep {
        Sleep(Scheduler& scheduler, Duration delay) : scheduler(scheduler), delay(delay) {}
        Scheduler& scheduler;
        Duration delay;
        std::shared_ptr<Timer> timer = std::make_shared<Timer>();
        bool await_ready() const noexcept { return delay <= Duration::zero(); }
        void await_suspend(std::coroutine_handle<> handle) {
            *timer = scheduler.singleShot(delay, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };

    Scheduler& _scheduler;
};

} // namespace lumivo::testing
