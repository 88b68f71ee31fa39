#pragma once

// The Linux host's view of the user's presence: idle time from the display server, the
// session's lock and sleep state from logind and the screen saver services, and the
// desktop's appearance changes. It answers "getActivityState" and drives the
// "activityChanged" and "appearanceChanged" pushes on the activity channel.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDBusMessage;

namespace lumivo::host {

class WaylandIdleClock;
class X11IdleClock;

// Which service measured an idle time.
enum class IdleSource {
    none,
    x11SyncAlarm,           // the X server's SYNC extension: alarms on its IDLETIME counter
    x11ScreenSaver,         // the X server's MIT-SCREEN-SAVER extension
    extIdleNotify,          // the compositor's ext-idle-notify-v1 notifications
    kdeIdle,                // the compositor's org_kde_kwin_idle notifications (sway 1.7, KDE)
    mutterIdleMonitor,      // GNOME Shell: org.gnome.Mutter.IdleMonitor
    freedesktopScreenSaver, // org.freedesktop.ScreenSaver.GetSessionIdleTime (KDE and others)
};

// Whole seconds since the last keyboard or mouse input in this session, or why the desktop
// could not tell.
class IdleResult {
public:
    static IdleResult fromSeconds(std::int64_t seconds, IdleSource source);
    static IdleResult failure(std::string message);

    bool ok() const { return _seconds.has_value(); }
    // Only when ok().
    std::int64_t seconds() const { return _seconds.value(); }
    IdleSource source() const { return _source; }
    // Only when !ok(): one sentence for the user, e.g. "GNOME did not provide the user's idle
    // time.".
    const std::string& errorMessage() const { return _error; }

private:
    std::optional<std::int64_t> _seconds;
    IdleSource _source = IdleSource::none;
    std::string _error;
};

// What the monitor reads from its process. current() is the real one; tests build their own
// to stand in another desktop or other buses.
struct ActivityMonitorContext {
    // QGuiApplication::platformName(); empty without a GUI application.
    QString platformName;
    QProcessEnvironment environment;
    // logind lives here. QDBusConnection::systemBus() honours $DBUS_SYSTEM_BUS_ADDRESS.
    QDBusConnection systemBus;
    // The screen saver services, the compositor's idle monitor and the desktop portal.
    QDBusConnection sessionBus;
    // The idle time the compositor is asked to notify on Wayland, and the X server's idle
    // alarms watch on X11: the smallest idle time the application module acts upon (its
    // "Paused while you are away" hold at 60 s). Below it both read idle 0 (see
    // idleSeconds()).
    std::chrono::milliseconds idleNotificationTimeout = std::chrono::seconds(60);
    // X11: false keeps to the screen-saver extension's query even where the server has the
    // SYNC extension's idle counter (the path of servers without it).
    bool x11IdleAlarms = true;

    static ActivityMonitorContext current();
};

// The session's state as last reported by its services; every service that is missing
// counts as "active".
struct SessionState {
    bool locked = false;            // logind: LockedHint of this session
    bool preparingForSleep = false; // logind: between PrepareForSleep(true) and (false)
    bool screenSaverActive = false; // org.freedesktop.ScreenSaver or org.gnome.ScreenSaver
    QString logindSessionPath;      // this session's logind object, once found

    bool active() const { return !locked && !preparingForSleep && !screenSaverActive; }
};

class LinuxActivityMonitor : public QObject {
    Q_OBJECT

public:
    explicit LinuxActivityMonitor(QObject* parent = nullptr);
    explicit LinuxActivityMonitor(ActivityMonitorContext context, QObject* parent = nullptr);
    ~LinuxActivityMonitor() override;

    // The user's idle time; never waits for a desktop service.
    // - X11 with the SYNC extension's IDLETIME counter: 0 until the server's alarm says the
    //   idle time passed the context's idleNotificationTimeout, from then on the time since
    //   the last input, exact to the alarm's arrival; 0 again once the input alarm says the
    //   user is back. No request goes to the server (X11IdleClock).
    // - X11 without it: a round trip on the monitor's own Xlib connection (MIT-SCREEN-SAVER),
    //   never cached.
    // - Wayland, where the compositor offers idle notifications (ext-idle-notify-v1, else
    //   org_kde_kwin_idle): 0 until the compositor says the seat has been idle for the
    //   context's idleNotificationTimeout, from then on the time since the last input,
    //   exact to the event's arrival; 0 again once it says the user is back. The source
    //   counts as present (0 s) while the compositor's globals are still coming in.
    // - Wayland without them: GNOME's idle monitor, else the freedesktop screen saver,
    //   asked asynchronously; the last answer is used, aged by the time since it came
    //   (this call starts the next question). 0 s until the first answer.
    IdleResult idleSeconds();

    // False only while this session is known to be locked, the machine is about to sleep or
    // a screen saver is running. Cached: kept current by the services' signals.
    bool sessionActive() const { return _state.active(); }
    const SessionState& sessionState() const { return _state; }

signals:
    // The session was locked or unlocked, is going to sleep or woke up, or a screen saver
    // started or stopped: sessionActive() may answer differently.
    void sessionStateChanged();
    // The colour scheme, accent colour, contrast or theme changed: once for every portal
    // setting that changes the look, once for each burst of Qt's own theme, palette and
    // style events.
    void appearanceChanged();
    // The compositor or the X server's idle alarms said the user became idle or came back:
    // idleSeconds() answers differently from now on.
    void idleChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onSessionLockSignal();
    void onPrepareForSleep(bool start);
    void onFreedesktopScreenSaverActiveChanged(bool active);
    void onGnomeScreenSaverActiveChanged(bool active);
    void onPortalSettingChanged(const QString& group, const QString& key,
                                const QDBusVariant& value);

private:
    enum class IdleBackend { none, x11, compositor };

    IdleResult compositorIdle();
    IdleResult serviceIdle();
    void askServicesForIdle();
    std::string unavailableMessage() const;

    // Sends a call that must not hold up the event loop; `onReply` runs with the answer (or
    // the error) unless the monitor is gone by then.
    void callAsync(QDBusConnection& bus, const QDBusMessage& call,
                   std::function<void(const QDBusMessage&)> onReply);

    void trackLogind();
    void forgetLogind();
    void askSessionByEnvironment(std::uint64_t generation);
    void askUserDisplaySession(std::uint64_t generation);
    void followLogindSession(const QString& path, std::uint64_t generation);
    void unfollowLogindSession();
    void readLockedHint();

    void trackScreenSaver(int index);
    void forgetScreenSaver(int index);
    void setScreenSaverActive(int index, bool active);

    // Applies a change to the state and reports it when the answer of sessionActive() may
    // differ.
    void update(const std::function<void(SessionState&)>& change);

    ActivityMonitorContext _context;
    IdleBackend _idleBackend = IdleBackend::none;
    std::unique_ptr<X11IdleClock> _x11;
    std::unique_ptr<WaylandIdleClock> _wayland;

    // The last answer of the desktop's idle services on Wayland (GNOME's idle monitor, the
    // freedesktop screen saver), when the compositor offers no idle notifications.
    struct ServiceIdle {
        enum class State { unknown, answered, failed };
        State state = State::unknown;
        std::uint64_t milliseconds = 0;
        IdleSource source = IdleSource::none;
        std::chrono::steady_clock::time_point answeredAt;
    };
    ServiceIdle _serviceIdle;
    bool _serviceIdleAsked = false; // a question is out

    SessionState _state;
    // Each screen saver service's own answer: org.freedesktop.ScreenSaver, org.gnome.ScreenSaver.
    bool _screenSaverActive[2] = {false, false};
    // Bumped when logind goes away, so that its old owner's answers on the way to finding
    // our session are dropped.
    std::uint64_t _logindGeneration = 0;
    // QtDBus does not keep answers and signals in the order the bus delivered them, so an
    // answer may arrive after a signal that is newer than it. Each value therefore has a
    // serial, bumped by every question, every signal that carries the value and every loss
    // of the service; an answer counts only while the serial is still the one of its
    // question. Dropping such an answer loses nothing: had the service answered after
    // sending the signal, the answer would say what the signal said.
    std::uint64_t _lockedSerial = 0;
    std::uint64_t _sleepSerial = 0;
    std::uint64_t _screenSaverSerial[2] = {0, 0};

    // Collects Qt's theme, palette and style events of one pass of the event loop.
    QTimer _qtAppearanceTimer;
};

} // namespace lumivo::host
