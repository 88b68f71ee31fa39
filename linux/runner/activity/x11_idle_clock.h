#pragma once

// The X server's idle counter, read through the MIT-SCREEN-SAVER extension on a connection
// of our own. Kept apart so that no Xlib macro reaches code that includes Qt.

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>

namespace lumivo::host {

class X11IdleClock {
public:
    // An empty name means the display in $DISPLAY. Nothing is opened until the first read.
    explicit X11IdleClock(QByteArray displayName);
    ~X11IdleClock();
    X11IdleClock(const X11IdleClock&) = delete;
    X11IdleClock& operator=(const X11IdleClock&) = delete;

    // Milliseconds since the last input the server saw, or nothing when the display cannot
    // be opened or lacks the extension. A display that could not be opened is tried again by
    // the next read; one without the extension is not.
    std::optional<std::uint64_t> idleMilliseconds();

private:
    struct Connection;
    QByteArray _displayName;
    std::unique_ptr<Connection> _connection;
};

} // namespace lumivo::host
