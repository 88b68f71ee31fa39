/*
 * Puts the pre-break warning on screen and takes it off again. DesktopWarningNotifications drives
 * the sequence: each show() first dismisses any warning still up, then asks its backend to show,
 * marks the warning shown and arms a timer that dismisses it after timeOnScreen. The backend here
 * shows through the notification component and withdraws by asking the host over the activity
 * channel. One initialisation future is shared by prepare(), show() and withdraw(), and a failed
 * one is dropped so that the next show() starts a new attempt.
 */
#include "data/services/desktop_warning_notifications.h"

#include "channels/names.h"
#include "core/async/channel_call.h"
#include "core/diagnostics/diagnostics.h"

namespace lumivo {

namespace names = channels::names;

// For example, body(5) gives "Your eye break starts in 5 seconds.".
std::string warningTexts::body(int seconds) {
    return "Your eye break starts in " + std::to_string(seconds) + " seconds.";
}

namespace {

// Shows through the notification component, which is initialised on the first show (and
// again after a refusal); withdraws through the host, which removes the notification by
// its tag.
class NotificationWarningBackend final : public WarningNotificationBackend {
public:
    NotificationWarningBackend(NotificationComponent& component,
                               const channels::MethodChannel& channel)
        : _component(component), _channel(channel) {}

    void prepare() override {
        // Starts initialisation only when none is held, so repeated prepare() calls share one
        // attempt; nothing here waits for its result.
        if (!_initialization)
            _initialization = SharedFuture<bool>::fromTask(_component.initialize(
                warningTexts::appName, warningTexts::appId, warningTexts::activatorId));
    }

    QCoro::Task<> show(int seconds) override {
        // A preparation that has failed is made again now (a finished one is read at once).
        if (_initialization && _initialization->isReady()) {
            // Only a finished attempt is inspected here, so an attempt still running is awaited
            // below rather than replaced; a finished one that threw or answered false is discarded
            // and started afresh.
            bool ready = false;
            try {
                ready = co_await *_initialization;
            } catch (...) {
            }
            if (!ready)
                _initialization.reset();
        }
        if (!_initialization)
            _initialization = SharedFuture<bool>::fromTask(_component.initialize(
                warningTexts::appName, warningTexts::appId, warningTexts::activatorId));
        bool ready = false;
        try {
            ready = co_await *_initialization;
        } catch (...) {
            // A failed initialisation is tried again at the next warning.
            _initialization.reset();
            throw;
        }
        // A false answer is handled like an exception: the future is dropped so the next show()
        // retries, and the caller gets initializationFailed.
        if (!ready) {
            _initialization.reset();
            throw std::runtime_error(warningTexts::initializationFailed);
        }
        // A local, not a temporary of the co_await expression (see core/async/task.h).
        DesktopNotification notification{
            .id = 1,
            .title = warningTexts::title,
            .body = warningTexts::body(seconds),
            .sound = {.source = warningTexts::soundSource, .silent = true, .loop = false},
        };
        co_await _component.show(std::move(notification));
    }

    QCoro::Task<> withdraw() override {
        // If no initialisation was ever started, nothing can have been shown; a finished attempt
        // that answered false also skips the host call.
        if (!_initialization)
            co_return;
        // The future is copied out first, so a show() that resets _initialization while this
        // coroutine waits does not take the awaited object away from it.
        const auto initialization = *_initialization;
        if (!co_await initialization)
            co_return;
        // An error answer from the host is thrown here; DesktopWarningNotifications::dismiss
        // catches it and logs it.
        successValueOrThrow(
            co_await callMethod(_channel, std::string(names::activity::kDismissBreakWarning)));
    }

private:
    NotificationComponent& _component;
    const channels::MethodChannel& _channel;
    std::optional<SharedFuture<bool>> _initialization;
};

} // namespace

DesktopWarningNotifications::DesktopWarningNotifications(
    std::unique_ptr<WarningNotificationBackend> backend, Scheduler& scheduler)
    : _backend(std::move(backend)), _scheduler(scheduler) {}

std::unique_ptr<DesktopWarningNotifications>
DesktopWarningNotifications::windows(NotificationComponent& component,
                                     const channels::MethodChannel& activityChannel,
                                     Scheduler& scheduler) {
    return std::make_unique<DesktopWarningNotifications>(
        std::make_unique<NotificationWarningBackend>(component, activityChannel), scheduler);
}

QCoro::Task<> DesktopWarningNotifications::show(int secondsBeforeBreak) {
    // Any warning still on screen is withdrawn first, so only the newest one is up.
    co_await dismiss();
    co_await _backend->show(secondsBeforeBreak);
    // Set only after the backend has shown the warning; if show throws, no timer is armed and a
    // later dismiss() returns at once.
    _shown = true;
    // The callback cannot await, so it starts dismiss() as a detached task; dismiss() resets this
    // timer at its start.
    _autoWithdraw = _scheduler.singleShot(timeOnScreen, [this] { spawn(dismiss()); });
}

QCoro::Task<> DesktopWarningNotifications::dismiss() {
    _autoWithdraw.reset();
    if (!_shown)
        co_return;
    // Cleared before the withdrawal, so a failed withdrawal is logged once and not retried, and a
    // second dismiss() during the await returns at once.
    _shown = false;
    try {
        co_await _backend->withdraw();
    } catch (...) {
        logDiagnostic(warningTexts::dismissalFailed + describeException(std::current_exception()));
    }
}

} // namespace lumivo
