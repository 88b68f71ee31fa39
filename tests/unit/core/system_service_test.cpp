/*
 * Tests the Windows desktop system service against a fake host and a fake notification component
 * on a virtual clock. Parsing of the host's activity record is checked case by case. The fixture
 * then covers the two-second poll, host pushes, failed or unanswered questions, and the reported
 * reason idle detection is unavailable. The warning tests follow one notification from showing to
 * its automatic or early withdrawal. The last fixtures put the break runtime on the real service,
 * so idle time and locks reach it through the channel.
 */
#include "core/async/channel_call.h"
#include "core/diagnostics/diagnostics.h"
#include "core/theme/windows_appearance.h"
#include "data/services/desktop_break_runtime.h"
#include "data/services/windows_desktop_system_service.h"
#include "fake_host.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using channels::MethodResult;
using channels::Value;
using channels::ValueMap;
using std::chrono::minutes;
using std::chrono::seconds;
namespace names = channels::names;

namespace {

// Builds a record with only the given entries, so a case can leave out either key.
Value stateMap(std::optional<Value> active, std::optional<Value> idle) {
    ValueMap map;
    if (active)
        map.emplace(Value(names::activity::kSessionActive), *active);
    if (idle)
        map.emplace(Value(names::activity::kIdleSeconds), *idle);
    return map;
}

TEST(ActivityStateParsingTest, ReadsTheHostsRecord) {
    struct Case {
        const char* name;
        Value reply;
        bool active;
        long idle;
    };
    // No reply or an empty map reads as an active session with no idle time. Integers of either
    // width are taken as they are, and a real is rounded to the nearest second: 61.6 to 62, 61.4
    // to 61.
    const Case cases[] = {
        {"no reply", Value(), true, 0},
        {"empty map", ValueMap{}, true, 0},
        {"locked, 32-bit idle", stateMap(Value(false), Value(std::int32_t(61))), false, 61},
        {"64-bit idle", stateMap(Value(true), Value(std::int64_t(5'000'000'000))), true,
         5'000'000'000},
        {"real rounds up", stateMap(std::nullopt, Value(61.6)), true, 62},
        {"real rounds down", stateMap(std::nullopt, Value(61.4)), true, 61},
        {"only the session", stateMap(Value(false), std::nullopt), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = WindowsDesktopSystemService::parseActivityState(c.reply);
        EXPECT_EQ(state.sessionActive, c.active);
        EXPECT_EQ(state.idleTime.count(), c.idle);
    }
}

TEST(ActivityStateParsingTest, RejectsWrongTypes) {
    // Each entry has a value of the wrong kind, or one no whole count of seconds can hold. Cases:
    // a string or integer session flag, a string idle time, NaN, infinity, 1e300, a list, a bare
    // string.
    const Value bad[] = {
        stateMap(Value("yes"), Value(1)),
        stateMap(Value(true), Value("5")),
        stateMap(Value(std::int32_t(1)), std::nullopt),
        stateMap(std::nullopt, Value(std::numeric_limits<double>::quiet_NaN())),
        stateMap(std::nullopt, Value(std::numeric_limits<double>::infinity())),
        stateMap(std::nullopt, Value(1e300)),
        Value(channels::ValueList{Value(1)}),
        Value("idle"),
    };
    for (const auto& reply : bad)
        EXPECT_THROW(WindowsDesktopSystemService::parseActivityState(reply), std::invalid_argument)
            << channels::toDebugString(reply);
}

class SystemServiceTest : public ::testing::Test {
protected:
    // Subscribing in the constructor catches every state the service emits, including any during
    // initialize.
    SystemServiceTest() {
        subscription = service.activityStates().listen(
            [this](const DesktopActivityState& s) { emitted.push_back(s); });
    }
    // The error handler is global, so it is cleared before the errors vector it writes into goes
    // away.
    ~SystemServiceTest() override { setGlobalErrorHandler(nullptr); }

    void initialize() { run(service.initialize(), clock); }
    void collectErrors() {
        setGlobalErrorHandler(
            [this](std::exception_ptr e) { errors.push_back(describeException(e)); });
    }

    // Members are built in declaration order, so the clock, host, notification component and
    // appearance exist before the service that takes them.
    VirtualClock clock;
    FakeHost host{clock};
    FakeNotificationComponent notifications{clock};
    WindowsAppearance appearance;
    WindowsDesktopSystemService service{host.moduleMessenger(), clock, notifications, appearance};
    Subscription subscription;
    std::vector<DesktopActivityState> emitted;
    std::vector<std::string> errors;
};

TEST_F(SystemServiceTest, PollsEveryTwoSecondsAndEmitsOnlyChanges) {
    initialize();
    // Initialize asks once; ten more seconds at one poll every two seconds make six questions.
    EXPECT_EQ(host.stateRequests, 1);
    clock.advance(seconds(10));
    EXPECT_EQ(host.stateRequests, 6);
    EXPECT_TRUE(emitted.empty()); // present user: the state never changed

    host.idleFor(seconds(0));
    clock.advance(seconds(6)); // idle 2, 4, 6
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted.back(), (DesktopActivityState{true, seconds(6)}));
    host.input();
    host.locked = true;
    clock.advance(seconds(6)); // locked and present: one change, then the same state
    ASSERT_EQ(emitted.size(), 4u);
    EXPECT_EQ(emitted.back(), (DesktopActivityState{false, seconds(0)}));
    EXPECT_EQ(service.lastState(), emitted.back());
}

TEST_F(SystemServiceTest, FailedRefreshKeepsTheLastStateSaysWhyOnceAndTheNextTickTriesAgain) {
    collectErrors();
    LogCapture log;
    initialize();
    std::vector<std::optional<std::string>> reasons;
    Subscription watching = service.activityUnavailable().listen(
        [&](const std::optional<std::string>& reason) { reasons.push_back(reason); });
    host.locked = true;
    const MethodResult unavailable =
        MethodResult::failure(std::string(names::activity::kMonitorUnavailableCode),
                              std::string(names::activity::kMonitorUnavailableMessage));
    // Three failures, then an empty list, which is not a map; the four polls in eight seconds use
    // up all four.
    host.scripted = {unavailable, unavailable, unavailable,
                     MethodResult::success(Value(channels::ValueList{}))};
    clock.advance(seconds(8));
    EXPECT_TRUE(emitted.empty());
    // The host is locked by now, but failed refreshes keep the last state, still the active one
    // from initialize.
    EXPECT_TRUE(service.lastState().sessionActive);
    EXPECT_TRUE(errors.empty()) << "a desktop without idle time is not an unhandled error";
    // Three failures of one kind: said once, with the host's words; then another reason.
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0], std::string(names::activity::kMonitorUnavailableMessage));
    EXPECT_EQ(reasons[1], "The activity state is not a map.");
    // Two log lines, one per distinct reason.
    EXPECT_EQ(log.count("Idle detection is unavailable: "), 2u);
    // The source answers again.
    clock.advance(seconds(2));
    // The poll at ten seconds gets the real, locked state: one change, and the unavailable reason
    // is cleared.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_FALSE(emitted[0].sessionActive);
    EXPECT_EQ(service.activityUnavailable().value(), std::nullopt);
    EXPECT_EQ(log.count("Idle detection is available again."), 1u);
}

TEST_F(SystemServiceTest, ANoIdleSourceAtStartDoesNotStopInitializeAndIsPickedUpLater) {
    LogCapture log;
    // Five failures cover initialize's question and the next four polls; the poll at ten seconds
    // is the sixth question and succeeds.
    for (int i = 0; i < 5; ++i)
        host.scripted.push_back(
            MethodResult::failure(std::string(names::activity::kMonitorUnavailableCode),
                                  std::string("sway did not provide the user's idle time.")));
    initialize();
    EXPECT_EQ(service.activityUnavailable().value(), "sway did not provide the user's idle time.");
    EXPECT_EQ(log.count("Idle detection is unavailable: sway did not provide the user's idle "
                        "time. Breaks keep their schedule without idle holds."),
              1u);
    clock.advance(seconds(10));
    EXPECT_EQ(host.stateRequests, 6) << "the poll keeps trying";
    EXPECT_EQ(service.activityUnavailable().value(), std::nullopt) << "and found the source";
    // The push still leads to a question, so the push handler was registered although the first
    // question failed.
    host.push(names::activity::kActivityChanged); // the handler is there
    clock.runPending();
    EXPECT_EQ(host.stateRequests, 7);
}

TEST_F(SystemServiceTest, AnUnansweredQuestionEndsAtTheLimitAndALateAnswerIsDropped) {
    collectErrors();
    LogCapture log;
    host.holdStateAnswers = true;
    // The outcome lives outside the task, so the test can inspect it while initialize is still
    // waiting.
    auto out = std::make_shared<Outcome<void>>();
    [[maybe_unused]] auto running = captureOutcome(service.initialize(), out);
    // Initialize ends exactly at the answer limit, not a microsecond before, and without an error;
    // the missing answer only marks idle detection unavailable.
    clock.advance(WindowsDesktopSystemService::answerLimit - 1us);
    EXPECT_FALSE(out->done) << "waits for the host up to the limit";
    clock.advance(1us);
    ASSERT_TRUE(out->done) << "and no longer";
    EXPECT_FALSE(out->error);
    EXPECT_EQ(service.activityUnavailable().value(),
              std::string(WindowsDesktopSystemService::noAnswerMessage));
    EXPECT_EQ(log.count("Idle detection is unavailable: The host did not answer within 2 "
                        "seconds."),
              1u);

    // The answer comes after all, locked: dropped with one line, nothing changes.
    host.locked = true;
    // Only one question is held at this point.
    ASSERT_EQ(host.held.size(), 1u);
    host.answerHeld();
    clock.runPending();
    EXPECT_EQ(log.count("The host's activity state came after the 2-second limit and is "
                        "dropped."),
              1u);
    // The late answer carries the locked state, yet nothing is emitted and the last state stays
    // active.
    EXPECT_TRUE(emitted.empty());
    EXPECT_TRUE(service.lastState().sessionActive);

    // The host answers in time again: the next poll takes it.
    host.holdStateAnswers = false;
    // The next poll is answered at once and its locked state is taken: one change, and the reason
    // is cleared.
    clock.advance(WindowsDesktopSystemService::pollInterval);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_FALSE(emitted[0].sessionActive);
    EXPECT_EQ(service.activityUnavailable().value(), std::nullopt);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(SystemServiceTest, HostPushesRefreshAndAreAnsweredWithNull) {
    initialize();
    host.locked = true;
    // An activity push refreshes the state, an appearance push bumps the appearance revision, and
    // an unknown method is still answered. Each of the three answers is a success with no value.
    host.push(names::activity::kActivityChanged);
    host.push(names::activity::kAppearanceChanged);
    host.push("somethingElse");
    clock.runPending();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_FALSE(emitted[0].sessionActive);
    EXPECT_EQ(appearance.revision(), 1u);
    ASSERT_EQ(host.pushAnswers.size(), 3u);
    for (const auto& answer : host.pushAnswers)
        EXPECT_EQ(answer, MethodResult::success());

    // A refresh that fails while handling the push answers the host with an error.
    host.scripted.push_back(MethodResult::failure("activity_monitor_unavailable"));
    host.push(names::activity::kActivityChanged);
    clock.runPending();
    ASSERT_EQ(host.pushAnswers.size(), 4u);
    EXPECT_TRUE(host.pushAnswers.back().isError());
}

TEST_F(SystemServiceTest, OverlappingRefreshesEmitAChangeOnce) {
    initialize();
    host.locked = true;
    // A poll tick and a push in flight together, both answered with the new state.
    clock.advance(seconds(2) - 1us);
    host.push(names::activity::kActivityChanged);
    clock.advance(1us);
    clock.runPending();
    // Three questions counting initialize's, yet only one emitted change.
    EXPECT_EQ(host.stateRequests, 3);
    EXPECT_EQ(emitted.size(), 1u);
}

TEST_F(SystemServiceTest, CheckForUpdatesIsNotConfigured) {
    try {
        // Anything but a StateError with this message fails the test.
        run(service.checkForUpdates(), clock);
        FAIL() << "no error";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Updates are not configured for this build.");
    }
}

// The warning notification: shown through the component, withdrawn through the host.
class WarningChainTest : public SystemServiceTest {
protected:
    // The component writes its calls into order, and initialize runs before each test.
    void SetUp() override {
        notifications.log = &order;
        initialize();
    }
    void warn() { run(service.showBreakWarning(10), clock); }
    std::vector<std::string> order;
};

TEST_F(WarningChainTest, ShowsTheWarningAndWithdrawsItAfterTenSeconds) {
    warn();
    ASSERT_EQ(notifications.shown.size(), 1u);
    const auto& n = notifications.shown[0];
    EXPECT_EQ(n.id, 1);
    EXPECT_EQ(n.title, "Lumivo break coming up");
    EXPECT_EQ(n.body, "Your eye break starts in 10 seconds.");
    // The sound entry is present but silent and does not loop.
    EXPECT_EQ(n.sound.source, "ms-winsoundevent:Notification.Default");
    EXPECT_TRUE(n.sound.silent);
    EXPECT_FALSE(n.sound.loop);
    EXPECT_EQ(notifications.initializations,
              (std::vector<std::vector<std::string>>{{"Lumivo Desktop", "Quorvane.Lumivo.Desktop",
                                                      "31917a77-5a8d-47d0-ab45-ea3579e93415"}}));
    // The host withdraws the warning exactly ten seconds after showing it, not a microsecond
    // before.
    clock.advance(seconds(10) - 1us);
    EXPECT_EQ(host.dismissals, 0);
    clock.advance(1us);
    EXPECT_EQ(host.dismissals, 1);
    EXPECT_FALSE(service.warningNotifications()->isShown());
}

TEST_F(WarningChainTest, BreakBeginningWithdrawsAtOnceAndCancelsTheTimer) {
    warn();
    // Three seconds in, the break begins: the warning goes at once, and the pending withdrawal is
    // disarmed so it cannot dismiss again at ten seconds.
    clock.advance(seconds(3));
    run(service.beginBreak(), clock);
    EXPECT_EQ(host.dismissals, 1);
    EXPECT_FALSE(service.warningNotifications()->isAutoWithdrawArmed());
    clock.advance(seconds(20));
    EXPECT_EQ(host.dismissals, 1);
    run(service.beginBreak(), clock); // nothing shown: the host is not asked
    EXPECT_EQ(host.dismissals, 1);
}

TEST_F(WarningChainTest, ANewWarningWithdrawsTheShownOneFirst) {
    // The host and the component write into one log: what counts is the order between them.
    host.log = &order;
    // Returns the calls after mark, without the host's polling questions, which come in between on
    // their own schedule.
    auto since = [this](std::size_t mark) {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < order.size(); ++i)
            if (order[i] != "host.getActivityState")
                out.push_back(order[i]);
        return out;
    };
    std::size_t mark = order.size();
    warn();
    // The first warning initializes the component; later warnings reuse it.
    EXPECT_EQ(since(mark), (std::vector<std::string>{"initialize", "show"}));

    // Still on screen: the host has withdrawn it before the component shows the new one.
    mark = order.size();
    warn();
    EXPECT_EQ(since(mark), (std::vector<std::string>{"host.dismissBreakWarning", "show"}));

    // Withdrawn after its time on screen, or when the break began: nothing left to withdraw.
    clock.advance(seconds(10));
    mark = order.size();
    warn();
    EXPECT_EQ(since(mark), std::vector<std::string>{"show"});
    run(service.beginBreak(), clock);
    mark = order.size();
    warn();
    EXPECT_EQ(since(mark), std::vector<std::string>{"show"});

    EXPECT_EQ(notifications.initializations.size(), 1u);
    EXPECT_EQ(notifications.shown.size(), 4u);
    // Three dismissals: the early one before the second warning, the automatic one ten seconds
    // after it, and the one when the break began.
    EXPECT_EQ(host.dismissals, 3);
}

TEST_F(WarningChainTest, RefusedInitialisationFailsAndIsRetriedAtTheNextWarning) {
    // The first initialization is refused: the call fails with this message, nothing is shown and
    // no withdrawal is armed. The next warning initializes again and shows.
    notifications.initializeAnswers = {false};
    try {
        warn();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Windows notifications could not be initialized.");
    }
    EXPECT_TRUE(notifications.shown.empty());
    EXPECT_FALSE(service.warningNotifications()->isAutoWithdrawArmed());
    warn();
    EXPECT_EQ(notifications.initializations.size(), 2u);
    EXPECT_EQ(notifications.shown.size(), 1u);
}

// Prepared ahead, the warning goes out in the very turn it is due: nothing that the same
// turn goes on to do (making the break windows) can hold it back.
TEST_F(WarningChainTest, APreparedWarningIsSentInTheTurnItIsDue) {
    // The preparation's work runs through runPending, before any warning is asked for.
    service.prepareBreakWarning();
    clock.runPending();
    ASSERT_EQ(notifications.initializations.size(), 1u);
    // The notification is shown during the call itself, before its task is run; running the task
    // afterwards initializes nothing more.
    auto warning = service.showBreakWarning(10);
    EXPECT_EQ(notifications.shown.size(), 1u);
    run(std::move(warning), clock);
    EXPECT_EQ(notifications.initializations.size(), 1u);
}

TEST_F(WarningChainTest, APreparationThatFailedIsMadeAgainAtTheWarning) {
    // A refused preparation leaves the component uninitialized, so the warning initializes a
    // second time and then shows.
    notifications.initializeAnswers = {false};
    service.prepareBreakWarning();
    clock.runPending();
    warn();
    EXPECT_EQ(notifications.initializations.size(), 2u);
    EXPECT_EQ(notifications.shown.size(), 1u);
}

TEST_F(WarningChainTest, FailedWithdrawalIsLoggedAndCompletes) {
    LogCapture log;
    host.dismissResult =
        MethodResult::failure(std::string(names::activity::kNotificationDismissalFailedCode),
                              std::string("Element not found."));
    warn();
    // beginBreak completes despite the failed dismissal; the log carries both the fixed text and
    // the host's message.
    run(service.beginBreak(), clock);
    EXPECT_EQ(log.count("Warning notification dismissal failed: "), 1u);
    EXPECT_EQ(log.count("Element not found."), 1u);
}

// The runtime's holds and natural breaks, driven through the real service and channel.
class ActivityThroughChannelTest : public SystemServiceTest {
protected:
    void SetUp() override {
        // The runtime is initialized before every test, and t0 records when, so deadlines can be
        // checked against it.
        run(runtime.initialize(), clock);
        t0 = clock.now();
    }
    // Declared in this order because the store is built from the directory path and the runtime
    // takes the store.
    TempDir dir;
    PreferenceStore store{dir.path() / "preferences.json"};
    DesktopBreakRuntime runtime{service, store, clock, clock};
    DateTime t0;
};

// A desktop that cannot tell the user's idle time at first: the timer runs, and holds once
// the source appears.
class NoIdleSourceAtStartTest : public SystemServiceTest {
protected:
    TempDir dir;
    PreferenceStore store{dir.path() / "preferences.json"};
    DesktopBreakRuntime runtime{service, store, clock, clock};
};

TEST_F(NoIdleSourceAtStartTest, TheTimerRunsAndHoldsOnceTheSourceAppears) {
    LogCapture log;
    // At one question every two seconds, thirty failures last about a minute.
    for (int i = 0; i < 30; ++i) // a minute without an idle source
        host.scripted.push_back(
            MethodResult::failure(std::string(names::activity::kMonitorUnavailableCode)));
    const DateTime t0 = clock.now();
    run(runtime.initialize(), clock);
    EXPECT_TRUE(runtime.isActive());
    // Without idle time the timer still starts, with its deadline twenty minutes from the start.
    EXPECT_EQ(runtime.nextBreakAt(), t0 + minutes(20));
    host.idleFor(seconds(0));
    clock.advance(seconds(59));
    EXPECT_FALSE(runtime.isActivityPaused()) << "no source: no hold";
    // Thirty identical failures give one log line.
    EXPECT_EQ(log.count("Idle detection is unavailable: "), 1u);
    clock.advance(seconds(3)); // the source answers: idle 62 s
    EXPECT_EQ(runtime.activityPauseReason(), "Paused while you are away");
}

TEST_F(NoIdleSourceAtStartTest, AHostThatNeverAnswersHoldsStartUpForTwoLimitsAtMost) {
    host.holdStateAnswers = true;
    const DateTime t0 = clock.now();
    // (A moment more than the two limits: timers due at the same instant run one by one.)
    run(runtime.initialize(), clock, 2 * WindowsDesktopSystemService::answerLimit + 1us);
    EXPECT_LE(clock.now() - t0, 2 * WindowsDesktopSystemService::answerLimit)
        << "the service's question and the runtime's";
    // The runtime starts anyway: its deadline is set, its timer armed, and there is no idle hold.
    EXPECT_TRUE(runtime.isActive());
    EXPECT_EQ(runtime.nextBreakAt(), t0 + minutes(20));
    EXPECT_TRUE(runtime.isDeadlineTimerArmed());
    EXPECT_FALSE(runtime.isActivityPaused());

    // The answers come in the end, late: the questions still waiting for them end too.
    host.holdStateAnswers = false;
    host.answerHeld();
    clock.runPending();
}

TEST_F(ActivityThroughChannelTest, IdleHoldsWithinOnePollAndTwoMinutesRestart) {
    // Five minutes in, the user goes idle and the holds follow the polled idle time: away at 60 s,
    // natural break at 120 s. Input ends the hold at the next poll, with a full new interval from
    // then.
    clock.advance(minutes(5));
    host.idleFor(seconds(0));
    clock.advance(seconds(58));
    EXPECT_FALSE(runtime.isActivityPaused()); // idle 58 s
    clock.advance(seconds(2));
    EXPECT_EQ(runtime.activityPauseReason(), "Paused while you are away"); // idle 60 s
    clock.advance(seconds(60));
    EXPECT_EQ(runtime.activityPauseReason(), "Natural break detected"); // idle 120 s
    clock.advance(seconds(30));
    host.input();
    clock.advance(seconds(2));
    EXPECT_FALSE(runtime.isActivityPaused());
    EXPECT_EQ(runtime.nextBreakAt(), clock.now() + minutes(20));
}

TEST_F(ActivityThroughChannelTest, LockShiftsOrRestartsByItsLength) {
    struct Case {
        seconds locked;
        bool restart;
    };
    // A 90-second lock pushes the deadline later by the lock's length; a 130-second lock restarts
    // the interval from the unlock. Each case restarts the timer with natural breaks off, so idle
    // time plays no part.
    for (const auto& c : {Case{seconds(90), false}, Case{seconds(130), true}}) {
        SCOPED_TRACE(c.locked.count());
        run(runtime.start(BreakTimerSettings{.naturalBreaksEnabled = false}), clock);
        const DateTime start = clock.now();
        clock.advance(minutes(3));
        host.locked = true;
        host.push(names::activity::kActivityChanged);
        clock.runPending();
        ASSERT_EQ(runtime.activityPauseReason(), "Screen locked or computer asleep");
        clock.advance(c.locked);
        host.locked = false;
        host.push(names::activity::kActivityChanged);
        clock.runPending();
        const DateTime back = clock.now();
        EXPECT_EQ(runtime.nextBreakAt(),
                  c.restart ? back + minutes(20) : start + minutes(20) + c.locked);
    }
}

TEST_F(ActivityThroughChannelTest, NaturalBreaksOffIgnoresIdleTime) {
    run(runtime.updateSettings(BreakTimerSettings{.naturalBreaksEnabled = false}), clock);
    host.idleFor(seconds(0));
    clock.advance(minutes(10));
    EXPECT_FALSE(runtime.isActivityPaused());
    // Ten idle minutes bring no hold: the original deadline still stands, or the break is already
    // due.
    EXPECT_TRUE(runtime.isBreakDue() || runtime.nextBreakAt() == t0 + minutes(20));
}

} // namespace
