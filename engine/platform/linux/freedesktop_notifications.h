#pragma once

#include "platform/notification_component.h"

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lumivo {

// Notifications through org.freedesktop.Notifications on the session bus. A notification
// is shown under the tag of its number: showing under a tag again replaces the one shown
// before (replaces_id), and closeTag withdraws it. An id is forgotten when the server
// reports the notification closed.
class FreedesktopNotifications final : public QObject, public NotificationComponent {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    // The program's desktop entry as installed (linux/packaging): its notifications are
    // grouped under it.
    static constexpr const char* desktopEntry = "org.quorvane.LumivoDesktop";
    static constexpr std::chrono::milliseconds defaultCallTimeout{5000};

    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                      std::chrono::milliseconds callTimeout = defaultCallTimeout,
                                      QObject* parent = nullptr);

    // True when a notification server answers GetServerInformation.
    QCoro::Task<bool> initialize(std::string appName, std::string appId,
                                 std::string activatorId) override;
    QCoro::Task<> show(DesktopNotification notification) override;

    // The server's id of the notification shown under the tag, while it is open.
    std::optional<std::uint32_t> idForTag(const std::string& tag) const;
    // Withdraws the notification shown under the tag; nothing when none is. Throws
    // PlatformError with the server's error text when the server refuses.
    QCoro::Task<> closeTag(std::string tag);

private Q_SLOTS:
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusMessage call(const QString& method) const;

    QDBusConnection _bus;
    std::chrono::milliseconds _callTimeout;
    std::string _appName = "Lumivo Desktop";
    std::map<std::string, std::uint32_t> _idsByTag;
};

} // namespace lumivo
