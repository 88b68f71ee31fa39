#pragma once

#include "channels/method_channel.h"
#include "data/services/desktop_warning_notifications.h"
#include "domain/services/desktop_system_service.h"

#include <memory>
#include <stdexcept>

namespace lumivo {

// An operation that cannot run in the current state of the program.
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The system service that talks to the host program over the activity channel: it polls
// the user's presence every 2 seconds, refreshes when the host reports an activity change,
// and shows and withdraws the break warning. The same class serves every host.
class WindowsDesktopSystemService final : public NoopDesktopSystemService {
public:
    static constexpr Duration pollInterval = std::chrono::seconds(2);

    WindowsDesktopSystemService(channels::BinaryMessenger& messenger, Scheduler& scheduler,
                                NotificationComponent& notifications);
    ~WindowsDesktopSystemService() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<DesktopActivityState> refreshActivityState() override;
    QCoro::Task<> showBreakWarning(int seconds) override;
    QCoro::Task<> beginBreak() override;
    QCoro::Task<> checkForUpdates() override;

    const DesktopActivityState& lastState() const { return _lastState; }
    DesktopWarningNotifications* warningNotifications() const { return _warnings.get(); }

    // Reads a "getActivityState" answer; throws std::invalid_argument for a malformed one.
    static DesktopActivityState parseActivityState(const channels::Value& reply);

private:
    void handleHostCall(const channels::MethodCall& call, const channels::MethodReply& reply);
    QCoro::Task<> answerActivityChanged(channels::MethodReply reply);

    channels::MethodChannel _channel;
    Scheduler& _scheduler;
    NotificationComponent& _notificationComponent;
    DesktopActivityState _lastState;
    bool _initialized = false;
    Timer _poll;
    std::unique_ptr<DesktopWarningNotifications> _warnings;
};

} // namespace lumivo
