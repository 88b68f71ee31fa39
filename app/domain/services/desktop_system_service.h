#pragma once

#include "core/async/broadcast.h"
#include "domain/models/desktop_activity_state.h"

#include <qcoro/qcorotask.h>

namespace lumivo {

// What the runtime and the coordinator need from the operating system.
class DesktopSystemService {
public:
    virtual ~DesktopSystemService() = default;

    // Starts watching the user's activity (once per process).
    virtual QCoro::Task<> initialize() = 0;
    // Every changed activity state.
    virtual Stream<DesktopActivityState> activityStates() = 0;
    // Reads the current activity state now.
    virtual QCoro::Task<DesktopActivityState> refreshActivityState() = 0;
    // Warns that a break starts in the given number of seconds.
    virtual QCoro::Task<> showBreakWarning(int seconds) = 0;
    // A break is being shown.
    virtual QCoro::Task<> beginBreak() = 0;
    // The break window was taken down.
    virtual QCoro::Task<> endBreak() = 0;
    // An update check on the user's request.
    virtual QCoro::Task<> checkForUpdates() = 0;
};

// Does nothing: no activity is ever reported and every operation completes at once.
class NoopDesktopSystemService : public DesktopSystemService {
public:
    explicit NoopDesktopSystemService(Scheduler& scheduler) : _states(scheduler) {}

    QCoro::Task<> initialize() override { co_return; }
    Stream<DesktopActivityState> activityStates() override { return Stream(_states); }
    QCoro::Task<DesktopActivityState> refreshActivityState() override {
        co_return DesktopActivityState{};
    }
    QCoro::Task<> showBreakWarning(int) override { co_return; }
    QCoro::Task<> beginBreak() override { co_return; }
    QCoro::Task<> endBreak() override { co_return; }
    QCoro::Task<> checkForUpdates() override { co_return; }

protected:
    Broadcast<DesktopActivityState> _states;
};

} // namespace lumivo
