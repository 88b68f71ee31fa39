// Notifications against a real notification server (dunst) on the runner's private session
// bus. What goes over the bus is read with dbus-monitor; closing is seen as the server's
// NotificationClosed signal.

#include "display_test_support.h"
#include "engine/platform/linux/freedesktop_notifications.h"
#include "platform/platform_components.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// NameOwnerChanged for the notification service with no new owner, on the session bus
// connection the component uses: what the server sent before it went has been delivered by
// the time this is.
class NameReleased : public QObject {
    Q_OBJECT
public:
    NameReleased() {
        QDBusConnection::sessionBus().connect(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
            SLOT(onNameOwnerChanged(QString, QString, QString)));
        // A call answered after the match rule went out: the bus applies it from here on.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(
            FreedesktopNotifications::service);
    }
    bool seen = false;

private Q_SLOTS:
    void onNameOwnerChanged(const QString& name, const QString&, const QString& owner) {
        if (name == FreedesktopNotifications::service && owner.isEmpty())
            seen = true;
    }
};

// dunst, started and stopped by the test (the bus starts no service by itself). Nothing it
// shows expires by itself.
class Dunst {
public:
    explicit Dunst(const std::filesystem::path& folder) {
        writeFile(folder / "dunstrc", "[global]\n[urgency_low]\ntimeout = 0\n"
                                      "[urgency_normal]\ntimeout = 0\n"
                                      "[urgency_critical]\ntimeout = 0\n");
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start("dunst", {"-config", QString::fromStdString((folder / "dunstrc").string())});
        if (!_process.waitForStarted(5000))
            throw std::runtime_error("dunst did not start");
        if (!waitUntil([] { return serverRegistered(); }, std::chrono::seconds(10)))
            throw std::runtime_error("dunst did not take the notification service");
    }
    ~Dunst() { stop(); }
    // Ends dunst: terminated, it closes its notifications on the way out (signalling each
    // closed); killed, it cannot. Returns once the bus has said the name has no owner.
    void stop(bool kill = false) {
        if (_process.state() == QProcess::NotRunning)
            return;
        NameReleased released;
        if (kill)
            _process.kill();
        else
            _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(2000);
        }
        if (!waitUntil([&] { return released.seen; }, std::chrono::seconds(5)))
            throw std::runtime_error("the bus never said that the notification service has gone");
    }
    static bool serverRegistered() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            FreedesktopNotifications::service);
    }

private:
    QProcess _process;
};

// Records NotificationClosed. Servers send it to the client that showed the notification
// only, so it listens on the component's connection.
class ClosedSignals : public QObject {
    Q_OBJECT
public:
    ClosedSignals() {
        QDBusConnection::sessionBus().connect(
            QString(), FreedesktopNotifications::path, FreedesktopNotifications::interface,
            "NotificationClosed", this, SLOT(onClosed(uint, uint)));
    }
    std::vector<std::pair<uint, uint>> closed;

private Q_SLOTS:
    void onClosed(uint id, uint reason) { closed.emplace_back(id, reason); }
};

// dbus-monitor watching the Notify calls on the bus.
class NotifyMonitor {
public:
    NotifyMonitor() {
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start("dbus-monitor",
                       {"--session", "type='method_call',interface='org.freedesktop."
                                     "Notifications',member='Notify'"});
        if (!_process.waitForStarted(5000))
            throw std::runtime_error("dbus-monitor did not start");
        // It announces itself with the signals of becoming a monitor.
        waitUntil([&] { return read().find("NameLost") != std::string::npos; });
    }
    ~NotifyMonitor() {
        _process.kill();
        _process.waitForFinished(2000);
    }
    const std::string& read() {
        _output += _process.readAll().toStdString();
        return _output;
    }
    // The text of the last Notify call, once complete (it ends with the timeout).
    std::string lastCall() {
        const std::string& all = read();
        const auto start = all.rfind("member=Notify");
        if (start == std::string::npos)
            return {};
        const std::string call = all.substr(start);
        return call.find("int32") == std::string::npos ? std::string() : call;
    }

private:
    QProcess _process;
    std::string _output;
};

DesktopNotification warning(bool silent) {
    DesktopNotification notification;
    notification.id = 1;
    notification.title = "Lumivo break coming up";
    notification.body = "Your eye break starts in 10 seconds.";
    notification.sound.source = "ms-winsoundevent:Notification.Default";
    notification.sound.silent = silent;
    return notification;
}

class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dunst").isEmpty())
            GTEST_SKIP() << "dunst is not installed";
        ASSERT_FALSE(Dunst::serverRegistered()) << "the runner's bus must start empty";
    }
    IsolatedEnvironment env;
    FreedesktopNotifications notifications;
};

TEST_F(NotificationsTest, InitializeAnswersWhetherAServerIsThere) {
    EXPECT_FALSE(await(notifications.initialize("Lumivo Desktop", "Quorvane.Lumivo.Desktop", "x")));
    Dunst dunst(env.root());
    EXPECT_TRUE(await(notifications.initialize("Lumivo Desktop", "Quorvane.Lumivo.Desktop", "x")));
    dunst.stop();
    EXPECT_FALSE(await(notifications.initialize("Lumivo Desktop", "Quorvane.Lumivo.Desktop", "x")));
    EXPECT_THROW(await(notifications.show(warning(true))), PlatformError);
}

TEST_F(NotificationsTest, NotifyCarriesTheApplicationTextsAndHints) {
    Dunst dunst(env.root());
    NotifyMonitor monitor;
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "with sound");
        await(notifications.show(warning(silent)));
        std::string call;
        ASSERT_TRUE(waitUntil([&] { return !(call = monitor.lastCall()).empty(); }));
        EXPECT_NE(call.find("string \"Lumivo Desktop\""), std::string::npos) << call;
        EXPECT_NE(call.find("string \"Lumivo break coming up\""), std::string::npos) << call;
        EXPECT_NE(call.find("string \"Your eye break starts in 10 seconds.\""), std::string::npos);
        EXPECT_NE(call.find("string \"urgency\"\n         variant             byte 1"),
                  std::string::npos)
            << call;
        EXPECT_NE(call.find("string \"desktop-entry\"\n         variant             string "
                            "\"org.quorvane.LumivoDesktop\""),
                  std::string::npos)
            << call;
        EXPECT_EQ(call.find("suppress-sound") != std::string::npos, silent) << call;
        EXPECT_NE(call.find("int32 -1"), std::string::npos) << call;
    }
}

TEST_F(NotificationsTest, ATagIsShownOnceAndReplacedInPlace) {
    Dunst dunst(env.root());
    NotifyMonitor monitor;
    EXPECT_FALSE(notifications.idForTag("1").has_value());
    await(notifications.show(warning(true)));
    const auto first = notifications.idForTag("1");
    ASSERT_TRUE(first.has_value());
    EXPECT_GT(*first, 0u);
    ASSERT_TRUE(waitUntil([&] { return !monitor.lastCall().empty(); }));
    EXPECT_NE(monitor.lastCall().find("uint32 0\n"), std::string::npos) << "nothing to replace";

    await(notifications.show(warning(true)));
    EXPECT_EQ(notifications.idForTag("1"), first) << "dunst keeps the id of a replaced one";
    ASSERT_TRUE(waitUntil([&] {
        return monitor.lastCall().find("uint32 " + std::to_string(*first) + "\n") !=
               std::string::npos;
    }));

    DesktopNotification other = warning(true);
    other.id = 2;
    await(notifications.show(other));
    ASSERT_TRUE(notifications.idForTag("2").has_value());
    EXPECT_NE(notifications.idForTag("2"), first);
}

TEST_F(NotificationsTest, CloseTagWithdrawsTheNotification) {
    Dunst dunst(env.root());
    ClosedSignals closedSignals;
    await(notifications.closeTag("1")); // nothing shown: nothing to do
    await(notifications.show(warning(true)));
    const auto id = notifications.idForTag("1");
    ASSERT_TRUE(id.has_value());

    await(notifications.closeTag("1"));
    EXPECT_FALSE(notifications.idForTag("1").has_value());
    // Reason 3: closed by a call to CloseNotification.
    EXPECT_TRUE(waitUntil([&] {
        return std::find(closedSignals.closed.begin(), closedSignals.closed.end(),
                         std::pair<uint, uint>(*id, 3u)) != closedSignals.closed.end();
    }));
}

TEST_F(NotificationsTest, NotificationClosedByTheServerIsForgotten) {
    Dunst dunst(env.root());
    ClosedSignals closedSignals;
    await(notifications.show(warning(true)));
    const auto id = notifications.idForTag("1");
    ASSERT_TRUE(id.has_value());

    // The user dismisses it (dunstctl speaks dunst's own D-Bus interface).
    QProcess dunstctl;
    dunstctl.start("dunstctl", {"close-all"});
    ASSERT_TRUE(dunstctl.waitForFinished(10000));
    ASSERT_TRUE(waitUntil([&] { return !closedSignals.closed.empty(); }));
    EXPECT_TRUE(waitUntil([&] { return !notifications.idForTag("1").has_value(); }));

    await(notifications.show(warning(true)));
    ASSERT_TRUE(notifications.idForTag("1").has_value());
    EXPECT_NE(notifications.idForTag("1"), id) << "a new notification, not a replacement";
}

TEST_F(NotificationsTest, CloseTagFailsWithTheBusErrorWhenTheServerIsGone) {
    Dunst dunst(env.root());
    await(notifications.show(warning(true)));
    ASSERT_TRUE(notifications.idForTag("1").has_value());
    // Killed, the server closes nothing: the component still holds the tag when it asks.
    dunst.stop(/*kill=*/true);
    ASSERT_TRUE(notifications.idForTag("1").has_value());
    try {
        await(notifications.closeTag("1"));
        FAIL() << "closeTag succeeded without a server";
    } catch (const PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("org.freedesktop.DBus.Error.ServiceUnknown"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(notifications.idForTag("1").has_value()) << "kept for a later try";
}

} // namespace

#include "notifications_test.moc"
