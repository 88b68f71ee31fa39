#pragma once

#include "channels/method_channel.h"
#include "data/services/desktop_warning_notifications.h"
#include "domain/models/state_error.h"
#include "domain/services/desktop_system_service.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumivo {

class WindowsAppearance;
class WindowsUpdater;

// The system service that talks to the host program over the activity channel: it polls
// the user's presence every 2 seconds, refreshes on the host's pushes, and shows and
// withdraws the break warning. The same class serves every host.
//
// A desktop whose idle time cannot be read (no idle service, one that fails or is slow at
// login, a host that does not answer within answerLimit) never stops the program: initialize()
// completes and the poll keeps trying, the reason is kept in activityUnavailable() and logged once
// per change, and the activity state stays what it last was (present, at first).
class WindowsDesktopSystemService final : public NoopDesktopSystemService {
public:
    static constexpr Duration pollInterval = std::chrono::seconds(2);
    // How long a question for the activity state waits for the host's answer. The host asks
    // each desktop service with a limit of half a second; an answer later than the next poll
    // is older than that poll's, and two reads at start-up hold it up for 4 s at most.
    static constexpr Duration answerLimit = pollInterval;
    // The failure of a question the host left unanswered within answerLimit.
    static constexpr std::string_view noAnswerCode = "no_answer";
    static constexpr std::string_view noAnswerMessage = "The host did not answer within 2 seconds.";

    WindowsDesktopSystemService(channels::BinaryMessenger& messenger, Scheduler& scheduler,
                                NotificationComponent& notifications,
                                WindowsAppearance& appearance);
    ~WindowsDesktopSystemService() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<DesktopActivityState> refreshActivityState() override;
    QCoro::Task<> showBreakWarning(int seconds) override;
    // Gets the warning's notifications ready ahead of the first warning, so that a warning
    // goes out in the turn it is due.
    void prepareBreakWarning();
    QCoro::Task<> beginBreak() override;
    // Through the updater once one is set; until then a user check fails with the state
    // error of an unconfigured updater.
    QCoro::Task<> checkForUpdates() override;
    void setUpdater(WindowsUpdater* updater) { _updater = updater; }

    const DesktopActivityState& lastState() const { return _lastState; }
    DesktopWarningNotifications* warningNotifications() const { return _warnings.get(); }

    // Reads a "getActivityState" answer; throws std::invalid_argument for a malformed one.
    // An answer without the idle time reads as 0 s idle.
    static DesktopActivityState parseActivityState(const channels::Value& reply);
    // Why an answer carries no idle time ("idleUnavailable"), or nothing.
    static std::optional<std::string> idleUnavailableReason(const channels::Value& reply);

private:
    void handleHostCall(const channels::MethodCall& call, const channels::MethodReply& reply);
    QCoro::Task<> answerActivityChanged(channels::MethodReply reply);
    // A refresh whose failure is recorded (activityUnavailable, one diagnostic line per
    // change) instead of thrown.
    QCoro::Task<> _refreshAndTrack();
    void _trackFailure(const std::exception_ptr& error);
    void _trackUnavailable(const std::string& reason);
    void _trackSuccess();

    channels::MethodChannel _channel;
    Scheduler& _scheduler;
    NotificationComponent& _notificationComponent;
    WindowsAppearance& _appearance;
    WindowsUpdater* _updater = nullptr;
    DesktopActivityState _lastState;
    // Why the last answer had no idle time.
    std::optional<std::string> _idleUnavailable;
    bool _initialized = false;
    Timer _poll;
    std::unique_ptr<DesktopWarningNotifications> _warnings;
};

} // namespace lumivo
