// Session state: lock, sleep and screen saver, from fakes of logind (on the stand-in system
// bus) and of the screen saver services (on the session bus), driven through their
// test-only control interface.

#include "desktop_fakes.h"
#include "linux/runner/activity/linux_activity_monitor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <vector>

namespace lumivo::host {
namespace {

using testing::drain;
using testing::FakeService;
using testing::logindSessionPath;
using testing::waitUntil;
using namespace std::chrono_literals;

const QString kLogindPath = "/org/freedesktop/login1";
// The single session id in these tests: the fake lists it and reports it as our process's session,
// so the monitor should follow logindSessionPath("2").
const QString kSession = "2";

// logind with one session, the one our process belongs to.
FakeService ownSessionLogind(QStringList extra = {}) {
    // --session lists the session and --pid-session names it as the session of the calling
    // process; extra arguments are appended, e.g. {"--locked", "2"} makes the fake start with that
    // session locked.
    return FakeService::logind(QStringList{"--session", kSession, "--pid-session", kSession} +
                               extra);
}

// Waits until the monitor follows its logind session.
::testing::AssertionResult followsSession(LinuxActivityMonitor& monitor, const QString& id) {
    // The monitor finds its session after the bus answers, so this waits for a non-empty path; a
    // timeout here means no session was found at all, which is reported apart from following the
    // wrong one.
    if (!waitUntil([&] { return !monitor.sessionState().logindSessionPath.isEmpty(); }))
        return ::testing::AssertionFailure() << "the monitor found no logind session";
    const QString path = monitor.sessionState().logindSessionPath;
    // Compared with the path built from the expected id; on a mismatch the message names the path
    // actually followed, so a wrong pick is visible in the failure.
    if (path != logindSessionPath(id))
        return ::testing::AssertionFailure() << "follows " << path.toStdString();
    return ::testing::AssertionSuccess();
}

// One row per source that can make the session inactive: a factory for its fake, the control call
// (object path, method, arguments) that turns it inactive and back, and the SessionState member it
// must set.
struct SourceCase {
    const char* name;
    std::function<FakeService()> fake;
    QString path;
    QString method;
    QVariantList inactive;
    QVariantList active;
    // Pointer to member, read as monitor.sessionState().*flag, so one loop checks locked,
    // preparingForSleep or screenSaverActive alike.
    bool SessionState::*flag;
};

std::vector<SourceCase> sourceCases() {
    const QString session = logindSessionPath(kSession);
    // The announce string is both the row's name and the second control argument, which picks how
    // the fake announces the hint: "changed", "invalidated" or "lock-signal".
    auto lockedHint = [&](const char* announce) {
        return SourceCase{announce,
                          [] { return ownSessionLogind(); },
                          session,
                          "SetLockedHint",
                          {true, announce},
                          {false, announce},
                          &SessionState::locked};
    };
    // flavor is captured by value into the factory, which runs after sourceCases returns; it
    // points to a string literal, so the pointer stays valid.
    auto screenSaver = [](const char* flavor, const char* path) {
        return SourceCase{flavor,
                          [flavor] { return FakeService::screenSaver(flavor); },
                          path,
                          "SetActive",
                          {true},
                          {false},
                          &SessionState::screenSaverActive};
    };
    // Six rows: three lock-hint announcements, sleep on the manager object, and the two screen
    // saver interfaces.
    return {
        // LockedHint as logind announces it, as an invalidation, and behind Lock / Unlock.
        lockedHint("changed"),
        lockedHint("invalidated"),
        lockedHint("lock-signal"),
        {"PrepareForSleep",
         [] { return ownSessionLogind(); },
         kLogindPath,
         "SetPreparingForSleep",
         {true},
         {false},
         &SessionState::preparingForSleep},
        screenSaver("freedesktop", "/org/freedesktop/ScreenSaver"),
        screenSaver("gnome", "/org/gnome/ScreenSaver"),
    };
}

TEST(SessionState, EachSourceMakesTheSessionInactiveAndActiveAgain) {
    for (const SourceCase& row : sourceCases()) {
        SCOPED_TRACE(row.name);
        // Started before the monitor, so the monitor finds the service already on the bus when it
        // starts.
        FakeService fake = row.fake();
        ASSERT_TRUE(fake.start());
        LinuxActivityMonitor monitor;
        QSignalSpy changed(&monitor, &LinuxActivityMonitor::sessionStateChanged);
        // Only logind rows send their control to the session's path, so the monitor must first
        // follow that session or the change would find it not yet listening.
        if (fake.name() == "org.freedesktop.login1") {
            ASSERT_TRUE(followsSession(monitor, kSession));
        }
        // The monitor's first questions are answered, so the changes below reach it as
        // signals.
        drain(fake);
        EXPECT_TRUE(monitor.sessionActive());

        ASSERT_TRUE(fake.control(row.path, row.method, row.inactive));
        EXPECT_TRUE(waitUntil([&] { return !monitor.sessionActive(); }));
        EXPECT_TRUE(monitor.sessionState().*row.flag);
        // Exactly one change per transition: a second emission for the same inactive state would
        // fail here.
        EXPECT_EQ(changed.count(), 1);

        ASSERT_TRUE(fake.control(row.path, row.method, row.active));
        EXPECT_TRUE(waitUntil([&] { return monitor.sessionActive(); }));
        EXPECT_FALSE(monitor.sessionState().*row.flag);
        EXPECT_EQ(changed.count(), 2);
    }
}

// QtDBus may deliver a signal before an answer the service sent earlier; the older answer
// must not undo what the signal said. The fakes make their answers late on purpose.
TEST(SessionState, AnAnswerOlderThanASignalIsDropped) {
    struct Case {
        const char* name;
        std::function<FakeService()> fake;
        uint questions; // the monitor's questions that get late answers
        QString path;
        QString method;
        QVariantList inactive;
        bool SessionState::*flag;
    };
    // Logind rows wait for two late answers, the screen saver row for one; the row's questions
    // count is what the fake must be holding before the change is sent.
    const std::vector<Case> cases = {
        {"LockedHint",
         [] { return ownSessionLogind(); },
         2,
         logindSessionPath(kSession),
         "SetLockedHint",
         {true, "changed"},
         &SessionState::locked},
        {"PreparingForSleep",
         [] { return ownSessionLogind(); },
         2,
         kLogindPath,
         "SetPreparingForSleep",
         {true},
         &SessionState::preparingForSleep},
        {"GetActive",
         [] { return FakeService::screenSaver("gnome"); },
         1,
         "/org/gnome/ScreenSaver",
         "SetActive",
         {true},
         &SessionState::screenSaverActive},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeService fake = row.fake();
        // Each answer the fake gives to the monitor's questions is held back 300 ms, long enough
        // for the control call below to overtake it.
        ASSERT_TRUE(fake.answeringLate(300ms).start());
        LinuxActivityMonitor monitor;
        // Waits until all of the monitor's first questions are held by the fake, so the change
        // below comes after they were asked and before they are answered.
        ASSERT_TRUE(waitUntil([&] { return fake.pendingAnswers() >= row.questions; }));

        // Asked while active, answered after the change.
        ASSERT_TRUE(fake.control(row.path, row.method, row.inactive));
        EXPECT_TRUE(waitUntil([&] { return !monitor.sessionActive(); }));
        // Now the late answers, which describe the state from before the change, are delivered;
        // draining lets the monitor handle them before the checks.
        ASSERT_TRUE(waitUntil([&] { return fake.pendingAnswers() == 0u; }));
        drain(fake);
        // Still set: the late answer did not turn the flag back off.
        EXPECT_TRUE(monitor.sessionState().*row.flag);
        EXPECT_FALSE(monitor.sessionActive());
    }
}

TEST(SessionState, StateAtStartIsReadFromTheServices) {
    struct Case {
        const char* name;
        std::function<FakeService()> fake;
        bool SessionState::*flag;
    };
    const std::vector<Case> cases = {
        {"locked",
         [] {
             return ownSessionLogind({"--locked", kSession});
         },
         &SessionState::locked},
        {"preparing for sleep", [] { return ownSessionLogind({"--preparing-for-sleep"}); },
         &SessionState::preparingForSleep},
        {"freedesktop screen saver active",
         [] { return FakeService::screenSaver("freedesktop", {"--active"}); },
         &SessionState::screenSaverActive},
        {"GNOME screen saver active",
         [] { return FakeService::screenSaver("gnome", {"--active"}); },
         &SessionState::screenSaverActive},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeService fake = row.fake();
        ASSERT_TRUE(fake.start());
        LinuxActivityMonitor monitor;
        QSignalSpy changed(&monitor, &LinuxActivityMonitor::sessionStateChanged);
        // The monitor reads the state on its own at start; the one change counted is that read-in,
        // with no extra emission.
        EXPECT_TRUE(waitUntil([&] { return !monitor.sessionActive(); }));
        EXPECT_TRUE(monitor.sessionState().*row.flag);
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST(SessionState, FindsItsOwnLogindSession) {
    struct Case {
        const char* name;
        QStringList logind;
        QString xdgSessionId;
        QString expected;
    };
    // Three sessions known to logind; each row says which of them, if any, is the process's, the
    // display session or named by $XDG_SESSION_ID.
    const QStringList sessions = {"--session", "2", "--session", "5", "--session", "c7"};
    const std::vector<Case> cases = {
        {"by process", sessions + QStringList{"--pid-session", "2"}, "", "2"},
        {"by process before $XDG_SESSION_ID", sessions + QStringList{"--pid-session", "2"}, "5",
         "2"},
        {"by $XDG_SESSION_ID when the process has none", sessions, "5", "5"},
        {"the user's display session when nothing else tells",
         sessions + QStringList{"--display-session", "c7"}, "", "c7"},
        {"the user's display session when $XDG_SESSION_ID is stale",
         sessions + QStringList{"--display-session", "c7"}, "99", "c7"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeService logind = FakeService::logind(row.logind);
        ASSERT_TRUE(logind.start());
        ActivityMonitorContext context = ActivityMonitorContext::current();
        // Removed rather than left alone, so the value in the environment running the tests cannot
        // choose the session.
        if (row.xdgSessionId.isEmpty())
            context.environment.remove("XDG_SESSION_ID");
        else
            context.environment.insert("XDG_SESSION_ID", row.xdgSessionId);
        LinuxActivityMonitor monitor(context);
        QSignalSpy changed(&monitor, &LinuxActivityMonitor::sessionStateChanged);
        ASSERT_TRUE(followsSession(monitor, row.expected));

        // Another session's lock is no concern of ours; the signals arrive in order, so once
        // our own lock is seen, the other one has been passed over.
        const QString other = row.expected == "5" ? "2" : "5";
        // The other session's lock is sent first; the single change counted below shows it was
        // passed over.
        ASSERT_TRUE(logind.control(logindSessionPath(other), "SetLockedHint", {true, "changed"}));
        ASSERT_TRUE(
            logind.control(logindSessionPath(row.expected), "SetLockedHint", {true, "changed"}));
        EXPECT_TRUE(waitUntil([&] { return !monitor.sessionActive(); }));
        drain(logind);
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST(SessionState, NoSessionOfOursMeansNoLockState) {
    // logind knows sessions, but none that is ours, and the user has no display session.
    FakeService logind = FakeService::logind({"--session", "5"});
    ASSERT_TRUE(logind.start());
    ActivityMonitorContext context = ActivityMonitorContext::current();
    context.environment.remove("XDG_SESSION_ID");
    LinuxActivityMonitor monitor(context);
    // Lets the monitor finish its lookup, so the empty path below is its answer and not a lookup
    // still running.
    drain(logind);
    EXPECT_TRUE(monitor.sessionState().logindSessionPath.isEmpty());
    // Sleep is machine-wide and still counts.
    ASSERT_TRUE(logind.control(kLogindPath, "SetPreparingForSleep", {true}));
    EXPECT_TRUE(waitUntil([&] { return !monitor.sessionActive(); }));
}

TEST(SessionState, AnySourceHoldsTheSessionInactive) {
    FakeService logind = ownSessionLogind({"--locked", kSession});
    FakeService screenSaver = FakeService::screenSaver("freedesktop", {"--active"});
    ASSERT_TRUE(logind.start());
    ASSERT_TRUE(screenSaver.start());
    LinuxActivityMonitor monitor;
    // Both sources start inactive-making, so each must be seen before one is released.
    ASSERT_TRUE(waitUntil(
        [&] { return monitor.sessionState().locked && monitor.sessionState().screenSaverActive; }));

    ASSERT_TRUE(logind.control(logindSessionPath(kSession), "SetLockedHint", {false, "changed"}));
    EXPECT_TRUE(waitUntil([&] { return !monitor.sessionState().locked; }));
    EXPECT_FALSE(monitor.sessionActive()) << "the screen saver still runs";

    ASSERT_TRUE(screenSaver.control("/org/freedesktop/ScreenSaver", "SetActive", {false}));
    EXPECT_TRUE(waitUntil([&] { return monitor.sessionActive(); }));
}

TEST(SessionState, FollowsServicesThatStartLateOrGoAway) {
    struct Case {
        const char* name;
        std::function<FakeService()> fake;
    };
    const std::vector<Case> cases = {
        {"logind",
         [] {
             return ownSessionLogind({"--locked", kSession});
         }},
        {"GNOME screen saver", [] { return FakeService::screenSaver("gnome", {"--active"}); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LinuxActivityMonitor monitor;
        QSignalSpy changed(&monitor, &LinuxActivityMonitor::sessionStateChanged);
        // Both buses are drained so the monitor's first lookups finish and find nothing before the
        // fake appears.
        drain(QDBusConnection::systemBus());
        drain(QDBusConnection::sessionBus());
        ASSERT_TRUE(monitor.sessionActive());

        // Appears after the monitor, already locked or active.
        FakeService fake = row.fake();
        // Appearing late, the fake is noticed and read without a new monitor.
        ASSERT_TRUE(fake.start());
        EXPECT_TRUE(waitUntil([&] { return !monitor.sessionActive(); }));
        EXPECT_EQ(changed.count(), 1);

        // A service that is gone can no longer hold the session.
        ASSERT_TRUE(fake.stop());
        EXPECT_TRUE(waitUntil([&] { return monitor.sessionActive(); }));
        EXPECT_EQ(changed.count(), 2);
        // Once logind has gone the followed session is forgotten; in the screen saver row it was
        // empty throughout.
        EXPECT_TRUE(monitor.sessionState().logindSessionPath.isEmpty());
    }
}

TEST(SessionState, WithoutAnyServiceTheSessionIsActive) {
    struct Case {
        const char* name;
        bool buses;
    };
    for (const Case& row : {Case{"buses without the services", true}, Case{"no buses", false}}) {
        SCOPED_TRACE(row.name);
        ActivityMonitorContext context = ActivityMonitorContext::current();
        if (!row.buses) {
            // A bus address with no socket behind it yields a connection that is not connected,
            // standing for a machine without a system bus.
            context.systemBus = QDBusConnection::connectToBus("unix:path=/nonexistent/system",
                                                              "lumivo-test-no-system-bus");
            context.sessionBus = QDBusConnection::connectToBus("unix:path=/nonexistent/session",
                                                               "lumivo-test-no-session-bus");
            // Only the system bus is asserted; the session bus at its own nonexistent path is not
            // checked.
            ASSERT_FALSE(context.systemBus.isConnected());
        }
        LinuxActivityMonitor monitor(context);
        QSignalSpy changed(&monitor, &LinuxActivityMonitor::sessionStateChanged);
        drain(QDBusConnection::systemBus());
        drain(QDBusConnection::sessionBus());
        EXPECT_TRUE(monitor.sessionActive());
        EXPECT_TRUE(monitor.sessionState().logindSessionPath.isEmpty());
        // No change is emitted when nothing ever reports the session inactive.
        EXPECT_EQ(changed.count(), 0);
        // The X server still answers.
        const IdleResult idle = monitor.idleSeconds();
        EXPECT_TRUE(idle.ok()) << idle.errorMessage();
    }
}

} // namespace
} // namespace lumivo::host
