/*
 * Tracks, on Linux, how long the user has been idle, whether the session is locked, about to sleep
 * or behind a screen saver, and when the desktop's appearance changes. Idle time comes from an X11
 * or Wayland clock chosen once in the constructor from the session's environment; when the
 * compositor offers none, it comes from desktop D-Bus services, whose last answer is kept and
 * aged. Session state comes from logind on the system bus and from two screen saver services on
 * the session bus; every change goes through update(), which emits sessionStateChanged only when
 * locked, preparingForSleep or screenSaverActive differ. Every D-Bus question goes through
 * callAsync(), and each reply is checked against a generation or serial counter, so that an answer
 * overtaken by a signal or by its service going away is dropped.
 */
#include "linux/runner/activity/linux_activity_monitor.h"

#include "linux/runner/activity/wayland_idle_clock.h"
#include "linux/runner/activity/x11_idle_clock.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaType>
#include <algorithm>
#include <limits>
#include <unistd.h>

namespace lumivo::host {

namespace {

// No question to a desktop service may hold the host up for longer.
constexpr int kCallTimeoutMs = 500;

// Used both for Properties.Get questions (propertyGet) and for the PropertiesChanged subscription
// of the followed logind session.
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kLogindUser = QStringLiteral("org.freedesktop.login1.User");
const QString kLockedHint = QStringLiteral("LockedHint");

// The two screen saver services, in the order of LinuxActivityMonitor::_screenSaverActive.
// Both have GetActive() -> b and the signal ActiveChanged(b).
struct ScreenSaverService {
    QString service;
    QString path;
    QString interface;
};
// Index 0 is the freedesktop service and index 1 GNOME's; the same indices address
// _screenSaverSerial and _screenSaverActive and pick the slot that a signal of each service
// reaches.
const ScreenSaverService kScreenSavers[2] = {
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
     QStringLiteral("org.freedesktop.ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
     QStringLiteral("org.gnome.ScreenSaver")},
};

const QString kMutterIdleService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kMutterIdlePath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");

// The portal settings that change how the application should look. An empty key stands for
// every key of the group.
struct AppearanceSetting {
    QString group;
    QString key;
};
const AppearanceSetting kAppearanceSettings[] = {
    // color-scheme, accent-color, contrast, and whatever the group gains later.
    {QStringLiteral("org.freedesktop.appearance"), QString()},
    {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme")},
    {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme")},
    {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("accent-color")},
};

// Stops at the first entry that matches: ("org.freedesktop.appearance", "color-scheme") matches
// the first entry through its empty key, while ("org.gnome.desktop.interface", "font-name")
// matches none.
bool isAppearanceSetting(const QString& group, const QString& key) {
    for (const AppearanceSetting& setting : kAppearanceSettings) {
        if (setting.group == group && (setting.key.isEmpty() || setting.key == key))
            return true;
    }
    return false;
}

// An error reply, or a reply without arguments, counts as no answer, so callers may take
// constFirst() once this holds.
bool isReply(const QDBusMessage& message) {
    return message.type() == QDBusMessage::ReplyMessage && !message.arguments().isEmpty();
}

// The value of a Properties.Get reply.
std::optional<QVariant> propertyValue(const QDBusMessage& reply) {
    // Properties.Get answers with a variant ("v"), which QtDBus hands over as a QDBusVariant; any
    // other argument type means no value.
    if (!isReply(reply))
        return std::nullopt;
    const QVariant argument = reply.arguments().constFirst();
    if (argument.metaType() != QMetaType::fromType<QDBusVariant>())
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(argument).variant();
}

// Only a real bool counts: an integer 1 or the string "true" gives no value rather than being
// converted.
std::optional<bool> booleanValue(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

// Reads the object path ("o") that GetSessionByPID, GetSession and GetUser answer with.
std::optional<QString> objectPathValue(const QDBusMessage& reply) {
    if (!isReply(reply))
        return std::nullopt;
    const QVariant argument = reply.arguments().constFirst();
    if (argument.metaType() != QMetaType::fromType<QDBusObjectPath>())
        return std::nullopt;
    return qvariant_cast<QDBusObjectPath>(argument).path();
}

// A non-negative integer of any D-Bus integer type.
std::optional<std::uint64_t> unsignedValue(const QVariant& value) {
    // A negative signed value gives no value instead of wrapping round: Int -1 gives nullopt, Int
    // 5000 gives 5000. Types not listed, doubles among them, also give nullopt.
    switch (value.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        if (value.toLongLong() < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(value.toLongLong());
    default:
        return std::nullopt;
    }
}

// largest is the biggest count that can be multiplied by 1000 without overflowing, so anything
// above it gives the maximum instead: 90 seconds gives 90000, and a huge value gives the uint64
// maximum.
std::uint64_t saturatingThousandfold(std::uint64_t seconds) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max() / 1000;
    return seconds > largest ? std::numeric_limits<std::uint64_t>::max() : seconds * 1000;
}

// Truncates, so 1999 ms is 1 second. The quotient is at most the uint64 maximum divided by 1000,
// which always fits in int64.
std::int64_t wholeSeconds(std::uint64_t milliseconds) {
    return static_cast<std::int64_t>(milliseconds / 1000);
}

// Always addressed to logind; only logind's objects are read through it.
QDBusMessage propertyGet(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, path, kPropertiesInterface, "Get");
    call << interface << name;
    return call;
}

} // namespace

// ---- IdleResult ----

IdleResult IdleResult::fromSeconds(std::int64_t seconds, IdleSource source) {
    // fromSeconds sets only the seconds and the source and failure only the message; every other
    // field keeps its default.
    IdleResult result;
    result._seconds = seconds;
    result._source = source;
    return result;
}

IdleResult IdleResult::failure(std::string message) {
    IdleResult result;
    result._error = std::move(message);
    return result;
}

// ---- ActivityMonitorContext ----

ActivityMonitorContext ActivityMonitorContext::current() {
    // The platform name is taken only under a QGuiApplication; under a plain QCoreApplication it
    // stays empty, and the constructor's "xcb" test can never choose X11.
    return ActivityMonitorContext{
        qobject_cast<QGuiApplication*>(QCoreApplication::instance())
            ? QGuiApplication::platformName()
            : QString(),
        QProcessEnvironment::systemEnvironment(),
        QDBusConnection::systemBus(),
        QDBusConnection::sessionBus(),
    };
}

// ---- LinuxActivityMonitor ----

LinuxActivityMonitor::LinuxActivityMonitor(QObject* parent)
    : LinuxActivityMonitor(ActivityMonitorContext::current(), parent) {}

// Picks the idle backend, makes its clock, subscribes to the bus signals and service owner
// changes, and only then sends the first questions.
LinuxActivityMonitor::LinuxActivityMonitor(ActivityMonitorContext context, QObject* parent)
    : QObject(parent), _context(std::move(context)) {
    const QProcessEnvironment& env = _context.environment;
    // A Wayland session keeps to the compositor's services even when Qt or the session offer
    // an X display: Xwayland sees only the input that goes to X clients, so its idle counter
    // keeps growing while the user works in Wayland windows.
    const QString sessionType = env.value("XDG_SESSION_TYPE").toLower();
    // The session type decides; without one, a Wayland display before an X display.
    const bool wayland = sessionType == "wayland" ||
                         (sessionType != "x11" && !env.value("WAYLAND_DISPLAY").isEmpty());
    // Examples: XDG_SESSION_TYPE=wayland with DISPLAY set picks the compositor; no session type
    // with WAYLAND_DISPLAY=wayland-0 also does; XDG_SESSION_TYPE=x11 picks X11 even with
    // WAYLAND_DISPLAY set. With none of these and a platform other than "xcb", neither branch runs
    // and the backend keeps the value it was initialized with.
    if (wayland)
        _idleBackend = IdleBackend::compositor;
    else if (sessionType == "x11" || !env.value("DISPLAY").isEmpty() ||
             _context.platformName == "xcb")
        _idleBackend = IdleBackend::x11;
    // Only the chosen backend's clock is made; idleSeconds() dereferences _x11 or _wayland by
    // switching on the same enum, so the two always have to agree.
    if (_idleBackend == IdleBackend::x11) {
        _x11 = std::make_unique<X11IdleClock>(env.value("DISPLAY").toLocal8Bit(),
                                              _context.idleNotificationTimeout,
                                              _context.x11IdleAlarms);
        connect(_x11.get(), &X11IdleClock::idleChanged, this, &LinuxActivityMonitor::idleChanged);
    }
    if (_idleBackend == IdleBackend::compositor) {
        _wayland = std::make_unique<WaylandIdleClock>(env.value("WAYLAND_DISPLAY").toLocal8Bit(),
                                                      env.value("XDG_RUNTIME_DIR").toLocal8Bit(),
                                                      _context.idleNotificationTimeout);
        connect(_wayland.get(), &WaylandIdleClock::idleChanged, this,
                &LinuxActivityMonitor::idleChanged);
        // Without the compositor's notifications the desktop's services are asked at once,
        // so that the first reads after that already have an answer.
        connect(_wayland.get(), &WaylandIdleClock::statusChanged, this, [this] {
            if (_wayland->status() == WaylandIdleClock::Status::unavailable)
                askServicesForIdle();
        });
        // The connection is made only after the clock exists, so a clock that is already
        // unavailable when made is caught here rather than by the signal.
        if (_wayland->status() == WaylandIdleClock::Status::unavailable)
            askServicesForIdle();
    }

    // A single-shot timer with no interval: any number of start() calls before the event loop next
    // runs yields one timeout, hence one appearanceChanged.
    _qtAppearanceTimer.setSingleShot(true);
    _qtAppearanceTimer.setInterval(0);
    connect(&_qtAppearanceTimer, &QTimer::timeout, this, &LinuxActivityMonitor::appearanceChanged);
    // Without an application object no Qt theme or palette events are watched; the portal signal
    // still reports appearance changes.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);

    QDBusConnection& system = _context.systemBus;
    QDBusConnection& session = _context.sessionBus;
    // QtDBus finds a slot's parameter types by name, which only works once they are
    // registered.
    qRegisterMetaType<QDBusVariant>();

    // Signals on fixed paths are subscribed once; the bus delivers them from whoever owns
    // the name at the time. Subscriptions go out before the first questions, so no change
    // falls between an answer and its signal.
    system.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this,
                   SLOT(onPrepareForSleep(bool)));
    // Each screen saver has a slot of its own, so the signal can bump that service's serial and
    // overrule any GetActive reply still on its way.
    session.connect(kScreenSavers[0].service, kScreenSavers[0].path, kScreenSavers[0].interface,
                    "ActiveChanged", this, SLOT(onFreedesktopScreenSaverActiveChanged(bool)));
    session.connect(kScreenSavers[1].service, kScreenSavers[1].path, kScreenSavers[1].interface,
                    "ActiveChanged", this, SLOT(onGnomeScreenSaverActiveChanged(bool)));
    session.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
                    SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));

    // Services may start after us (the screen saver late in the login) or restart.
    auto* systemWatcher = new QDBusServiceWatcher(kLogindService, system,
                                                  QDBusServiceWatcher::WatchForOwnerChange, this);
    // A restart shows as both owners non-empty, for example ":1.5" to ":1.9": the old state is
    // forgotten first, which invalidates every pending reply, then logind is asked again.
    connect(systemWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                if (!oldOwner.isEmpty())
                    forgetLogind();
                if (!newOwner.isEmpty())
                    trackLogind();
            });
    auto* sessionWatcher = new QDBusServiceWatcher(this);
    sessionWatcher->setConnection(session);
    sessionWatcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    sessionWatcher->setWatchedServices({kScreenSavers[0].service, kScreenSavers[1].service});
    connect(sessionWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& service, const QString& oldOwner, const QString& newOwner) {
                // The watcher follows only the two screen saver names, so any name other than
                // index 0's is index 1.
                const int index = service == kScreenSavers[0].service ? 0 : 1;
                if (!oldOwner.isEmpty())
                    forgetScreenSaver(index);
                if (!newOwner.isEmpty())
                    trackScreenSaver(index);
            });

    // Runs after every subscription above, so a change arriving after these answers is still seen
    // through its signal.
    trackLogind();
    trackScreenSaver(0);
    trackScreenSaver(1);
}

LinuxActivityMonitor::~LinuxActivityMonitor() = default;

// ---- idle time ----

IdleResult LinuxActivityMonitor::idleSeconds() {
    // Only the chosen backend is consulted; the service fallback is reached only through the
    // compositor's case.
    switch (_idleBackend) {
    case IdleBackend::x11:
        // No reading from the X server means failure; the source tells which X method produced the
        // reading.
        if (const auto milliseconds = _x11->idleMilliseconds())
            return IdleResult::fromSeconds(wholeSeconds(*milliseconds),
                                           _x11->method() == X11IdleClock::Method::syncAlarms
                                               ? IdleSource::x11SyncAlarm
                                               : IdleSource::x11ScreenSaver);
        return IdleResult::failure("The X server did not provide the user's idle time.");
    case IdleBackend::compositor:
        return compositorIdle();
    case IdleBackend::none:
        break;
    }
    return IdleResult::failure(unavailableMessage());
}

IdleResult LinuxActivityMonitor::compositorIdle() {
    // The status is read after reconnectIfLost(), so whatever that call changes is already
    // reflected in the switch below.
    _wayland->reconnectIfLost();
    switch (_wayland->status()) {
    case WaylandIdleClock::Status::ready:
        return IdleResult::fromSeconds(
            wholeSeconds(static_cast<std::uint64_t>(_wayland->idleTime().count())),
            _wayland->protocol() == WaylandIdleClock::Protocol::extIdleNotify
                ? IdleSource::extIdleNotify
                : IdleSource::kdeIdle);
    // A reading of 0 with no source, rather than a failure, keeps reads during start-up from being
    // reported as errors.
    case WaylandIdleClock::Status::listing:
        // The compositor's globals are on their way (the first moments after start-up).
        return IdleResult::fromSeconds(0, IdleSource::none);
    case WaylandIdleClock::Status::unavailable:
        break;
    }
    return serviceIdle();
}

IdleResult LinuxActivityMonitor::serviceIdle() {
    // Each read sends a new question unless one is already in flight and returns the previous
    // answer, so a reading always lags by one question; before the first answer it is 0 with no
    // source.
    askServicesForIdle();
    switch (_serviceIdle.state) {
    case ServiceIdle::State::unknown:
        return IdleResult::fromSeconds(0, IdleSource::none);
    case ServiceIdle::State::failed:
        return IdleResult::failure(unavailableMessage());
    case ServiceIdle::State::answered:
        break;
    }
    // The answer was true when it came; the user, idle then, is idle for that much longer
    // unless they came back since, which the next answer tells.
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - _serviceIdle.answeredAt);
    return IdleResult::fromSeconds(
        wholeSeconds(std::max(_serviceIdle.milliseconds,
                              _serviceIdle.milliseconds + static_cast<std::uint64_t>(age.count()))),
        _serviceIdle.source);
}

// _serviceIdleAsked keeps at most one question out at a time; both the answering path and the
// failing path clear it, so the next read asks again. Mutter is tried first and the freedesktop
// screen saver only after Mutter gives no usable answer.
void LinuxActivityMonitor::askServicesForIdle() {
    if (_serviceIdleAsked)
        return;
    _serviceIdleAsked = true;
    QDBusConnection& bus = _context.sessionBus;
    const auto answer = [this](std::uint64_t milliseconds, IdleSource source) {
        _serviceIdleAsked = false;
        _serviceIdle = ServiceIdle{ServiceIdle::State::answered, milliseconds, source,
                                   std::chrono::steady_clock::now()};
    };
    // GNOME Shell: milliseconds as a 64-bit integer.
    callAsync(
        bus,
        QDBusMessage::createMethodCall(kMutterIdleService, kMutterIdlePath, kMutterIdleService,
                                       "GetIdletime"),
        [this, answer](const QDBusMessage& mutter) {
            // Any unsigned-compatible integer type is taken, although Mutter's answer is 64-bit.
            if (isReply(mutter)) {
                if (const auto milliseconds = unsignedValue(mutter.arguments().constFirst())) {
                    answer(*milliseconds, IdleSource::mutterIdleMonitor);
                    return;
                }
            }
            // The freedesktop screen saver interface says seconds, and most services that
            // implement GetSessionIdleTime answer in seconds; KDE's answers in milliseconds.
            // GNOME's refuses the call and is served by Mutter above.
            callAsync(_context.sessionBus,
                      QDBusMessage::createMethodCall(kScreenSavers[0].service,
                                                     kScreenSavers[0].path,
                                                     kScreenSavers[0].interface,
                                                     "GetSessionIdleTime"),
                      [this, answer](const QDBusMessage& screenSaver) {
                          if (isReply(screenSaver)) {
                              if (const auto value =
                                      unsignedValue(screenSaver.arguments().constFirst())) {
                                  // XDG_CURRENT_DESKTOP is a colon-separated list: "KDE" or
                                  // "foo:KDE" takes the value as milliseconds, while "XFCE" with
                                  // an answer of 42 gives 42000 ms.
                                  const bool milliseconds =
                                      _context.environment.value("XDG_CURRENT_DESKTOP")
                                          .split(':')
                                          .contains("KDE", Qt::CaseInsensitive);
                                  answer(milliseconds ? *value : saturatingThousandfold(*value),
                                         IdleSource::freedesktopScreenSaver);
                                  return;
                              }
                          }
                          // Both services failed: the state becomes failed, which serviceIdle()
                          // reports with unavailableMessage(), and the cleared flag lets the next
                          // read try again.
                          _serviceIdleAsked = false;
                          _serviceIdle = ServiceIdle{ServiceIdle::State::failed, 0,
                                                     IdleSource::none, {}};
                      });
        });
}

// Names the first entry of XDG_CURRENT_DESKTOP: "ubuntu:GNOME" gives "ubuntu did not provide the
// user's idle time."; with the variable empty or unset, "The desktop" stands in.
std::string LinuxActivityMonitor::unavailableMessage() const {
    const QString desktop =
        _context.environment.value("XDG_CURRENT_DESKTOP").section(':', 0, 0).trimmed();
    return (desktop.isEmpty() ? QStringLiteral("The desktop") : desktop).toStdString() +
           " did not provide the user's idle time.";
}

// ---- asynchronous questions ----

void LinuxActivityMonitor::callAsync(QDBusConnection& bus, const QDBusMessage& call,
                                     std::function<void(const QDBusMessage&)> onReply) {
    // A bus that is not connected makes no pending call at all (nothing would ever be
    // answered): the error comes, as every answer does, after this call returns.
    if (!bus.isConnected()) {
        // Delivered through a zero timer with this object as its context, so the callback runs
        // only if the monitor still exists and never before callAsync() returns.
        QTimer::singleShot(0, this, [call, onReply = std::move(onReply)] {
            onReply(call.createErrorReply(QDBusError::Disconnected,
                                          QStringLiteral("Not connected to a bus.")));
        });
        return;
    }
    // Parented to this monitor; with the 500 ms timeout, a silent service yields an error reply
    // instead of a call that never finishes.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, onReply = std::move(onReply)] {
                // deleteLater() lets the watcher live until control returns to the event loop, so
                // reply() on the next line still reads a live object.
                watcher->deleteLater();
                onReply(watcher->reply());
            });
}

// ---- logind ----

void LinuxActivityMonitor::trackLogind() {
    // Captured by every reply of this round, so answers from a logind owner that has since gone
    // are dropped.
    const std::uint64_t generation = _logindGeneration;
    QDBusConnection& bus = _context.systemBus;

    // A PrepareForSleep signal bumps _sleepSerial: if the question leaves as serial 3, the signal
    // sets true as serial 4, and the older reply then says false, that reply is ignored.
    const std::uint64_t sleepRead = ++_sleepSerial;
    callAsync(bus, propertyGet(kLogindPath, kLogindManager, "PreparingForSleep"),
              [this, generation, sleepRead](const QDBusMessage& reply) {
                  if (generation != _logindGeneration || sleepRead != _sleepSerial)
                      return;
                  if (const auto value = propertyValue(reply))
                      if (const auto preparing = booleanValue(*value))
                          update([&](SessionState& s) { s.preparingForSleep = *preparing; });
              });

    // Our own process first; a process started outside the session's scope (a user service,
    // say) falls back to $XDG_SESSION_ID and then to the user's graphical session.
    QDBusMessage byPid = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                        "GetSessionByPID");
    // D-Bus takes the process id as an unsigned 32-bit integer ("u").
    byPid << static_cast<uint>(::getpid());
    callAsync(bus, byPid, [this, generation](const QDBusMessage& reply) {
        if (generation != _logindGeneration)
            return;
        if (const auto path = objectPathValue(reply))
            followLogindSession(*path, generation);
        else
            askSessionByEnvironment(generation);
    });
}

// Second fallback: the session named by $XDG_SESSION_ID, then the user's display session if there
// is no such name or logind does not know it.
void LinuxActivityMonitor::askSessionByEnvironment(std::uint64_t generation) {
    const QString id = _context.environment.value("XDG_SESSION_ID");
    if (id.isEmpty()) {
        askUserDisplaySession(generation);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, "GetSession");
    call << id;
    callAsync(_context.systemBus, call, [this, generation](const QDBusMessage& reply) {
        if (generation != _logindGeneration)
            return;
        if (const auto path = objectPathValue(reply))
            followLogindSession(*path, generation);
        else
            askUserDisplaySession(generation);
    });
}

// Last fallback: with no user object no session is followed, and the lock state then stays as it
// was.
void LinuxActivityMonitor::askUserDisplaySession(std::uint64_t generation) {
    QDBusMessage getUser =
        QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, "GetUser");
    getUser << static_cast<uint>(::getuid());
    callAsync(_context.systemBus, getUser, [this, generation](const QDBusMessage& reply) {
        if (generation != _logindGeneration)
            return;
        const auto userPath = objectPathValue(reply);
        if (!userPath)
            return;
        // The user's "Display" session: (so) session id and object path.
        callAsync(_context.systemBus, propertyGet(*userPath, kLogindUser, "Display"),
                  [this, generation](const QDBusMessage& displayReply) {
                      if (generation != _logindGeneration)
                          return;
                      const auto value = propertyValue(displayReply);
                      // Display is a struct, which QtDBus leaves as a QDBusArgument inside the
                      // variant; the signature is checked before the fields are read out.
                      if (!value || value->metaType() != QMetaType::fromType<QDBusArgument>())
                          return;
                      const QDBusArgument argument = qvariant_cast<QDBusArgument>(*value);
                      if (argument.currentSignature() != "(so)")
                          return;
                      QString id;
                      QDBusObjectPath path;
                      argument.beginStructure();
                      argument >> id >> path;
                      argument.endStructure();
                      // "/" means the user has no graphical session.
                      if (!id.isEmpty() && path.path() != "/")
                          followLogindSession(path.path(), generation);
                  });
    });
}

// A path already followed is left alone, so several replies naming the same session subscribe only
// once.
void LinuxActivityMonitor::followLogindSession(const QString& path, std::uint64_t generation) {
    if (generation != _logindGeneration || path == _state.logindSessionPath)
        return;
    // The old session's subscriptions go first, so at most one session's signals reach the slots.
    unfollowLogindSession();
    QDBusConnection& bus = _context.systemBus;
    bus.connect(kLogindService, path, kPropertiesInterface, "PropertiesChanged", this,
                SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    // Lock and Unlock ask the screen locker to act; LockedHint follows once it has. Either
    // signal only makes us read the hint again.
    bus.connect(kLogindService, path, kLogindSession, "Lock", this, SLOT(onSessionLockSignal()));
    bus.connect(kLogindService, path, kLogindSession, "Unlock", this, SLOT(onSessionLockSignal()));
    // Setting only the path emits nothing, because update() compares the lock, sleep and screen
    // saver fields alone. The path must be set first, since readLockedHint() reads it from _state.
    update([&](SessionState& s) { s.logindSessionPath = path; });
    readLockedHint();
}

// Drops the subscriptions but leaves the path in _state; forgetLogind() clears it, and
// followLogindSession() overwrites it.
void LinuxActivityMonitor::unfollowLogindSession() {
    const QString path = _state.logindSessionPath;
    if (path.isEmpty())
        return;
    QDBusConnection& bus = _context.systemBus;
    bus.disconnect(kLogindService, path, kPropertiesInterface, "PropertiesChanged", this,
                   SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    bus.disconnect(kLogindService, path, kLogindSession, "Lock", this, SLOT(onSessionLockSignal()));
    bus.disconnect(kLogindService, path, kLogindSession, "Unlock", this,
                   SLOT(onSessionLockSignal()));
}

void LinuxActivityMonitor::readLockedHint() {
    const QString path = _state.logindSessionPath;
    if (path.isEmpty())
        return;
    // Each read bumps the serial, and so does a PropertiesChanged that carries the hint, so only
    // the newest source of the value is applied.
    const std::uint64_t read = ++_lockedSerial;
    callAsync(_context.systemBus, propertyGet(path, kLogindSession, kLockedHint),
              [this, read](const QDBusMessage& reply) {
                  if (read != _lockedSerial)
                      return;
                  if (const auto value = propertyValue(reply))
                      if (const auto locked = booleanValue(*value))
                          update([&](SessionState& s) { s.locked = *locked; });
              });
}

// Bumping all three counters drops every reply still in flight; the state then reads as unlocked
// and not preparing for sleep, which may emit sessionStateChanged.
void LinuxActivityMonitor::forgetLogind() {
    ++_logindGeneration;
    ++_lockedSerial;
    ++_sleepSerial;
    unfollowLogindSession();
    update([](SessionState& s) {
        s.logindSessionPath.clear();
        s.locked = false;
        s.preparingForSleep = false;
    });
}

void LinuxActivityMonitor::onSessionPropertiesChanged(const QString& interface,
                                                      const QVariantMap& changed,
                                                      const QStringList& invalidated) {
    // The session object's PropertiesChanged also covers its other interfaces, whose changes are
    // ignored.
    if (interface != kLogindSession)
        return;
    const auto it = changed.constFind(kLockedHint);
    // A value that comes with the signal is used at once; a hint that is only invalidated is read
    // again. A value that is not a bool is ignored.
    if (it != changed.constEnd()) {
        if (const auto locked = booleanValue(*it)) {
            ++_lockedSerial;
            update([&](SessionState& s) { s.locked = *locked; });
        }
    } else if (invalidated.contains(kLockedHint)) {
        readLockedHint();
    }
}

void LinuxActivityMonitor::onSessionLockSignal() {
    readLockedHint();
}

// logind sends true before the system sleeps and false after it resumes; the serial drops any
// PreparingForSleep reply still in flight.
void LinuxActivityMonitor::onPrepareForSleep(bool start) {
    ++_sleepSerial;
    update([&](SessionState& s) { s.preparingForSleep = start; });
}

// ---- screen savers ----

void LinuxActivityMonitor::trackScreenSaver(int index) {
    // Accepts only index 0 or 1, matching the two entries of kScreenSavers.
    const ScreenSaverService& service = kScreenSavers[index];
    const std::uint64_t read = ++_screenSaverSerial[index];
    callAsync(_context.sessionBus,
              QDBusMessage::createMethodCall(service.service, service.path, service.interface,
                                             "GetActive"),
              [this, index, read](const QDBusMessage& reply) {
                  // A stale or error reply leaves the slot as it was; an absent service is handled
                  // through forgetScreenSaver().
                  if (read != _screenSaverSerial[index] || !isReply(reply))
                      return;
                  if (const auto active = booleanValue(reply.arguments().constFirst()))
                      setScreenSaverActive(index, *active);
              });
}

// A service that went away counts as inactive, and its pending GetActive reply is dropped.
void LinuxActivityMonitor::forgetScreenSaver(int index) {
    ++_screenSaverSerial[index];
    setScreenSaverActive(index, false);
}

// The session's flag is the two slots combined: freedesktop true and GNOME false gives true; when
// freedesktop then turns false, it becomes false and the change is emitted.
void LinuxActivityMonitor::setScreenSaverActive(int index, bool active) {
    _screenSaverActive[index] = active;
    update([this](SessionState& s) {
        s.screenSaverActive = _screenSaverActive[0] || _screenSaverActive[1];
    });
}

void LinuxActivityMonitor::onFreedesktopScreenSaverActiveChanged(bool active) {
    ++_screenSaverSerial[0];
    setScreenSaverActive(0, active);
}

void LinuxActivityMonitor::onGnomeScreenSaverActiveChanged(bool active) {
    ++_screenSaverSerial[1];
    setScreenSaverActive(1, active);
}

// ---- state ----

void LinuxActivityMonitor::update(const std::function<void(SessionState&)>& change) {
    // The state is copied before the change, so the comparison sees what the caller altered; only
    // the three watched fields decide whether the signal goes out.
    const SessionState before = _state;
    change(_state);
    if (before.locked != _state.locked || before.preparingForSleep != _state.preparingForSleep ||
        before.screenSaverActive != _state.screenSaverActive)
        emit sessionStateChanged();
}

// ---- appearance ----

void LinuxActivityMonitor::onPortalSettingChanged(const QString& group, const QString& key,
                                                  const QDBusVariant&) {
    // The new value itself is not passed on; listeners read the current appearance again.
    if (isAppearanceSetting(group, key))
        emit appearanceChanged();
}

// Always returns the base class's result, so no event is swallowed here.
bool LinuxActivityMonitor::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees the events of every object. Qt 6.4 sends a theme
    // change to each window rather than to the application, and a new theme usually brings
    // a palette change as well: the timer makes one report of them all.
    const bool application = watched == QCoreApplication::instance();
    switch (event->type()) {
    case QEvent::ThemeChange:
        // A theme change counts whether it reaches the application or a window; palette and style
        // changes count only when the application object itself receives them, so copies of those
        // events sent to individual objects do not restart the timer.
        if (application || watched->isWindowType())
            _qtAppearanceTimer.start();
        break;
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
        if (application)
            _qtAppearanceTimer.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumivo::host
