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

X11IdleClock::X11IdleClock(QByteArray displayName) : displayName_(std::move(displayName)) {}

X11IdleClock::~X11IdleClock() = default;

std::optional<std::uint64_t> X11IdleClock::idleMilliseconds() {
    if (!connection_) {
        Display* display =
            XOpenDisplay(displayName_.isEmpty() ? nullptr : displayName_.constData());
        if (!display)
            return std::nullopt;
        connection_ = std::make_unique<Connection>();
        connection_->display = display;
        int eventBase = 0;
        int errorBase = 0;
        if (XScreenSaverQueryExtension(display, &eventBase, &errorBase))
            connection_->info = XScreenSaverAllocInfo();
    }
    if (!connection_->info)
        return std::nullopt;
    Display* display = connection_->display;
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), connection_->info))
        return std::nullopt;
    return static_cast<std::uint64_t>(connection_->info->idle);
}

} // namespace lumivo::host
