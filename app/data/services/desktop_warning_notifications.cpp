#include "data/services/desktop_warning_notifications.h"

#include "channels/names.h"
#include "core/async/channel_call.h"
#include "core/diagnostics/diagnostics.h"

namespace lumivo {

namespace names = channels::names;

std::string warningTexts::body(int seconds) {
    return "Your eye break starts in " + std::to_string(seconds) + " seconds.";
}

namespace {

// Shows through the notification component, which is initialised on the first show (and
// again after a refusal); withdraws through the host, which removes the notification by
// its tag.
class WindowsWarningBackend final : public WarningNotificationBackend {
public:
    WindowsWarningBackend(NotificationComponent& component, const channels::MethodChannel& channel)
        : component_(component), channel_(channel) {}

    QCoro::Task<> show(int seconds) override {
        if (!initialization_)
            initialization_ = SharedFuture<bool>::fromTask(component_.initialize(
                warningTexts::appName, warningTexts::appId, warningTexts::activatorId));
        bool ready = false;
        try {
            ready = co_await *initialization_;
        } catch (...) {
            // A failed initialisation is tried again at the next warning.
            initialization_.reset();
            throw;
        }
        if (!ready) {
            initialization_.reset();
            throw std::runtime_error(warningTexts::initializationFailed);
        }
        // Built before the await: GCC 12 mishandles aggregate temporaries inside co_await.
        DesktopNotification notification{
            .id = 1,
            .title = warningTexts::title,
            .body = warningTexts::body(seconds),
            .sound = {.source = warningTexts::soundSource, .silent = true, .loop = false},
        };
        co_await component_.show(std::move(notification));
    }

    QCoro::Task<> withdraw() override {
        if (!initialization_)
            co_return;
        const auto initialization = *initialization_;
        if (!co_await initialization)
            co_return;
        successValueOrThrow(
            co_await callMethod(channel_, std::string(names::activity::kDismissBreakWarning)));
    }

private:
    NotificationComponent& component_;
    const channels::MethodChannel& channel_;
    std::optional<SharedFuture<bool>> initialization_;
};

} // namespace

DesktopWarningNotifications::DesktopWarningNotifications(
    std::unique_ptr<WarningNotificationBackend> backend, Scheduler& scheduler)
    : backend_(std::move(backend)), scheduler_(scheduler) {}

std::unique_ptr<DesktopWarningNotifications>
DesktopWarningNotifications::windows(NotificationComponent& component,
                                     const channels::MethodChannel& activityChannel,
                                     Scheduler& scheduler) {
    return std::make_unique<DesktopWarningNotifications>(
        std::make_unique<WindowsWarningBackend>(component, activityChannel), scheduler);
}

QCoro::Task<> DesktopWarningNotifications::show() {
    co_await dismiss();
    co_await backend_->show(secondsBeforeBreak);
    shown_ = true;
    autoWithdraw_ = scheduler_.singleShot(timeOnScreen, [this] { spawn(dismiss()); });
}

QCoro::Task<> DesktopWarningNotifications::dismiss() {
    autoWithdraw_.reset();
    if (!shown_)
        co_return;
    shown_ = false;
    try {
        co_await backend_->withdraw();
    } catch (...) {
        logDiagnostic(warningTexts::dismissalFailed + describeException(std::current_exception()));
    }
}

} // namespace lumivo
