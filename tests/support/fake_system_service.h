#pragma once

#include "domain/services/desktop_system_service.h"

#include <stdexcept>

namespace lumivo::testing {

// Stands in for the operating system: the test sets the user's presence and pushes it.
class FakeSystemService final : public NoopDesktopSystemService {
public:
    explicit FakeSystemService(Scheduler& scheduler) : NoopDesktopSystemService(scheduler) {}

    QCoro::Task<> initialize() override {
        ++initializeCalls;
        if (failInitialize)
            throw std::runtime_error("activity monitor unavailable");
        co_return;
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
    int initializeCalls = 0;
};

} // namespace lumivo::testing
