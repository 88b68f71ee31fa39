#pragma once

#include "core/async/shared_future.h"
#include "core/time/scheduler.h"
#include "platform/app_identity.h"
#include "platform/notification_component.h"

#include <memory>
#include <optional>

namespace lumivo::channels {
class MethodChannel;
}

namespace lumivo {

// How the warning reaches the screen and leaves it again.
class WarningNotificationBackend {
public:
    virtual ~WarningNotificationBackend() = default;
    // Starts what showing needs (the server's answer), so that show() can go out at once.
    virtual void prepare() {}
    virtual QCoro::Task<> show(int seconds) = 0;
    virtual QCoro::Task<> withdraw() = 0;
};

// The notification shown shortly before a break. It withdraws itself after 10 seconds and
// is withdrawn at once when the break begins or the next warning comes.
class DesktopWarningNotifications {
public:
    static constexpr Duration timeOnScreen = std::chrono::seconds(10);

    DesktopWarningNotifications(std::unique_ptr<WarningNotificationBackend> backend,
                                Scheduler& scheduler);

    // The notification component with the withdrawal through the host's activity channel.
    static std::unique_ptr<DesktopWarningNotifications>
    windows(NotificationComponent& component, const channels::MethodChannel& activityChannel,
            Scheduler& scheduler);

    // Gets ready to show without waiting for anyone; a preparation that fails is made again
    // at the next show().
    void prepare() { _backend->prepare(); }
    // Says that the break starts in `secondsBeforeBreak` seconds.
    QCoro::Task<> show(int secondsBeforeBreak);
    QCoro::Task<> dismiss();

    bool isShown() const { return _shown; }
    bool isAutoWithdrawArmed() const { return _autoWithdraw && _autoWithdraw->isActive(); }

private:
    std::unique_ptr<WarningNotificationBackend> _backend;
    Scheduler& _scheduler;
    Timer _autoWithdraw;
    bool _shown = false;
};

namespace warningTexts {
inline constexpr const char* appName = "Lumivo Desktop";
inline constexpr const char* appId = LUMIVO_APP_ID;
inline constexpr const char* activatorId = "31917a77-5a8d-47d0-ab45-ea3579e93415";
inline constexpr const char* title = "Lumivo break coming up";
inline constexpr const char* soundSource = "ms-winsoundevent:Notification.Default";
inline constexpr const char* initializationFailed =
    "Windows notifications could not be initialized.";
inline constexpr const char* dismissalFailed = "Warning notification dismissal failed: ";
std::string body(int seconds);
} // namespace warningTexts

} // namespace lumivo
