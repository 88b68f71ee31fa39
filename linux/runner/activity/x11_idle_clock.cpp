#include "linux/runner/activity/x11_idle_clock.h"

// Xlib last: its macros (Bool, Status, None, ...) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace lumivo::host {

struct X11IdleClock::Connection {
    Display* display = nullptr;
    XScreenSaverInfo* info = nullptr; // null when the server lacks the extension

    ~Connection() {
        if (info)
            XFree(info);
        if (display)
            XCloseDisplay(display);
    }
};

X11IdleClock::X11IdleClock(QByteArray displayName) : _displayName(std::move(displayName)) {}

X11IdleClock::~X11IdleClock() = default;

std::optional<std::uint64_t> X11IdleClock::idleMilliseconds() {
    if (!_connection) {
        Display* display =
            XOpenDisplay(_displayName.isEmpty() ? nullptr : _displayName.constData());
        if (!display)
            return std::nullopt;
        _connection = std::make_unique<Connection>();
        _connection->display = display;
        int eventBase = 0;
        int errorBase = 0;
        if (XScreenSaverQueryExtension(display, &eventBase, &errorBase))
            _connection->info = XScreenSaverAllocInfo();
    }
    if (!_connection->info)
        return std::nullopt;
    Display* display = _connection->display;
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), _connection->info))
        return std::nullopt;
    return static_cast<std::uint64_t>(_connection->info->idle);
}

} // namespace lumivo::host
