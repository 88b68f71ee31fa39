/*
 * Drives a desktop notification server over D-Bus. Each call is made asynchronously, awaited in a
 * coroutine and bounded by _callTimeout. show sends Notify and records the server's id under a tag
 * made from the notification's number. A later show under that tag passes the id as replaces_id,
 * and closeTag sends CloseNotification for it. _idsByTag is the only state the calls share; show,
 * closeTag and the NotificationClosed signal connected in the constructor all update it.
 */
#include "engine/platform/linux/freedesktop_notifications.h"

#include "platform/platform_components.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>

namespace lumivo {
namespace {

// Gives the error name alone when the reply has no message, otherwise "name: message".
std::string errorText(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    const QString message = reply.errorMessage();
    if (message.isEmpty())
        return name.toStdString();
    return (name + QStringLiteral(": ") + message).toStdString();
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus,
                                                   std::chrono::milliseconds callTimeout,
                                                   QObject* parent)
    : QObject(parent), _bus(std::move(bus)), _callTimeout(callTimeout) {
    // An empty service name accepts the signal from any sender on this path and interface, so ids
    // of notifications the user dismissed or that expired are also forgotten.
    _bus.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
}

QDBusMessage FreedesktopNotifications::call(const QString& method) const {
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

// The app id and activator id are not used. An empty appName keeps the current name. Without a bus
// connection the answer is false at once, and an error reply or a timeout also gives false.
QCoro::Task<bool> FreedesktopNotifications::initialize(std::string appName, std::string,
                                                       std::string) {
    if (!appName.empty())
        _appName = std::move(appName);
    if (!_bus.isConnected())
        co_return false;
    QDBusPendingCall pending =
        _bus.asyncCall(call(QStringLiteral("GetServerInformation")), int(_callTimeout.count()));
    const QDBusMessage reply = co_await pending;
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

// The tag is the number in decimal. A replacesId of 0 asks the server for a new notification.
// Example: if number 7 was shown and got id 42, showing 7 again sends 42.
QCoro::Task<> FreedesktopNotifications::show(DesktopNotification notification) {
    const std::string tag = std::to_string(notification.id);
    const auto previous = _idsByTag.find(tag);
    const uint replacesId = previous == _idsByTag.end() ? 0u : previous->second;

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(desktopEntry));
    // Urgency 1 is "normal" in the notification specification.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    if (notification.sound.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage message = call(QStringLiteral("Notify"));
    // The arguments follow the Notify signature in order: app name, replaces id, icon (none),
    // summary, body, actions (none), hints, and an expiry of -1, which leaves the timeout to the
    // server.
    message << QString::fromStdString(_appName) << replacesId << QString()
            << QString::fromStdString(notification.title)
            << QString::fromStdString(notification.body) << QStringList() << hints << int(-1);
    QDBusPendingCall pending = _bus.asyncCall(message, int(_callTimeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw PlatformError("Notification could not be shown: " + errorText(reply));
    const auto arguments = reply.arguments();
    if (arguments.isEmpty() || !arguments.first().canConvert<uint>())
        throw PlatformError("Notification server answered Notify without an id");
    // The id in the reply overwrites whatever was stored under the tag.
    _idsByTag[tag] = arguments.first().toUInt();
}

std::optional<std::uint32_t> FreedesktopNotifications::idForTag(const std::string& tag) const {
    const auto found = _idsByTag.find(tag);
    if (found == _idsByTag.end())
        return std::nullopt;
    return found->second;
}

QCoro::Task<> FreedesktopNotifications::closeTag(std::string tag) {
    const auto found = _idsByTag.find(tag);
    if (found == _idsByTag.end())
        co_return;
    // The id is copied before the await because _idsByTag can change while the call is pending,
    // through a show under the same tag or a NotificationClosed signal.
    const uint id = found->second;
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    QDBusPendingCall pending = _bus.asyncCall(message, int(_callTimeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw PlatformError(errorText(reply));
    // Shown again meanwhile under the same tag: that one stays.
    if (const auto now = _idsByTag.find(tag); now != _idsByTag.end() && now->second == id)
        _idsByTag.erase(now);
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint) {
    // Removes every tag mapped to the closed id; the reason is ignored. An id that is not stored
    // changes nothing.
    std::erase_if(_idsByTag, [id](const auto& entry) { return entry.second == id; });
}

} // namespace lumivo
