#include "linux/runner/activity/x11_idle_clock.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// Xlib last: its macros (Bool, Status, None, ...) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/sync.h>

namespace lumivo::host {

namespace {

XSyncValue syncValue(std::uint64_t value) {
    XSyncValue made;
    XSyncIntsToValue(&made, static_cast<unsigned int>(value & 0xffffffffU),
                     static_cast<int>(value >> 32));
    return made;
}

// The idle counter never goes negative; a negative value is read as 0.
std::uint64_t unsignedValue(const XSyncValue& value) {
    const auto high = static_cast<std::int64_t>(XSyncValueHigh32(value));
    if (high < 0)
        return 0;
    return (static_cast<std::uint64_t>(high) << 32) | XSyncValueLow32(value);
}

// Xlib's default ends the process when a connection breaks (Qt's handler, installed for
// its own Xlib display, ends in that default too). The clocks' connections are theirs alone,
// so their loss is only marked: the handler below returns for them, which Xlib allows since
// 1.7, then calls the display's exit handler (markBroken), and from then on answers every
// call on that display at once. The clock drops it after the call that met the error. Other
// displays go to the handler that was installed before, so Qt's behaviour is unchanged.
void markBroken(Display*, void* connection);

struct IoErrorHandler {
    std::mutex mutex; // Qt's own display may meet its error on another thread
    std::vector<Display*> ours;
    XIOErrorHandler previous = nullptr;
    bool installed = false;
};

IoErrorHandler& ioErrorHandler() {
    static IoErrorHandler handler;
    return handler;
}

int onIoError(Display* display) {
    IoErrorHandler& handler = ioErrorHandler();
    XIOErrorHandler previous = nullptr;
    {
        const std::lock_guard lock(handler.mutex);
        if (std::find(handler.ours.begin(), handler.ours.end(), display) != handler.ours.end())
            return 0;
        previous = handler.previous;
    }
    return previous ? previous(display) : 0;
}

// Installed once, on the event loop's thread, when the first clock connects.
void adoptDisplay(Display* display) {
    IoErrorHandler& handler = ioErrorHandler();
    const std::lock_guard lock(handler.mutex);
    if (!handler.installed) {
        handler.previous = XSetIOErrorHandler(onIoError);
        handler.installed = true;
    }
    handler.ours.push_back(display);
}

void releaseDisplay(Display* display) {
    IoErrorHandler& handler = ioErrorHandler();
    const std::lock_guard lock(handler.mutex);
    std::erase(handler.ours, display);
}

} // namespace

struct X11IdleClock::Connection {
    Display* display = nullptr;
    bool broken = false; // Xlib met an I/O error (the server went away): drop it
    XScreenSaverInfo* info = nullptr; // the screen-saver query's buffer
    int syncEventBase = 0;
    XSyncCounter idleCounter = 0;
    XSyncAlarm idleAlarm = 0;         // the idle time rises to the threshold
    XSyncAlarm inputAlarm = 0;        // input brings it back below
    QSocketNotifier* notifier = nullptr; // owned by the clock (a QObject child)

    ~Connection() {
        if (notifier) {
            notifier->setEnabled(false);
            // It may be the sender of the signal that is running now.
            notifier->deleteLater();
        }
        if (info)
            XFree(info);
        if (display) {
            // Closing the connection destroys the alarms with it.
            XCloseDisplay(display);
            releaseDisplay(display);
        }
    }
};

namespace {
void markBroken(Display*, void* connection) {
    static_cast<X11IdleClock::Connection*>(connection)->broken = true;
}
} // namespace

X11IdleClock::X11IdleClock(QByteArray displayName, std::chrono::milliseconds threshold,
                           bool useAlarms, QObject* parent)
    : QObject(parent), _displayName(std::move(displayName)), _threshold(threshold),
      _useAlarms(useAlarms) {
    connectToServer();
}

X11IdleClock::~X11IdleClock() = default;

void X11IdleClock::connectToServer() {
    Display* display = XOpenDisplay(_displayName.isEmpty() ? nullptr : _displayName.constData());
    if (!display)
        return;
    _connection = std::make_unique<Connection>();
    _connection->display = display;
    adoptDisplay(display);
    XSetIOErrorExitHandler(display, markBroken, _connection.get());
    if (_useAlarms && setUpAlarms()) {
        _method = Method::syncAlarms;
        dropIfBroken();
        return;
    }
    int eventBase = 0;
    int errorBase = 0;
    if (XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        _connection->info = XScreenSaverAllocInfo();
        _method = Method::screenSaverQuery;
    }
}

bool X11IdleClock::setUpAlarms() {
    Connection& c = *_connection;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XSyncQueryExtension(c.display, &c.syncEventBase, &errorBase) ||
        !XSyncInitialize(c.display, &major, &minor))
        return false;
    int count = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(c.display, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(counters[i].name, "IDLETIME") == 0)
            c.idleCounter = counters[i].counter;
    }
    if (counters)
        XSyncFreeSystemCounterList(counters);
    if (!c.idleCounter)
        return false;

    // Both alarms watch the threshold, one for each direction of crossing it. A transition
    // alarm with a delta of 0 stays armed and fires at every such crossing, and only then:
    // input while the user is active (the counter below the threshold) sends nothing.
    XSyncAlarmAttributes attributes{};
    attributes.trigger.counter = c.idleCounter;
    attributes.trigger.value_type = XSyncAbsolute;
    attributes.trigger.wait_value = syncValue(static_cast<std::uint64_t>(_threshold.count()));
    attributes.trigger.test_type = XSyncPositiveTransition;
    XSyncIntToValue(&attributes.delta, 0);
    attributes.events = True;
    const unsigned long mask = XSyncCACounter | XSyncCAValueType | XSyncCAValue |
                               XSyncCATestType | XSyncCADelta | XSyncCAEvents;
    c.idleAlarm = XSyncCreateAlarm(c.display, mask, &attributes);
    attributes.trigger.test_type = XSyncNegativeTransition;
    c.inputAlarm = XSyncCreateAlarm(c.display, mask, &attributes);

    c.notifier = new QSocketNotifier(ConnectionNumber(c.display), QSocketNotifier::Read, this);
    connect(c.notifier, &QSocketNotifier::activated, this, &X11IdleClock::onReadable);

    // A transition alarm does not fire for a crossing before it existed: where the user is
    // idle already, the counter's value says so. Asked after the alarms, so that a crossing
    // in between is seen by both; the events come in order after this answer.
    XSyncValue value;
    if (XSyncQueryCounter(c.display, c.idleCounter, &value)) {
        const std::uint64_t milliseconds = unsignedValue(value);
        if (milliseconds >= static_cast<std::uint64_t>(_threshold.count()))
            setIdleFor(milliseconds);
    }
    // The round trip may have queued events that the socket no longer announces.
    readEvents();
    return true;
}

void X11IdleClock::onReadable() {
    if (!_connection)
        return;
    readEvents();
    dropIfBroken();
}

void X11IdleClock::dropIfBroken() {
    if (!_connection || !_connection->broken)
        return;
    // The next read connects again.
    _connection.reset();
    _method = Method::none;
    setIdleFor(std::nullopt);
}

void X11IdleClock::readEvents() {
    Display* display = _connection->display;
    // XPending reads what the socket holds without waiting, and flushes our requests.
    while (!_connection->broken && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != _connection->syncEventBase + XSyncAlarmNotify)
            continue;
        const auto& alarm = reinterpret_cast<const XSyncAlarmNotifyEvent&>(event);
        if (alarm.state != XSyncAlarmActive)
            continue;
        if (alarm.alarm == _connection->idleAlarm)
            setIdleFor(unsignedValue(alarm.counter_value));
        else if (alarm.alarm == _connection->inputAlarm)
            setIdleFor(std::nullopt);
    }
}

void X11IdleClock::setIdleFor(std::optional<std::uint64_t> milliseconds) {
    if (milliseconds.has_value() == _idleSince.has_value())
        return;
    if (milliseconds)
        _idleSince = Clock::now() - std::chrono::milliseconds(*milliseconds);
    else
        _idleSince.reset();
    emit idleChanged();
}

std::optional<std::uint64_t> X11IdleClock::idleMilliseconds() {
    if (!_connection)
        connectToServer();
    switch (_method) {
    case Method::syncAlarms:
        if (!_idleSince)
            return 0;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *_idleSince)
                .count());
    case Method::screenSaverQuery: {
        Display* display = _connection->display;
        const bool answered =
            XScreenSaverQueryInfo(display, DefaultRootWindow(display), _connection->info) &&
            !_connection->broken;
        const std::uint64_t idle = _connection->info->idle;
        dropIfBroken();
        if (!answered)
            return std::nullopt;
        return idle;
    }
    case Method::none:
        break;
    }
    return std::nullopt;
}

} // namespace lumivo::host
