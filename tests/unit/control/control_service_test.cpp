// The control interface on a real private session bus (the test runs under
// dbus-run-session), over the real coordinator and runtime on virtual time. The client is a
// connection of its own, so that every call and signal goes through the bus daemon.

#include "control/control_names.h"
#include "control/control_service.h"
#include "coordinator_harness.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <set>

using namespace lumivo;
using namespace lumivo::testing;
using namespace std::chrono;

namespace {

// Converts the C-string names of the control interface into QStrings for the bus calls.
QString str(const char* text) {
    return QString::fromLatin1(text);
}

// What the client hears: PropertiesChanged payloads and the break signals, in order.
class SignalLog final : public QObject {
    Q_OBJECT
public:
    // The changed-property maps of each PropertiesChanged signal for the control interface, oldest
    // first.
    std::vector<QVariantMap> changes;
    // Break signals as "started", or "ended:" followed by how the break ended, in arrival order.
    std::vector<std::string> breaks;

public slots:
    // PropertiesChanged arrives for any interface on the object path, so only the control
    // interface's changes are kept.
    void propertiesChanged(const QString& iface, const QVariantMap& changed, const QStringList&) {
        if (iface == str(control::interfaceName))
            changes.push_back(changed);
    }
    void breakStarted() { breaks.emplace_back("started"); }
    void breakEnded(const QString& how) { breaks.push_back("ended:" + how.toStdString()); }
};

// Owns the published ControlService and two named connections, and feeds what the client hears
// into log. The service is reset before either connection is dropped.
class ControlBus {
public:
    explicit ControlBus(CoordinatorHarness& h)
        : _h(h), _serviceBus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                           QStringLiteral("control-service"))),
          client(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                               QStringLiteral("control-client"))) {
        // The service runs on the harness's own coordinator, runtime and store, so state that
        // tests change through the harness shows up on the bus.
        service = std::make_unique<ControlService>(*h.coordinator, *h.runtime, *h.store);
        // A failed publish is recorded as a test failure and construction goes on, so the test
        // still reaches its own checks.
        if (!service->publish(_serviceBus))
            ADD_FAILURE() << "publish: " << service->error().toStdString();
        const QString path = str(control::objectPath);
        const QString name = str(control::serviceName);
        // Each subscription names the service, path and member. A connect that returns false fails
        // the test.
        EXPECT_TRUE(client.connect(name, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"), &log,
                                   SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        EXPECT_TRUE(client.connect(name, path, str(control::interfaceName),
                                   QStringLiteral("BreakStarted"), &log, SLOT(breakStarted())));
        EXPECT_TRUE(client.connect(name, path, str(control::interfaceName),
                                   QStringLiteral("BreakEnded"), &log, SLOT(breakEnded(QString))));
        // Settling here drains work already queued, so a test's first readings of log start from a
        // quiet bus.
        settle();
    }
    // The service goes first, so it is gone before the connection it published on is dropped. The
    // names match those given in the constructor.
    ~ControlBus() {
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("control-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("control-service"));
    }
    ControlBus(const ControlBus&) = delete;
    ControlBus& operator=(const ControlBus&) = delete;

    // Runs the event loop and the virtual clock's posted work until `done`, at most 5 s.
    template <typename F> bool pumpUntil(F done) {
        // Wall time bounds the wait, since this loop only runs the virtual clock's pending work
        // and never advances it.
        QElapsedTimer wall;
        wall.start();
        while (!done()) {
            if (wall.elapsed() > 5000)
                return false;
            // Each turn handles bus traffic for up to 5 ms and then runs the clock's pending work,
            // so replies that depend on posted work can complete.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            _h.clock.runPending();
        }
        return true;
    }

    // Lets what is under way arrive: the clock's posted work, and the signals it sent. A
    // call that the service answers from its event loop, as it sends its signals, is
    // answered after every signal sent before it; the client's connection hands those to
    // the event loop before it marks the call finished, so one more turn delivers them.
    void settle() {
        // Three rounds of drain, probe and deliver let work that posts further work, and the
        // signals it sends, come through. The probe's answer itself is never read.
        for (int round = 0; round < 3; ++round) {
            _h.clock.runPending();
            QDBusMessage get = QDBusMessage::createMethodCall(
                str(control::serviceName), str(control::objectPath),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get.setArguments({str(control::interfaceName), QStringLiteral("State")});
            QDBusPendingCall answer = client.asyncCall(get);
            pumpUntil([&answer] { return answer.isFinished(); });
            QCoreApplication::processEvents();
        }
        _h.clock.runPending();
    }

    // Sends a method call from the client, waits for it, then settles so the signals it caused are
    // already in log. iface defaults to the control interface; Properties and Introspectable calls
    // pass theirs by name.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {},
                      const char* iface = control::interfaceName) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            str(control::serviceName), str(control::objectPath), str(iface), method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(pumpUntil([&pending] { return pending.isFinished(); }))
            << method.toStdString() << " got no answer";
        settle();
        // The reply is returned even after the wait timed out, and that case is already recorded
        // as a failure.
        return pending.reply();
    }

    // Reads every property of the control interface in one GetAll, as a map from property name to
    // value. An error reply fails the test with the bus's message.
    QVariantMap properties() {
        const QDBusMessage reply = call(QStringLiteral("GetAll"), {str(control::interfaceName)},
                                        "org.freedesktop.DBus.Properties");
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }

    // The newest value announced for `name`, or an invalid variant.
    QVariant lastAnnounced(const QString& name) const {
        // Walks the log from newest to oldest, since a later PropertiesChanged supersedes earlier
        // values of the same property.
        for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it)
            if (it->contains(name))
                return it->value(name);
        return {};
    }

    // Held by pointer so the destructor can end it before the connections.
    std::unique_ptr<ControlService> service;
    SignalLog log;

private:
    CoordinatorHarness& _h;
    QDBusConnection _serviceBus;

public:
    QDBusConnection client;
};

// Stored preferences JSON with the tray countdown and the warning notification off, plus any extra
// members given as raw JSON. Worked: quiet(R"("strict_mode": true)") gives both settings off, then
// strict_mode true, in one object.
std::string quiet(const std::string& more = "") {
    return std::string(R"({"desktop_show_tray_countdown": false, "show_warning_notification": false)") +
           (more.empty() ? "" : ", " + more) + "}";
}

// Properties carry times as whole seconds since the epoch. duration_cast truncates a time point
// the same way, so the two compare directly.
qlonglong epochSeconds(DateTime at) {
    return duration_cast<seconds>(at.time_since_epoch()).count();
}

// Returns a file's text, or "(unreadable)" if it cannot be opened, so before-and-after comparisons
// still work on a missing file.
std::string fileText(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return in.readAll().toStdString();
}

// ---- the interface ----

// Method, signal and property signatures of the interface in an introspection document.
std::set<std::string> members(const QString& xml) {
    // Signatures go into a set, so the comparison ignores the order in which the two documents
    // list members.
    std::set<std::string> found;
    QXmlStreamReader reader(xml);
    // inside is true only between the start and end of the control interface's element, so other
    // interfaces in the same document are ignored.
    bool inside = false;
    // member collects one method or signal while its args are read. Worked: a method with one
    // input becomes "method Name(in:T arg," and gets ")" at its end tag.
    std::string member;
    while (!reader.atEnd()) {
        reader.readNext();
        const QString tag = reader.name().toString();
        if (reader.isStartElement()) {
            const auto attribute = [&reader](const char* name) {
                return reader.attributes().value(QString::fromLatin1(name)).toString().toStdString();
            };
            if (tag == QLatin1String("interface"))
                inside = attribute("name") == control::interfaceName;
            else if (inside && (tag == QLatin1String("method") || tag == QLatin1String("signal")))
                member = tag.toStdString() + " " + attribute("name") + "(";
            else if (inside && tag == QLatin1String("arg"))
                member += attribute("direction") + ":" + attribute("type") + " " +
                          attribute("name") + ",";
            else if (inside && tag == QLatin1String("property"))
                found.insert("property " + attribute("name") + " " + attribute("type") + " " +
                             attribute("access"));
        } else if (reader.isEndElement()) {
            // A method or signal is stored only at its end tag, once all its args have been
            // appended.
            if (tag == QLatin1String("interface"))
                inside = false;
            else if (inside && (tag == QLatin1String("method") || tag == QLatin1String("signal")))
                found.insert(member + ")");
        }
    }
    // A malformed document would give a partial set, so a parser error fails the test here.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return found;
}

// Compares the XML file named by LUMIVO_CONTROL_XML with what the running object reports through
// Introspect, member by member.
TEST(ControlServiceTest, TheObjectOnTheBusIsTheInterfaceItsXmlDescribes) {
    CoordinatorHarness h;
    h.givenStored(quiet());
    h.startUp();
    ControlBus bus(h);

    QFile file(QStringLiteral(LUMIVO_CONTROL_XML));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << LUMIVO_CONTROL_XML;
    const std::set<std::string> documented = members(QString::fromUtf8(file.readAll()));

    const QDBusMessage reply = bus.call(QStringLiteral("Introspect"), {},
                                        "org.freedesktop.DBus.Introspectable");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    const std::set<std::string> published = members(reply.arguments().value(0).toString());

    // The expected count keeps the comparison from passing when both sets come out empty or
    // equally short.
    EXPECT_EQ(documented.size(), 7U + 10U + 2U) << "methods, properties, signals";
    // Signals' arguments have no direction in the document; the object's say "out".
    std::set<std::string> publishedNormalised;
    // Each "out:" in a signal's signature is cut down to ":", so "out:T name," becomes ":T name,",
    // matching the document's empty direction.
    for (std::string member : published) {
        if (member.starts_with("signal "))
            for (std::size_t at; (at = member.find("out:")) != std::string::npos;)
                member.erase(at, 3);
        publishedNormalised.insert(member);
    }
    EXPECT_EQ(publishedNormalised, documented);
}

// ---- what each method does ----

TEST(ControlServiceTest, PauseAndResumeTurnTheTimerOffAndOnAndAnnounceIt) {
    CoordinatorHarness h;
    h.givenStored(quiet());
    h.startUp();
    ControlBus bus(h);
    // Taken before any call, since every expected time below is counted from it on the virtual
    // clock.
    const DateTime start = h.clock.now();

    QVariantMap state = bus.properties();
    EXPECT_EQ(state.value("State").toString(), "running");
    EXPECT_EQ(state.value("NextBreak").toLongLong(), epochSeconds(start + minutes(20)));
    // Both PauseEnd and NextBreak use 0 for no time.
    EXPECT_EQ(state.value("PauseEnd").toLongLong(), 0);

    // A timed pause.
    QDBusMessage reply = bus.call(QStringLiteral("Pause"), {QVariant::fromValue(1800U)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The pause turns the runtime off and is written to stored preferences as timer_active false.
    EXPECT_FALSE(h.runtime->isActive());
    EXPECT_EQ(h.storedBool("timer_active"), false);
    state = bus.properties();
    EXPECT_EQ(state.value("State").toString(), "paused");
    EXPECT_EQ(state.value("PauseEnd").toLongLong(), epochSeconds(start + seconds(1800)));
    EXPECT_EQ(state.value("NextBreak").toLongLong(), 0);
    // lastAnnounced shows the change was also signalled, not only readable through GetAll.
    EXPECT_EQ(bus.lastAnnounced("State").toString(), "paused");
    EXPECT_EQ(bus.lastAnnounced("PauseEnd").toLongLong(), epochSeconds(start + seconds(1800)));

    // Resumed: a fresh interval from now.
    h.clock.advance(minutes(3));
    // Worked: paused at start and resumed 3 minutes later, NextBreak becomes start + 3 min + 20
    // min, a full interval from the resume.
    reply = bus.call(QStringLiteral("Resume"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(h.runtime->isActive());
    EXPECT_EQ(bus.lastAnnounced("State").toString(), "running");
    EXPECT_EQ(bus.lastAnnounced("NextBreak").toLongLong(),
              epochSeconds(start + minutes(3) + minutes(20)));
    EXPECT_EQ(bus.lastAnnounced("PauseEnd").toLongLong(), 0);

    // Until resumed; resuming a running timer leaves its schedule.
    reply = bus.call(QStringLiteral("Pause"), {QVariant::fromValue(0U)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    state = bus.properties();
    EXPECT_EQ(state.value("State").toString(), "paused");
    EXPECT_EQ(state.value("PauseEnd").toLongLong(), 0);
    h.clock.advance(hours(5));
    EXPECT_EQ(bus.properties().value("State").toString(), "paused") << "no end of its own";
    ASSERT_EQ(bus.call(QStringLiteral("Resume")).type(), QDBusMessage::ReplyMessage);
    // A second Resume on a running timer must leave NextBreak where the first one set it.
    const qlonglong next = bus.properties().value("NextBreak").toLongLong();
    ASSERT_EQ(bus.call(QStringLiteral("Resume")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(bus.properties().value("NextBreak").toLongLong(), next);

    // A timed pause ends by itself, and says so.
    ASSERT_EQ(bus.call(QStringLiteral("Pause"), {QVariant::fromValue(90U)}).type(),
              QDBusMessage::ReplyMessage);
    // Marks the log, so the end of the 90-second pause must show up as a new announcement with no
    // call made.
    const std::size_t before = bus.log.changes.size();
    h.clock.advance(seconds(90));
    // Only the clock moved, so settle alone lets its work and the resulting signals arrive.
    bus.settle();
    EXPECT_GT(bus.log.changes.size(), before);
    EXPECT_EQ(bus.lastAnnounced("State").toString(), "running");
}

TEST(ControlServiceTest, BreakNowShowsTheBreakAndEachEndingIsSignalledWithHowItEnded) {
    CoordinatorHarness h;
    h.givenStored(quiet());
    h.startUp();
    ControlBus bus(h);

    // Skipped.
    ASSERT_EQ(bus.call(QStringLiteral("BreakNow")).type(), QDBusMessage::ReplyMessage);
    // Waits until the surface is the break reminder and isShowingBreak is false; these tests use
    // that pair as the mark of a break in progress.
    ASSERT_TRUE(bus.pumpUntil([&] { return h.coordinator->isShowingBreak() == false &&
                                           h.coordinator->surface.value() ==
                                               DesktopSurface::breakReminder; }));
    bus.settle();
    EXPECT_EQ(bus.lastAnnounced("State").toString(), "break");
    // NextBreak reads 0 while a break is on screen.
    EXPECT_EQ(bus.lastAnnounced("NextBreak").toLongLong(), 0);
    EXPECT_EQ(bus.log.breaks, std::vector<std::string>{"started"});
    // Skip returns the surface to settings and counts one skip, both in the BreaksSkipped property
    // and in the stored skipped counter.
    QDBusMessage reply = bus.call(QStringLiteral("Skip"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
    EXPECT_EQ(bus.lastAnnounced("State").toString(), "running");
    EXPECT_EQ(bus.lastAnnounced("BreaksSkipped").toLongLong(), 1);
    EXPECT_EQ(h.storedInt("skipped"), 1);

    // Postponed from the break screen's side.
    ASSERT_EQ(bus.call(QStringLiteral("BreakNow")).type(), QDBusMessage::ReplyMessage);
    bus.pumpUntil([&] { return h.coordinator->surface.value() == DesktopSurface::breakReminder &&
                               !h.coordinator->isShowingBreak(); });
    // Worked: Postpone during this break sets NextBreak to this moment plus 5 minutes.
    const DateTime postponedAt = h.clock.now();
    reply = bus.call(QStringLiteral("Postpone"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(bus.lastAnnounced("NextBreak").toLongLong(), epochSeconds(postponedAt + minutes(5)));
    EXPECT_EQ(bus.lastAnnounced("BreaksPostponed").toLongLong(), 1);

    // A scheduled break taken to its end on the break screen.
    h.clock.advance(minutes(5));
    // Advancing the 5 postponed minutes brings the break back as a scheduled one.
    bus.pumpUntil([&] { return h.coordinator->surface.value() == DesktopSurface::breakReminder &&
                               !h.coordinator->isShowingBreak(); });
    bus.settle();
    // Completion goes through the coordinator, not the bus, yet still reaches the client as
    // BreakEnded and as counter changes.
    EXPECT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
    bus.settle();
    EXPECT_EQ(bus.lastAnnounced("BreaksTaken").toLongLong(), 1);
    // A completed break resets the run of skips and postpones to 0.
    EXPECT_EQ(bus.lastAnnounced("ConsecutiveSkipsOrPostpones").toLongLong(), 0);

    // Each of the three breaks gave exactly one started and one ended signal, in order, and the
    // ending names how the break ended.
    EXPECT_EQ(bus.log.breaks, (std::vector<std::string>{"started", "ended:skipped", "started",
                                                        "ended:postponed", "started",
                                                        "ended:completed"}));
}

TEST(ControlServiceTest, PostponeMovesTheComingBreakAsTheTrayMenuDoes) {
    CoordinatorHarness h;
    h.givenStored(quiet());
    h.startUp();
    ControlBus bus(h);
    // With no break shown, Postpone moves the coming break 5 minutes later, counts toward the run
    // of skips and postpones, and sends no break signal.
    const qlonglong next = bus.properties().value("NextBreak").toLongLong();
    ASSERT_EQ(bus.call(QStringLiteral("Postpone")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(bus.lastAnnounced("NextBreak").toLongLong(), next + qlonglong{5 * 60});
    EXPECT_EQ(bus.lastAnnounced("ConsecutiveSkipsOrPostpones").toLongLong(), 1);
    EXPECT_EQ(h.storedInt("postponed"), 1);
    EXPECT_TRUE(bus.log.breaks.empty());
}

TEST(ControlServiceTest, AHoldIsAStateWithItsReasonAndRefusesAPostponement) {
    CoordinatorHarness h;
    h.givenStored(quiet());
    h.startUp();
    ControlBus bus(h);

    // Reporting no activity, as a locked session would, holds the timer. The state becomes held,
    // with the runtime's own pause reason as HoldReason.
    h.activity.set(false, seconds(0)); // the session locked
    h.settle();
    bus.settle();
    EXPECT_EQ(bus.lastAnnounced("State").toString(), "held");
    EXPECT_EQ(bus.lastAnnounced("HoldReason").toString().toStdString(),
              h.runtime->activityPauseReason().value_or("(none)"));
    const QVariantMap held = bus.properties();
    // Postpone while held is refused with the held error and leaves every property as it was.
    const QDBusMessage reply = bus.call(QStringLiteral("Postpone"));
    EXPECT_EQ(reply.errorName().toStdString(), control::errors::held);
    EXPECT_EQ(bus.properties(), held);

    h.activity.set(true, seconds(0));
    h.settle();
    bus.settle();
    EXPECT_EQ(bus.lastAnnounced("State").toString(), "running");
    // Once activity returns, HoldReason is announced as an empty string rather than left at its
    // old value.
    EXPECT_EQ(bus.lastAnnounced("HoldReason").toString(), "");
}

TEST(ControlServiceTest, ShowSettingsOpensTheWindowAndQuitEndsTheProgram) {
    CoordinatorHarness h;
    h.givenStored(quiet());
    h.startUp();
    ControlBus bus(h);
    // The platform log's length before the call, so logSince lists only the steps ShowSettings
    // caused.
    const std::size_t mark = h.platform.log.size();
    ASSERT_EQ(bus.call(QStringLiteral("ShowSettings")).type(), QDBusMessage::ReplyMessage);
    const auto steps = h.logSince(mark);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "window.show"), steps.end());

    ASSERT_EQ(bus.call(QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    // The harness records exit codes; Quit must end the program exactly once, with 0.
    EXPECT_TRUE(bus.pumpUntil([&] { return !h.exitCodes.empty(); }));
    EXPECT_EQ(h.exitCodes, std::vector<int>{0});
}

// ---- refusals ----

struct Refusal {
    const char* name;
    // Preferences JSON the harness starts from.
    std::string stored;
    // Whether the call is made while a break is on screen.
    bool inBreak;
    const char* method;
    QVariantList arguments;
    // The error name the reply must carry.
    const char* error;
};

// Each case gets a fresh harness and bus, so one refusal cannot leave state for the next. After
// the call the checks cover properties, the preferences file, both logs and the surface.
TEST(ControlServiceTest, EachRefusalIsANamedErrorThatChangesNothing) {
    const std::string strict = quiet(R"("strict_mode": true)");
    // Stores a run of two skips or postpones, which the skip-limit cases below treat as the limit.
    const std::string atLimit = quiet(R"("consecutiveSkipsOrPostpones": 2)");
    // Worked: a week is 7 × 86400 = 604800 s, so a 604801-second pause is one second over and is
    // refused. So is the largest 32-bit value.
    const std::vector<Refusal> cases = {
        {"skip without a break", quiet(), false, "Skip", {}, control::errors::noBreak},
        {"skip in strict mode", strict, true, "Skip", {}, control::errors::strictMode},
        {"postpone in strict mode", strict, false, "Postpone", {}, control::errors::strictMode},
        {"postpone a break in strict mode", strict, true, "Postpone", {},
         control::errors::strictMode},
        {"skip at the limit", atLimit, true, "Skip", {}, control::errors::skipLimit},
        {"postpone at the limit", atLimit, false, "Postpone", {}, control::errors::skipLimit},
        {"a break during a break", quiet(), true, "BreakNow", {},
         control::errors::breakInProgress},
        {"pause during a break", quiet(), true, "Pause", {QVariant::fromValue(60U)},
         control::errors::breakInProgress},
        {"resume during a break", quiet(), true, "Resume", {}, control::errors::breakInProgress},
        {"settings during a break", quiet(), true, "ShowSettings", {},
         control::errors::breakInProgress},
        {"a pause over a week", quiet(), false, "Pause", {QVariant::fromValue(604801U)},
         control::errors::invalidArgs},
        {"the longest pause there is", quiet(), false, "Pause",
         {QVariant::fromValue(4294967295U)}, control::errors::invalidArgs},
        {"postpone while paused", quiet(R"("timer_active": false)"), false, "Postpone", {},
         control::errors::timerOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.givenStored(c.stored);
        h.startUp();
        ControlBus bus(h);
        if (c.inBreak) {
            // Twenty virtual minutes reach the first scheduled break, as NextBreak showed at
            // start.
            h.clock.advance(minutes(20));
            ASSERT_TRUE(bus.pumpUntil([&] {
                return h.coordinator->surface.value() == DesktopSurface::breakReminder &&
                       !h.coordinator->isShowingBreak();
            }));
            bus.settle();
        }
        // Takes a snapshot of everything a refusal might touch before the call.
        const QVariantMap before = bus.properties();
        const std::string fileBefore = fileText(h.preferencesFile());
        const std::size_t changesBefore = bus.log.changes.size();
        const std::size_t breaksBefore = bus.log.breaks.size();

        const QDBusMessage reply = bus.call(QString::fromLatin1(c.method), c.arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName().toStdString(), c.error);
        EXPECT_FALSE(reply.errorMessage().isEmpty());

        // Settling first means a change signalled after the error reply would still be caught by
        // the checks below.
        bus.settle();
        EXPECT_EQ(bus.properties(), before);
        EXPECT_EQ(fileText(h.preferencesFile()), fileBefore);
        EXPECT_EQ(bus.log.changes.size(), changesBefore);
        EXPECT_EQ(bus.log.breaks.size(), breaksBefore);
        // The surface must stay where the case put it: the break reminder during a break, settings
        // otherwise.
        EXPECT_EQ(h.coordinator->surface.value(),
                  c.inBreak ? DesktopSurface::breakReminder : DesktopSurface::settings);
    }
}

// Pause takes an unsigned int. A string, a negative int and a 64-bit value do not fit that
// signature, so each must come back as an error.
TEST(ControlServiceTest, AnArgumentOfTheWrongTypeIsRefusedByTheBus) {
    CoordinatorHarness h;
    h.givenStored(quiet());
    h.startUp();
    ControlBus bus(h);
    // No refused call may change any property.
    const QVariantMap before = bus.properties();
    for (const QVariant& argument :
         {QVariant(QStringLiteral("30m")), QVariant::fromValue(-5), QVariant::fromValue(qlonglong(1) << 40)}) {
        const QDBusMessage reply = bus.call(QStringLiteral("Pause"), {argument});
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << argument.typeName();
    }
    EXPECT_EQ(bus.properties(), before);
}

} // namespace

// The bus connections and processEvents need a QCoreApplication, so it is created before
// GoogleTest parses its flags and runs the tests.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "control_service_test.moc"
