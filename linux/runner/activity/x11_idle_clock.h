#pragma once

// The X server's idle time on a connection of our own. Kept apart so that no Xlib macro
// reaches code that includes Qt.
//
// Where the server has the SYNC extension with its IDLETIME counter (every X.Org server
// since 1.x, Xvfb and Xwayland among them), the clock asks for two alarms on that counter
// and waits for their events, read by a socket notifier on the event loop: one when the
// idle time passes the threshold, one when input brings it back below. No request goes to
// the server while nothing changes, and a read is answered from the last event: 0 below
// the threshold, from the alarm on the time since the last input, exact to the alarm's
// arrival (idle since = arrival − the counter's value the alarm reports). That is what the
// Wayland clock (wayland_idle_clock.h) answers from the compositor's notifications.
//
// Without SYNC or its IDLETIME counter, each read is a round trip for the MIT-SCREEN-SAVER
// extension's idle time, exact at any value.

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace lumivo::host {

class X11IdleClock : public QObject {
    Q_OBJECT

public:
    enum class Method {
        none,             // no display (tried again by the next read), or it offers neither
        syncAlarms,       // SYNC: alarms on the IDLETIME counter
        screenSaverQuery, // MIT-SCREEN-SAVER: one round trip per read
    };

    using Clock = std::chrono::steady_clock;
    // The connection's state; defined in the source file.
    struct Connection;

    // An empty name means the display in $DISPLAY. `threshold` is the smallest idle time the
    // clock's user acts upon; below it the alarms' reading is 0. `useAlarms` false keeps to
    // the screen-saver query even where SYNC is there. Connects at once.
    X11IdleClock(QByteArray displayName, std::chrono::milliseconds threshold,
                 bool useAlarms = true, QObject* parent = nullptr);
    ~X11IdleClock() override;
    X11IdleClock(const X11IdleClock&) = delete;
    X11IdleClock& operator=(const X11IdleClock&) = delete;

    Method method() const { return _method; }
    std::chrono::milliseconds threshold() const { return _threshold; }
    bool idle() const { return _idleSince.has_value(); }

    // Milliseconds since the last input as the method reads them (above), or nothing when
    // the display cannot be opened or offers neither extension. A display that could not be
    // opened, or whose connection broke (the server went away), is tried again by the next
    // read; one without the extensions is not.
    std::optional<std::uint64_t> idleMilliseconds();

signals:
    // The alarms said the idle time passed the threshold, or that input came: idle() and
    // idleMilliseconds() answer differently from now on. Never sent by the screen-saver
    // query.
    void idleChanged();

private:

    void connectToServer();
    bool setUpAlarms();
    void onReadable();
    void readEvents();
    void dropIfBroken();
    void setIdleFor(std::optional<std::uint64_t> milliseconds);

    QByteArray _displayName;
    std::chrono::milliseconds _threshold;
    bool _useAlarms;
    std::unique_ptr<Connection> _connection;
    Method _method = Method::none;
    std::optional<Clock::time_point> _idleSince;
};

} // namespace lumivo::host
