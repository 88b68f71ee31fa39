#pragma once

// The compositor's idle notifications, on a Wayland connection of our own: the seat's
// "idle" and "resumed" events of ext-idle-notify-v1, or of org_kde_kwin_idle where that is
// what the compositor offers (sway 1.7, KDE). The connection is read by a socket notifier
// on the event loop, so nothing here ever waits for the compositor; the registry's
// listing, the binding and the notification object all follow the events as they arrive.
//
// A notification says only that the seat has been idle for the timeout it was made with.
// The clock therefore knows the idle time from that moment on (idle since = the event's
// arrival − the timeout) and reads 0 before it: the timeout is the smallest idle time its
// user acts upon.

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lumivo::host {

class WaylandIdleClock : public QObject {
    Q_OBJECT

public:
    enum class Protocol { none, extIdleNotify, kdeIdle };
    enum class Status {
        listing,     // connected; the compositor's globals are still coming in
        ready,       // a notification object of protocol() watches the seat
        unavailable, // no connection, or no seat or idle protocol: see error()
    };

    using Clock = std::chrono::steady_clock;

    // `socket` is the compositor's socket: a name in `runtimeFolder` (as in
    // $WAYLAND_DISPLAY) or an absolute path; empty means "wayland-0". Connects at once.
    WaylandIdleClock(QByteArray socket, QByteArray runtimeFolder,
                     std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~WaylandIdleClock() override;
    WaylandIdleClock(const WaylandIdleClock&) = delete;
    WaylandIdleClock& operator=(const WaylandIdleClock&) = delete;

    Status status() const { return _status; }
    Protocol protocol() const { return _protocol; }
    // When unavailable: one sentence saying why, e.g. "The compositor offers no idle
    // notifications (ext-idle-notify-v1 or org_kde_kwin_idle).".
    const std::string& error() const { return _error; }
    std::chrono::milliseconds timeout() const { return _timeout; }

    // Ready: the time since the seat's last input once the compositor said it has been idle
    // for the timeout, 0 before that and after it resumed. 0 in every other status.
    std::chrono::milliseconds idleTime() const;
    bool idle() const { return _idleSince.has_value(); }

    // After a lost or failed connection, connects again, at most once every 10 s. Nothing
    // happens while connected.
    void reconnectIfLost();

signals:
    // status() changed.
    void statusChanged();
    // The compositor said the seat became idle, or active again.
    void idleChanged();

private:
    struct Connection;
    struct Listeners;
    friend struct Listeners;

    void connectToCompositor();
    void onReadable();
    void flush();
    void lose(const std::string& why);
    void subscribe();
    void dropNotification();
    void setStatus(Status status, Protocol protocol, std::string error);
    void setIdle(bool idle);

    QByteArray _socket;
    QByteArray _runtimeFolder;
    std::chrono::milliseconds _timeout;
    std::unique_ptr<Connection> _connection;
    Status _status = Status::unavailable;
    Protocol _protocol = Protocol::none;
    std::string _error;
    bool _listed = false;
    std::optional<Clock::time_point> _idleSince;
    std::optional<Clock::time_point> _lastAttempt;
};

} // namespace lumivo::host
