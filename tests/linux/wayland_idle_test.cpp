// Idle time from a real compositor's idle notifications: the test runs inside a headless
// sway (tests/support/wayland_session.sh), which offers org_kde_kwin_idle, types with
// `wtype` (a virtual keyboard: input on the seat) and starts a headless weston beside it,
// which offers no idle protocol.

#include "linux/runner/activity/linux_activity_monitor.h"
#include "linux/runner/activity/wayland_idle_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace lumivo::host {
namespace {

using namespace std::chrono_literals;
using Status = WaylandIdleClock::Status;
using Protocol = WaylandIdleClock::Protocol;

QByteArray runtimeFolder() {
    return qgetenv("XDG_RUNTIME_DIR");
}

// Runs the event loop until `done` or `ms` passed; true when done.
bool runUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void runFor(int ms) {
    runUntil([] { return false; }, ms);
}

// One key typed on a virtual keyboard of the seat.
bool typeKey() {
    QProcess wtype;
    wtype.setProcessChannelMode(QProcess::ForwardedChannels);
    wtype.start("wtype", {"-k", "Shift_L"});
    return wtype.waitForFinished(5000) && wtype.exitStatus() == QProcess::NormalExit &&
           wtype.exitCode() == 0;
}

// A headless weston beside the session's sway, on a socket of its own.
class Weston {
public:
    static constexpr const char* socket = "wayland-noidle";

    bool start() {
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.setStandardOutputFile(QDir(qEnvironmentVariable("LUMIVO_SESSION_DIR", "/tmp"))
                                           .filePath("weston-test.log"));
        _process.start("weston", {"--backend=headless-backend.so", "--use-pixman",
                                  QStringLiteral("--socket=%1").arg(socket), "--idle-time=0",
                                  "--no-config"});
        const QString path = QString::fromLocal8Bit(runtimeFolder()) + '/' + socket;
        return _process.waitForStarted(5000) &&
               runUntil([&] { return QFileInfo(path).exists(); }, 10000);
    }
    ~Weston() {
        _process.terminate();
        if (!_process.waitForFinished(3000))
            _process.kill();
        _process.waitForFinished(3000);
    }

private:
    QProcess _process;
};

TEST(WaylandIdleClock, TellsWhatTheCompositorOffersWithoutWaitingForIt) {
    ASSERT_FALSE(qgetenv("WAYLAND_DISPLAY").isEmpty())
        << "run under tests/support/wayland_session.sh";
    Weston weston;
    ASSERT_TRUE(weston.start()) << "weston did not start";

    struct Case {
        const char* name;
        QByteArray socket;
        Status status;
        Protocol protocol;
        std::string error;
    };
    const QByteArray missing = "wayland-nobody";
    const std::vector<Case> cases = {
        {"sway 1.7: org_kde_kwin_idle", qgetenv("WAYLAND_DISPLAY"), Status::ready,
         Protocol::kdeIdle, ""},
        {"weston: no idle protocol", Weston::socket, Status::unavailable, Protocol::none,
         "The compositor offers no idle notifications (ext-idle-notify-v1 or "
         "org_kde_kwin_idle)."},
        {"nothing at the socket", missing, Status::unavailable, Protocol::none,
         "No Wayland connection to " + (runtimeFolder() + '/' + missing).toStdString() +
             ": No such file or directory."},
        {"absolute path", runtimeFolder() + '/' + qgetenv("WAYLAND_DISPLAY"), Status::ready,
         Protocol::kdeIdle, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        WaylandIdleClock clock(row.socket, runtimeFolder(), 60s);
        // The constructor only connects: the globals arrive with the event loop.
        if (row.status == Status::ready || !row.error.starts_with("No Wayland connection")) {
            EXPECT_EQ(clock.status(), Status::listing);
        }
        ASSERT_TRUE(runUntil([&] { return clock.status() != Status::listing; }, 5000));
        EXPECT_EQ(clock.status(), row.status);
        EXPECT_EQ(clock.protocol(), row.protocol);
        EXPECT_EQ(clock.error(), row.error);
        EXPECT_EQ(clock.idleTime(), 0ms);
        EXPECT_FALSE(clock.idle());
    }
}

TEST(WaylandIdleClock, IdleFromTheNotificationOnAndZeroOnceTheUserIsBack) {
    const auto timeout = 1000ms;
    WaylandIdleClock clock(qgetenv("WAYLAND_DISPLAY"), runtimeFolder(), timeout);
    QSignalSpy changes(&clock, &WaylandIdleClock::idleChanged);
    ASSERT_TRUE(runUntil([&] { return clock.status() == Status::ready; }, 5000)) << clock.error();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first idle" : "idle again after the user came back");
        changes.clear();
        QElapsedTimer sinceInput;
        sinceInput.start();
        ASSERT_TRUE(typeKey());
        // A key while idle (the second round) brings a "resumed" first.
        if (clock.idle()) {
            ASSERT_TRUE(runUntil([&] { return !clock.idle(); }, 3000)) << "no resumed event";
            EXPECT_EQ(clock.idleTime(), 0ms);
            changes.clear();
        }
        EXPECT_EQ(clock.idleTime(), 0ms);

        // The notification: idle since it arrived less the timeout.
        ASSERT_TRUE(runUntil([&] { return clock.idle(); }, 5000)) << "no idle event";
        EXPECT_EQ(changes.count(), 1);
        const auto atEvent = clock.idleTime();
        EXPECT_GE(sinceInput.elapsed(), timeout.count() - 50) << "idle before the timeout";
        EXPECT_GE(atEvent, timeout);
        EXPECT_LE(atEvent.count(), sinceInput.elapsed());

        // It grows with the time without input, never ahead of the time that passed.
        runFor(1500);
        const auto later = clock.idleTime();
        EXPECT_GE(later, timeout + 1500ms);
        EXPECT_LE(later.count(), sinceInput.elapsed());
    }

    changes.clear();
    ASSERT_TRUE(typeKey());
    ASSERT_TRUE(runUntil([&] { return !clock.idle(); }, 3000)) << "no resumed event";
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(clock.idleTime(), 0ms);
}

ActivityMonitorContext waylandContext(const QString& socket, const QString& desktop) {
    ActivityMonitorContext context = ActivityMonitorContext::current();
    context.environment.insert("WAYLAND_DISPLAY", socket);
    context.environment.insert("XDG_CURRENT_DESKTOP", desktop);
    context.idleNotificationTimeout = 1000ms;
    return context;
}

TEST(WaylandIdleTime, TheMonitorReadsTheCompositorsNotificationsAndTellsTheHost) {
    LinuxActivityMonitor monitor(waylandContext(qEnvironmentVariable("WAYLAND_DISPLAY"), "sway"));
    QSignalSpy changes(&monitor, &LinuxActivityMonitor::idleChanged);
    ASSERT_TRUE(typeKey());
    QElapsedTimer sinceInput;
    sinceInput.start();

    ASSERT_TRUE(runUntil([&] { return monitor.idleSeconds().source() == IdleSource::kdeIdle; },
                         5000));
    ASSERT_TRUE(runUntil([&] { return changes.count() == 1; }, 5000)) << "idleChanged not sent";
    const IdleResult idle = monitor.idleSeconds();
    ASSERT_TRUE(idle.ok());
    EXPECT_GE(idle.seconds(), 1);
    EXPECT_LE(idle.seconds() * 1000, sinceInput.elapsed());

    ASSERT_TRUE(typeKey());
    ASSERT_TRUE(runUntil([&] { return changes.count() == 2; }, 3000)) << "idleChanged not sent";
    EXPECT_EQ(monitor.idleSeconds().seconds(), 0);
}

TEST(WaylandIdleTime, ACompositorWithoutIdleNotificationsAndNoIdleServiceIsAnError) {
    Weston weston;
    ASSERT_TRUE(weston.start()) << "weston did not start";
    LinuxActivityMonitor monitor(waylandContext(Weston::socket, "weston"));
    // While weston lists its globals and the session bus answers that nobody serves
    // GNOME's idle monitor or the screen saver, the reads say 0 s and wait for nothing.
    IdleResult idle = monitor.idleSeconds();
    ASSERT_TRUE(runUntil(
        [&] {
            idle = monitor.idleSeconds();
            return !idle.ok();
        },
        5000));
    EXPECT_EQ(idle.errorMessage(), "weston did not provide the user's idle time.");
    EXPECT_EQ(idle.source(), IdleSource::none);
}

} // namespace
} // namespace lumivo::host

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
