#pragma once

#include "core/async/broadcast.h"
#include "core/async/observable.h"
#include "domain/models/desktop_activity_state.h"

#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

// What the runtime and the coordinator need from the operating system.
class DesktopSystemService {
public:
    virtual ~DesktopSystemService() = default;

    // Starts watching the user's activity (once per process).
    virtual QCoro::Task<> initialize() = 0;
    // Every changed activity state.
    virtual Stream<DesktopActivityState> activityStates() = 0;
    // Reads the current activity state now; throws when it cannot be read.
    virtual QCoro::Task<DesktopActivityState> refreshActivityState() = 0;
    // Why the user's activity cannot be read, while it cannot (nothing while it can). Breaks
    // then keep their schedule without idle holds, and the service keeps trying.
    virtual Observable<std::optional<std::string>>& activityUnavailable() = 0;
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
    Observable<std::optional<std::string>>& activityUnavailable() override {
        return _activityUnavailable;
    }

protected:
    Broadcast<DesktopActivityState> _states;
    Observable<std::optional<std::string>> _activityUnavailable;
};

} // namespace lumivo
