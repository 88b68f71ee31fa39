// Idle time: on X11 from the real (virtual) X server, by its SYNC idle alarms and by the
// screen-saver query, driven with xdotool; on Wayland from
// the desktop's idle services when the compositor offers no idle notifications, which only
// fakes can stand in for here (the compositor's notifications: wayland_idle_test.cpp, under
// a real sway).

#include "desktop_fakes.h"
#include "linux/runner/activity/linux_activity_monitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace lumivo::host {
namespace {

using testing::FakeService;

// Runs xdotool on the test's display; true when it succeeded.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start("xdotool", arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Runs the event loop for `ms` milliseconds (the idle alarms arrive through it).
void runEvents(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the event loop until `done` or `ms` milliseconds; answers `done()`.
template <typename Done>
bool runEventsUntil(Done done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

ActivityMonitorContext x11Context(const QString& display, bool alarms,
                                  std::chrono::milliseconds threshold) {
    ActivityMonitorContext context = ActivityMonitorContext::current();
    context.environment.insert("DISPLAY", display);
    context.x11IdleAlarms = alarms;
    context.idleNotificationTimeout = threshold;
    return context;
}

// The two ways an X server gives the idle time. The alarms read 0 below their threshold,
// so the rows that watch the count grow use a short one.
struct X11Method {
    const char* name;
    bool alarms;
    IdleSource source;
};
const X11Method kSyncAlarms{"SYNC idle alarms", true, IdleSource::x11SyncAlarm};
const X11Method kScreenSaverQuery{"screen-saver query", false, IdleSource::x11ScreenSaver};

std::int64_t idleOrFail(LinuxActivityMonitor& monitor, IdleSource source) {
    const IdleResult idle = monitor.idleSeconds();
    EXPECT_TRUE(idle.ok()) << idle.errorMessage();
    EXPECT_EQ(idle.source(), source);
    return idle.ok() ? idle.seconds() : -1;
}

TEST(X11IdleTime, GrowsWithoutInputAndRestartsWithEachKindOfInput) {
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "run under tests/support/desktop_session.sh";
    struct Input {
        const char* name;
        QStringList command;
    };
    const std::vector<Input> inputs = {
        {"pointer", {"mousemove", "--sync", "311", "207"}},
        {"keyboard", {"key", "shift"}},
        {"pointer again", {"mousemove", "--sync", "17", "29"}},
    };
    for (const X11Method& method : {kSyncAlarms, kScreenSaverQuery}) {
        SCOPED_TRACE(method.name);
        LinuxActivityMonitor monitor(
            x11Context(qEnvironmentVariable("DISPLAY"), method.alarms, std::chrono::seconds(2)));
        for (const Input& input : inputs) {
            SCOPED_TRACE(input.name);
            QElapsedTimer sinceInput;
            sinceInput.start();
            ASSERT_TRUE(xdotool(input.command));
            // The alarms' word of the input comes through the event loop.
            EXPECT_TRUE(runEventsUntil(
                [&] {
                    const IdleResult idle = monitor.idleSeconds();
                    return idle.ok() && idle.seconds() <= 1;
                },
                2000))
                << "input did not restart the count";
            EXPECT_LE(idleOrFail(monitor, method.source), 1);

            // Without input the count grows: after 2.2 s it is at least 2 and, counted in
            // whole seconds, never ahead of the time that really passed.
            runEvents(2200);
            const std::int64_t idle = idleOrFail(monitor, method.source);
            const auto elapsedSeconds = sinceInput.elapsed() / 1000;
            EXPECT_GE(idle, 2);
            EXPECT_LE(idle, elapsedSeconds);
        }
    }
}

TEST(X11IdleTime, AlarmsSayWhenTheThresholdPassesAndWhenInputComes) {
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "run under tests/support/desktop_session.sh";
    constexpr int thresholdMs = 1500;
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "101", "102"}));
    QElapsedTimer sinceInput;
    sinceInput.start();
    LinuxActivityMonitor monitor(x11Context(qEnvironmentVariable("DISPLAY"), true,
                                            std::chrono::milliseconds(thresholdMs)));
    QSignalSpy changes(&monitor, &LinuxActivityMonitor::idleChanged);

    // Input while the user is active, below the threshold, sends nothing and reads 0.
    runEvents(600);
    // Started before the input, so that it is never behind the server's idle time.
    sinceInput.restart();
    ASSERT_TRUE(xdotool({"key", "shift"}));
    runEvents(600);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(idleOrFail(monitor, IdleSource::x11SyncAlarm), 0);

    // The idle alarm: once, not before the threshold, and from then on the count runs.
    ASSERT_TRUE(runEventsUntil([&] { return changes.count() > 0; }, 10'000))
        << "no idle alarm within 10 s";
    EXPECT_GE(sinceInput.elapsed(), thresholdMs);
    const std::int64_t atAlarm = idleOrFail(monitor, IdleSource::x11SyncAlarm);
    EXPECT_GE(atAlarm, 1);
    EXPECT_LE(atAlarm, sinceInput.elapsed() / 1000);
    runEvents(1200);
    EXPECT_EQ(changes.count(), 1);
    const std::int64_t idle = idleOrFail(monitor, IdleSource::x11SyncAlarm);
    EXPECT_GE(idle, 2);
    EXPECT_LE(idle, sinceInput.elapsed() / 1000);

    // Input: the return, once, and the count reads 0 again.
    for (const QStringList& input :
         {QStringList{"mousemove", "--sync", "400", "300"}, QStringList{"key", "shift"}}) {
        SCOPED_TRACE(input.join(' ').toStdString());
        const qsizetype before = changes.count();
        ASSERT_TRUE(xdotool(input));
        ASSERT_TRUE(runEventsUntil([&] { return changes.count() > before; }, 5000))
            << "no input alarm within 5 s";
        EXPECT_EQ(idleOrFail(monitor, IdleSource::x11SyncAlarm), 0);
        // Idle past the threshold again for the next row.
        ASSERT_TRUE(runEventsUntil([&] { return changes.count() > before + 1; }, 10'000));
        EXPECT_GE(idleOrFail(monitor, IdleSource::x11SyncAlarm), 1);
    }
    EXPECT_EQ(changes.count(), 5);
}

TEST(X11IdleTime, AlarmsSeeAnIdleTimePastTheThresholdAtTheStart) {
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "run under tests/support/desktop_session.sh";
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "55", "66"}));
    runEvents(2200);
    LinuxActivityMonitor monitor(
        x11Context(qEnvironmentVariable("DISPLAY"), true, std::chrono::seconds(1)));
    QSignalSpy changes(&monitor, &LinuxActivityMonitor::idleChanged);
    EXPECT_GE(idleOrFail(monitor, IdleSource::x11SyncAlarm), 2);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "77", "88"}));
    ASSERT_TRUE(runEventsUntil([&] { return changes.count() > 0; }, 5000));
    EXPECT_EQ(idleOrFail(monitor, IdleSource::x11SyncAlarm), 0);
}

// A display number with no X server behind it.
QString unusedDisplay() {
    for (int number = 700; number < 800; ++number) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
    return {};
}

// A second Xvfb, built without the screen saver extension (SYNC cannot be left out); its
// display name or empty.
QString startXvfbWithoutScreenSaver(QProcess& xvfb) {
    xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-extension", "MIT-SCREEN-SAVER"});
    QByteArray number;
    while (!number.endsWith('\n') && xvfb.waitForReadyRead(10000))
        number += xvfb.readAllStandardOutput();
    return number.endsWith('\n') ? ":" + QString::fromLatin1(number.trimmed()) : QString();
}

TEST(X11IdleTime, DisplayWithoutAnIdleCounterIsAnError) {
    QProcess xvfb;
    const QString noScreenSaver = startXvfbWithoutScreenSaver(xvfb);
    ASSERT_FALSE(noScreenSaver.isEmpty()) << "the second Xvfb did not start";
    const QString noServer = unusedDisplay();
    ASSERT_FALSE(noServer.isEmpty());

    struct Case {
        const char* name;
        QString display;
        bool alarms;
        // The source of a working row; none where the display gives no idle time.
        IdleSource source;
    };
    const std::vector<Case> cases = {
        {"no X server", noServer, true, IdleSource::none},
        {"no X server, screen-saver query", noServer, false, IdleSource::none},
        {"no MIT-SCREEN-SAVER extension: SYNC's alarms", noScreenSaver, true,
         IdleSource::x11SyncAlarm},
        {"no MIT-SCREEN-SAVER extension, screen-saver query", noScreenSaver, false,
         IdleSource::none},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LinuxActivityMonitor monitor(x11Context(row.display, row.alarms, std::chrono::seconds(60)));
        // Asked twice: a display that failed once is not mistaken for a working one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const IdleResult idle = monitor.idleSeconds();
            EXPECT_EQ(idle.ok(), row.source != IdleSource::none);
            EXPECT_EQ(idle.source(), row.source);
            if (row.source == IdleSource::none)
                EXPECT_EQ(idle.errorMessage(), "The X server did not provide the user's idle time.");
            else
                EXPECT_EQ(idle.seconds(), 0);
        }
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

TEST(X11IdleTime, AlarmsAnswerWithoutAskingTheServerAndOutliveIt) {
    QProcess xvfb;
    const QString display = startXvfbWithoutScreenSaver(xvfb);
    ASSERT_FALSE(display.isEmpty()) << "the second Xvfb did not start";
    LinuxActivityMonitor monitor(x11Context(display, true, std::chrono::seconds(60)));

    // A stopped server answers nothing: a read that made a round trip would wait for it
    // forever; the alarms' reading does not ask.
    const auto pid = static_cast<pid_t>(xvfb.processId());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::vector<IdleResult> reads;
    for (int i = 0; i < 3; ++i) {
        reads.push_back(monitor.idleSeconds());
        runEvents(50);
    }
    ::kill(pid, SIGCONT);
    for (const IdleResult& idle : reads) {
        EXPECT_TRUE(idle.ok()) << idle.errorMessage();
        EXPECT_EQ(idle.source(), IdleSource::x11SyncAlarm);
    }

    // The server ends: the connection's loss is a failed read, not the end of the process.
    xvfb.terminate();
    ASSERT_TRUE(xvfb.waitForFinished(5000));
    EXPECT_TRUE(runEventsUntil([&] { return !monitor.idleSeconds().ok(); }, 5000));
    const IdleResult gone = monitor.idleSeconds();
    EXPECT_FALSE(gone.ok());
    EXPECT_EQ(gone.errorMessage(), "The X server did not provide the user's idle time.");
}

// A Wayland session: no X display unless a row adds Xwayland's.
ActivityMonitorContext waylandContext(const QString& desktop, bool xwayland) {
    ActivityMonitorContext context = ActivityMonitorContext::current();
    context.platformName = "wayland";
    context.environment.insert("XDG_SESSION_TYPE", "wayland");
    context.environment.insert("WAYLAND_DISPLAY", "wayland-1");
    if (!xwayland)
        context.environment.remove("DISPLAY");
    if (desktop.isEmpty())
        context.environment.remove("XDG_CURRENT_DESKTOP");
    else
        context.environment.insert("XDG_CURRENT_DESKTOP", desktop);
    return context;
}

// The services' answer: the first read only asks (and answers "idle 0, no source" at once,
// without waiting for the bus); later reads use the last answer once it is in.
IdleResult serviceAnswer(LinuxActivityMonitor& monitor) {
    IdleResult idle = monitor.idleSeconds();
    QElapsedTimer waited;
    waited.start();
    while (idle.ok() && idle.source() == IdleSource::none && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        idle = monitor.idleSeconds();
    }
    return idle;
}

TEST(WaylandIdleTime, ComesFromTheDesktopServicesWithoutWaitingForThem) {
    struct Case {
        const char* name;
        QString desktop;
        std::optional<qulonglong> mutterMilliseconds = {};
        // Started with these arguments when set: --idle N, or none for a service that
        // refuses GetSessionIdleTime like GNOME's.
        std::optional<QStringList> screenSaver = {};
        bool xwayland = false;
        bool sessionBus = true;
        // Expected: seconds and source, or the error message.
        std::optional<std::int64_t> seconds = {};
        IdleSource source = IdleSource::none;
        std::string error = {};
    };
    const std::string noIdleTime = " did not provide the user's idle time.";
    // An answer is aged by the time since it came (under 0.5 s here), so the fractions
    // below stay in their whole second.
    const std::vector<Case> cases = {
        {.name = "Mutter, 61.5 s",
         .desktop = "GNOME",
         .mutterMilliseconds = 61'500,
         .seconds = 61,
         .source = IdleSource::mutterIdleMonitor},
        {.name = "Mutter, 0.5 s",
         .desktop = "GNOME",
         .mutterMilliseconds = 500,
         .seconds = 0,
         .source = IdleSource::mutterIdleMonitor},
        {.name = "Mutter before the screen saver",
         .desktop = "GNOME",
         .mutterMilliseconds = 5'000,
         .screenSaver = QStringList{"--idle", "99"},
         .seconds = 5,
         .source = IdleSource::mutterIdleMonitor},
        {.name = "KDE's screen saver counts milliseconds",
         .desktop = "KDE",
         .screenSaver = QStringList{"--idle", "61500"},
         .seconds = 61,
         .source = IdleSource::freedesktopScreenSaver},
        {.name = "another screen saver counts seconds",
         .desktop = "LXQt",
         .screenSaver = QStringList{"--idle", "75"},
         .seconds = 75,
         .source = IdleSource::freedesktopScreenSaver},
        {.name = "screen saver without idle time",
         .desktop = "GNOME",
         .screenSaver = QStringList{},
         .error = "GNOME" + noIdleTime},
        {.name = "nothing offered", .desktop = "sway", .error = "sway" + noIdleTime},
        {.name = "nothing offered, desktop unnamed",
         .desktop = "",
         .error = "The desktop" + noIdleTime},
        // Xwayland only sees input to X windows: its counter must not stand in.
        {.name = "nothing offered, Xwayland present",
         .desktop = "sway",
         .xwayland = true,
         .error = "sway" + noIdleTime},
        {.name = "no session bus",
         .desktop = "GNOME",
         .sessionBus = false,
         .error = "GNOME" + noIdleTime},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<FakeService> services;
        if (row.mutterMilliseconds)
            services.push_back(FakeService::mutterIdle(*row.mutterMilliseconds));
        if (row.screenSaver)
            services.push_back(FakeService::screenSaver("freedesktop", *row.screenSaver));
        for (FakeService& service : services) {
            ASSERT_TRUE(service.start());
        }

        ActivityMonitorContext context = waylandContext(row.desktop, row.xwayland);
        if (!row.sessionBus) {
            context.sessionBus = QDBusConnection::connectToBus("unix:path=/nonexistent/bus",
                                                               "lumivo-test-no-session-bus");
            ASSERT_FALSE(context.sessionBus.isConnected());
        }
        // No compositor listens at the context's WAYLAND_DISPLAY: the services are asked.
        LinuxActivityMonitor monitor(context);
        const IdleResult first = monitor.idleSeconds();
        ASSERT_TRUE(first.ok()) << "the first read waited for an answer: " << first.errorMessage();
        EXPECT_EQ(first.seconds(), 0);
        EXPECT_EQ(first.source(), IdleSource::none);

        const IdleResult idle = serviceAnswer(monitor);
        if (row.seconds) {
            ASSERT_TRUE(idle.ok()) << idle.errorMessage();
            EXPECT_EQ(idle.seconds(), *row.seconds);
            EXPECT_EQ(idle.source(), row.source);
        } else {
            EXPECT_FALSE(idle.ok()) << idle.seconds();
            EXPECT_EQ(idle.source(), IdleSource::none);
            EXPECT_EQ(idle.errorMessage(), row.error);
        }
    }
}

TEST(WaylandIdleTime, AServiceThatStartsLaterIsAskedAgainAndUsed) {
    LinuxActivityMonitor monitor(waylandContext("GNOME", false));
    const IdleResult before = serviceAnswer(monitor);
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.errorMessage(), "GNOME did not provide the user's idle time.");

    FakeService mutter = FakeService::mutterIdle(7'000);
    ASSERT_TRUE(mutter.start());
    QElapsedTimer waited;
    waited.start();
    IdleResult after = monitor.idleSeconds();
    while (!after.ok() && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        after = monitor.idleSeconds();
    }
    ASSERT_TRUE(after.ok()) << after.errorMessage();
    EXPECT_EQ(after.seconds(), 7);
    EXPECT_EQ(after.source(), IdleSource::mutterIdleMonitor);
}

} // namespace
} // namespace lumivo::host
