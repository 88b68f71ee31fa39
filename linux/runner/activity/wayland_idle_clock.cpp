#include "linux/runner/activity/wayland_idle_clock.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

// Generated from the protocols' XML by wayland-scanner (see CMakeLists.txt).
#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include <wayland-client.h>

namespace lumivo::host {

namespace {

constexpr auto kReconnectInterval = std::chrono::seconds(10);

// Every object is bound at version 1: nothing newer is used.
constexpr std::uint32_t kVersion = 1;

} // namespace

struct WaylandIdleClock::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_callback* listing = nullptr; // the sync that marks the end of the first listing
    wl_seat* seat = nullptr;
    std::uint32_t seatName = 0;
    ext_idle_notifier_v1* extNotifier = nullptr;
    std::uint32_t extNotifierName = 0;
    org_kde_kwin_idle* kdeIdle = nullptr;
    std::uint32_t kdeIdleName = 0;
    ext_idle_notification_v1* extNotification = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    QSocketNotifier* notifier = nullptr; // owned by the clock (a QObject child)

    ~Connection() {
        if (notifier) {
            notifier->setEnabled(false);
            // It may be the sender of the signal that is running now.
            notifier->deleteLater();
        }
        if (extNotification)
            ext_idle_notification_v1_destroy(extNotification);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        if (extNotifier)
            ext_idle_notifier_v1_destroy(extNotifier);
        if (kdeIdle)
            org_kde_kwin_idle_destroy(kdeIdle);
        if (seat)
            wl_seat_destroy(seat);
        if (listing)
            wl_callback_destroy(listing);
        if (registry)
            wl_registry_destroy(registry);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }
};

// The C callbacks of libwayland; `data` is the clock.
struct WaylandIdleClock::Listeners {
    static void global(void* data, wl_registry* registry, std::uint32_t name,
                       const char* interface, std::uint32_t) {
        auto* clock = static_cast<WaylandIdleClock*>(data);
        Connection& c = *clock->_connection;
        if (std::strcmp(interface, wl_seat_interface.name) == 0) {
            // The first seat: a desktop session has one.
            if (c.seat)
                return;
            c.seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, kVersion));
            c.seatName = name;
        } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
            if (c.extNotifier)
                return;
            c.extNotifier = static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, kVersion));
            c.extNotifierName = name;
        } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
            if (c.kdeIdle)
                return;
            c.kdeIdle = static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, kVersion));
            c.kdeIdleName = name;
        } else {
            return;
        }
        // A global that comes after the first listing (a seat plugged in late) is taken at
        // once; during the listing, the choice waits for its end.
        if (clock->_listed)
            clock->subscribe();
    }

    static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* clock = static_cast<WaylandIdleClock*>(data);
        Connection& c = *clock->_connection;
        bool lost = false;
        if (c.seat && name == c.seatName) {
            clock->dropNotification();
            wl_seat_destroy(c.seat);
            c.seat = nullptr;
            lost = true;
        } else if (c.extNotifier && name == c.extNotifierName) {
            if (c.extNotification)
                clock->dropNotification();
            ext_idle_notifier_v1_destroy(c.extNotifier);
            c.extNotifier = nullptr;
            lost = true;
        } else if (c.kdeIdle && name == c.kdeIdleName) {
            if (c.kdeTimeout)
                clock->dropNotification();
            org_kde_kwin_idle_destroy(c.kdeIdle);
            c.kdeIdle = nullptr;
            lost = true;
        }
        if (lost && clock->_listed)
            clock->subscribe();
    }

    static void listingDone(void* data, wl_callback* callback, std::uint32_t) {
        auto* clock = static_cast<WaylandIdleClock*>(data);
        wl_callback_destroy(callback);
        clock->_connection->listing = nullptr;
        clock->_listed = true;
        clock->subscribe();
    }

    static void idled(void* data, ext_idle_notification_v1*) {
        static_cast<WaylandIdleClock*>(data)->setIdle(true);
    }
    static void resumed(void* data, ext_idle_notification_v1*) {
        static_cast<WaylandIdleClock*>(data)->setIdle(false);
    }
    static void kdeIdled(void* data, org_kde_kwin_idle_timeout*) {
        static_cast<WaylandIdleClock*>(data)->setIdle(true);
    }
    static void kdeResumed(void* data, org_kde_kwin_idle_timeout*) {
        static_cast<WaylandIdleClock*>(data)->setIdle(false);
    }

    static constexpr wl_registry_listener registryListener{global, globalRemove};
    static constexpr wl_callback_listener listingListener{listingDone};
    static constexpr ext_idle_notification_v1_listener extListener{idled, resumed};
    static constexpr org_kde_kwin_idle_timeout_listener kdeListener{kdeIdled, kdeResumed};
};

WaylandIdleClock::WaylandIdleClock(QByteArray socket, QByteArray runtimeFolder,
                                   std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), _socket(std::move(socket)), _runtimeFolder(std::move(runtimeFolder)),
      _timeout(timeout) {
    connectToCompositor();
}

WaylandIdleClock::~WaylandIdleClock() = default;

void WaylandIdleClock::connectToCompositor() {
    _lastAttempt = Clock::now();
    _listed = false;
    setIdle(false);

    // libwayland would read $XDG_RUNTIME_DIR and $WAYLAND_DISPLAY of the process; the path
    // is made here so that the caller's environment is the one that counts.
    const QByteArray name = _socket.isEmpty() ? QByteArrayLiteral("wayland-0") : _socket;
    QByteArray path = name;
    if (!name.startsWith('/')) {
        if (_runtimeFolder.isEmpty()) {
            setStatus(Status::unavailable, Protocol::none,
                      "No Wayland connection: XDG_RUNTIME_DIR is not set.");
            return;
        }
        path = _runtimeFolder + '/' + name;
    }
    wl_display* display = wl_display_connect(path.constData());
    if (!display) {
        setStatus(Status::unavailable, Protocol::none,
                  "No Wayland connection to " + path.toStdString() + ": " +
                      std::strerror(errno) + ".");
        return;
    }
    _connection = std::make_unique<Connection>();
    Connection& c = *_connection;
    c.display = display;
    c.registry = wl_display_get_registry(display);
    wl_registry_add_listener(c.registry, &Listeners::registryListener, this);
    // The compositor answers the sync after it has sent every global.
    c.listing = wl_display_sync(display);
    wl_callback_add_listener(c.listing, &Listeners::listingListener, this);
    c.notifier = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, this);
    connect(c.notifier, &QSocketNotifier::activated, this, &WaylandIdleClock::onReadable);
    setStatus(Status::listing, Protocol::none, {});
    flush();
}

void WaylandIdleClock::reconnectIfLost() {
    if (_connection)
        return;
    if (_lastAttempt && Clock::now() - *_lastAttempt < kReconnectInterval)
        return;
    connectToCompositor();
}

void WaylandIdleClock::onReadable() {
    if (!_connection)
        return;
    wl_display* display = _connection->display;
    // Events already queued are dispatched first; otherwise this reads what the socket holds,
    // which the notifier says is there, so the read does not wait.
    if (wl_display_prepare_read(display) == 0) {
        if (wl_display_read_events(display) < 0) {
            lose(std::string("The Wayland connection failed: ") + std::strerror(errno) + ".");
            return;
        }
    }
    if (wl_display_dispatch_pending(display) < 0) {
        lose(std::string("The Wayland connection failed: ") +
             std::strerror(wl_display_get_error(display)) + ".");
        return;
    }
    flush();
}

void WaylandIdleClock::flush() {
    if (!_connection)
        return;
    // A full socket (EAGAIN) keeps the rest for the next flush, after the next event.
    if (wl_display_flush(_connection->display) < 0 && errno != EAGAIN)
        lose(std::string("The Wayland connection failed: ") + std::strerror(errno) + ".");
}

void WaylandIdleClock::lose(const std::string& why) {
    // Called from inside the connection's own callbacks at most through onReadable, which
    // returns right after.
    _connection.reset();
    _listed = false;
    setIdle(false);
    setStatus(Status::unavailable, Protocol::none, why);
}

// Runs inside the dispatch of onReadable, which flushes what it asks for.
void WaylandIdleClock::subscribe() {
    Connection& c = *_connection;
    const bool subscribed = c.extNotification || c.kdeTimeout;
    if (!subscribed && c.seat) {
        const auto milliseconds = static_cast<std::uint32_t>(_timeout.count());
        // The protocol of the standard first; KDE's where it is all there is.
        if (c.extNotifier) {
            c.extNotification =
                ext_idle_notifier_v1_get_idle_notification(c.extNotifier, milliseconds, c.seat);
            ext_idle_notification_v1_add_listener(c.extNotification, &Listeners::extListener,
                                                  this);
            setStatus(Status::ready, Protocol::extIdleNotify, {});
        } else if (c.kdeIdle) {
            c.kdeTimeout = org_kde_kwin_idle_get_idle_timeout(c.kdeIdle, c.seat, milliseconds);
            org_kde_kwin_idle_timeout_add_listener(c.kdeTimeout, &Listeners::kdeListener, this);
            setStatus(Status::ready, Protocol::kdeIdle, {});
        }
        // Sent by onReadable's flush once the events of this read are dispatched.
    }
    if (c.extNotification || c.kdeTimeout)
        return;
    if (!c.extNotifier && !c.kdeIdle)
        setStatus(Status::unavailable, Protocol::none,
                  "The compositor offers no idle notifications (ext-idle-notify-v1 or "
                  "org_kde_kwin_idle).");
    else
        setStatus(Status::unavailable, Protocol::none, "The compositor offers no seat.");
}

void WaylandIdleClock::dropNotification() {
    Connection& c = *_connection;
    if (c.extNotification) {
        ext_idle_notification_v1_destroy(c.extNotification);
        c.extNotification = nullptr;
    }
    if (c.kdeTimeout) {
        org_kde_kwin_idle_timeout_release(c.kdeTimeout);
        c.kdeTimeout = nullptr;
    }
    setIdle(false);
}

void WaylandIdleClock::setStatus(Status status, Protocol protocol, std::string error) {
    if (status == _status && protocol == _protocol && error == _error)
        return;
    _status = status;
    _protocol = protocol;
    _error = std::move(error);
    emit statusChanged();
}

void WaylandIdleClock::setIdle(bool idle) {
    if (idle == _idleSince.has_value())
        return;
    if (idle)
        _idleSince = Clock::now() - _timeout;
    else
        _idleSince.reset();
    emit idleChanged();
}

std::chrono::milliseconds WaylandIdleClock::idleTime() const {
    if (_status != Status::ready || !_idleSince)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *_idleSince);
}

} // namespace lumivo::host
