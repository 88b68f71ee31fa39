/*
 * Drives the break runtime with presence reports from a fake desktop activity service, and checks
 * how idle time and session locks hold the break cycle, which reason each hold shows, and whether
 * the user's return shifts or restarts the cycle. Each report goes through the presence helper,
 * which sets the service state, runs the clock's due tasks so the runtime receives the change, and
 * then checks the fixture invariants. Expected deadlines are written from t0, the start of the
 * first cycle, plus whole minutes or seconds. The table cases also check that a hold always leaves
 * the deadline timer unarmed.
 */
#include "domain/models/preference_keys.h"
#include "runtime_fixture.h"

#include <functional>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

class ActivityStepTest : public RuntimeFixture {
protected:
    void SetUp() override {
        // Every test starts from an initialized runtime, so t0 is also the moment its first cycle
        // begins.
        initialize();
        t0 = clock.now();
    }
    // The user's presence as the system reports it, delivered like the real stream.
    void presence(bool sessionActive, seconds idle) {
        service.set(sessionActive, idle);
        // Running pending tasks lets the runtime's subscription receive the new state before the
        // test inspects anything.
        clock.runPending();
        checkInvariants();
    }
    const std::optional<std::string>& reason() const { return runtime->activityPauseReason(); }

    DateTime t0;
};

TEST_F(ActivityStepTest, IdleThresholdsGiveTheirReasons) {
    struct Case {
        bool sessionActive;
        int idle;
        bool naturalBreaks;
        std::optional<std::string> reason;
    };
    // Read with the thresholds: with natural breaks on, idle under 60 s gives no hold, 60 to 119 s
    // gives away, and 120 s or more gives a natural break. A locked session holds whatever the
    // idle time or setting. With natural breaks off, an active session never holds, even at 600 s
    // idle.
    const Case cases[] = {
        {true, 59, true, std::nullopt},
        {true, 60, true, "Paused while you are away"},
        {true, 119, true, "Paused while you are away"},
        {true, 120, true, "Natural break detected"},
        {false, 0, true, "Screen locked or computer asleep"},
        {false, 600, true, "Screen locked or computer asleep"},
        {true, 600, false, std::nullopt},
        {false, 600, false, "Screen locked or computer asleep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.idle) + (c.sessionActive ? " active" : " locked") +
                     (c.naturalBreaks ? "" : " natural breaks off"));
        perform(
            runtime->updateSettings(BreakTimerSettings{.naturalBreaksEnabled = c.naturalBreaks}));
        presence(c.sessionActive, seconds(c.idle));
        EXPECT_EQ(reason(), c.reason);
        EXPECT_EQ(runtime->isActivityPaused(), c.reason.has_value());
        EXPECT_EQ(runtime->isDeadlineTimerArmed(), !c.reason.has_value());
        // An active, zero-idle state followed by a default start means the next case begins
        // unheld, with a fresh cycle.
        presence(true, seconds(0));
        perform(runtime->start(BreakTimerSettings{}));
    }
}

TEST_F(ActivityStepTest, ShortAbsenceIsLeftOutOfTheCycle) {
    advance(minutes(4));
    presence(true, seconds(60)); // idle since minute 3
    advance(seconds(30));
    EXPECT_EQ(perform(runtime->getNextBreakAt()), t0 + minutes(20)); // unchanged while held
    presence(true, seconds(0));
    EXPECT_FALSE(runtime->isActivityPaused());
    // The hold began when the idle report arrived at minute 4, not when idleness began at minute
    // 3, so only the 30 s held are added. The cycle start moves from t0 to t0 + 30 s and the
    // deadline from t0 + 20 min to t0 + 20 min 30 s, both in memory and in the store.
    EXPECT_EQ(runtime->cycleStartedAt(), t0 + seconds(30));
    EXPECT_EQ(runtime->nextBreakAt(), t0 + minutes(20) + seconds(30));
    EXPECT_EQ(storedInt(keys::nextBreakAt), toEpochMilliseconds(t0 + minutes(20) + seconds(30)));
    // At t0 + 21 min 30 s the shifted deadline has passed exactly once.
    advance(minutes(17));
    EXPECT_EQ(breaks(), std::vector<DateTime>{t0 + minutes(20) + seconds(30)});
}

TEST_F(ActivityStepTest, NaturalBreakDuringTheHoldRestartsTheCycleOnReturn) {
    advance(minutes(10));
    presence(true, seconds(60));
    advance(minutes(1));
    // The idle time passes 120 s within the same hold, which turns the reason into a natural break
    // and marks the cycle to restart on return.
    presence(true, seconds(120));
    EXPECT_EQ(reason(), "Natural break detected");
    EXPECT_TRUE(runtime->restartCycleOnResume());
    advance(minutes(3));
    const DateTime back = clock.now();
    // One second of idle is below the 60 s threshold, so this report ends the hold.
    presence(true, seconds(1));
    EXPECT_EQ(runtime->cycleStartedAt(), back);
    EXPECT_EQ(runtime->nextBreakAt(), back + minutes(20));
    EXPECT_EQ(reason(), std::nullopt);
}

TEST_F(ActivityStepTest, LockRestartsTheCycleOnlyAfterTwoMinutes) {
    struct Case {
        seconds locked;
        bool restart;
    };
    for (const auto& c : {Case{seconds(90), false}, Case{seconds(119), false},
                          Case{seconds(120), true}, Case{seconds(130), true}}) {
        SCOPED_TRACE(c.locked.count());
        // Natural breaks are off, so only the lock holds the cycle, which shows the two-minute
        // restart does not depend on that setting.
        perform(runtime->start(BreakTimerSettings{.naturalBreaksEnabled = false}));
        const DateTime start = clock.now();
        advance(minutes(5));
        presence(false, seconds(0));
        advance(c.locked);
        presence(true, seconds(0));
        const DateTime back = clock.now();
        // Example: locked 90 s, the deadline moves from start + 20 min to start + 21 min 30 s.
        // Locked 120 s, it becomes back + 20 min, a full new cycle.
        EXPECT_EQ(runtime->nextBreakAt(),
                  c.restart ? back + minutes(20) : start + minutes(20) + c.locked);
    }
}

TEST_F(ActivityStepTest, RestartDecisionUsesTheReasonInForceWhenTheHoldEnds) {
    // Locked for three minutes, but the session comes back idle: the reason is then "away",
    // and without a natural-break mark the hold ends without a restart.
    perform(runtime->updateSettings(BreakTimerSettings{}));
    presence(false, seconds(0));
    advance(minutes(3));
    // Seventy seconds of idle falls in the away band, so the hold goes on under the away reason.
    presence(true, seconds(70));
    EXPECT_EQ(reason(), "Paused while you are away");
    presence(true, seconds(0));
    // The hold ran from t0 to t0 + 3 min, so the first deadline moves by those 3 minutes.
    EXPECT_EQ(runtime->nextBreakAt(), t0 + minutes(20) + minutes(3));
}

TEST_F(ActivityStepTest, StatesWhileABreakIsDueOrStoppedOnlyUpdateTheLastState) {
    advance(minutes(20));
    ASSERT_TRUE(runtime->isBreakDue());
    // The break is already due, so even a lock with long idle only records the state and starts no
    // hold.
    presence(false, seconds(500));
    EXPECT_FALSE(runtime->isActivityPaused());
    EXPECT_FALSE(runtime->lastActivityState().sessionActive);

    perform(runtime->stop());
    presence(true, seconds(200));
    EXPECT_FALSE(runtime->isActivityPaused());
    EXPECT_EQ(runtime->lastActivityState().idleTime, seconds(200));
}

TEST_F(ActivityStepTest, StartAndSettingsChangesKeepTheHoldAndStopClearsIt) {
    presence(false, seconds(0));
    perform(runtime->start(BreakTimerSettings{}));
    EXPECT_TRUE(runtime->isActivityPaused());
    EXPECT_FALSE(runtime->isDeadlineTimerArmed());
    // An interval edit made while held still leaves the deadline unarmed until the hold ends.
    perform(runtime->updateSettings(BreakTimerSettings{.intervalMinutes = 5}, true));
    EXPECT_TRUE(runtime->isActivityPaused());
    EXPECT_FALSE(runtime->isDeadlineTimerArmed());
    perform(runtime->stop());
    EXPECT_FALSE(runtime->isActivityPaused());
    EXPECT_EQ(reason(), std::nullopt);
}

TEST_F(ActivityStepTest, TimedPauseEndsTheHold) {
    // Away from minute 3, a pause of one minute at minute 4, back before it ends: the
    // resume starts a full cycle, with no shift left over from the ended hold.
    advance(minutes(3));
    presence(true, seconds(60));
    advance(minutes(1));
    // The timed pause at minute 4 discards the hold along with its reason and start time.
    perform(runtime->pauseFor(minutes(1)));
    EXPECT_FALSE(runtime->isActivityPaused());
    EXPECT_EQ(reason(), std::nullopt);
    EXPECT_EQ(runtime->activityPausedAt(), std::nullopt);
    presence(true, seconds(0));
    advance(minutes(1));
    // The pause ends at minute 5. Because the hold was discarded, the cycle starts afresh there
    // instead of being shifted.
    const DateTime resumedAt = t0 + minutes(5);
    EXPECT_TRUE(runtime->isActive());
    EXPECT_FALSE(runtime->isActivityPaused());
    EXPECT_EQ(runtime->cycleStartedAt(), resumedAt);
    EXPECT_EQ(runtime->nextBreakAt(), resumedAt + minutes(20));
    EXPECT_TRUE(runtime->isDeadlineTimerArmed());
}

TEST_F(ActivityStepTest, ALockThatCameWhileNothingCountedHoldsTheNextCycle) {
    // The lock arrives while no deadline runs (paused, stopped, break due); the operation
    // that starts the next cycle applies it at once.
    struct Case {
        const char* name;
        std::function<void()> stopCounting;
        std::function<void()> countAgain;
    };
    // Each case stops counting, reports a lock while nothing counts, then starts counting again;
    // the lock must take effect inside that restarting operation.
    const Case cases[] = {
        {"resume after a timed pause", [&] { perform(runtime->pauseFor(minutes(10))); },
         [&] { advance(minutes(10)); }},
        {"start after stop", [&] { perform(runtime->stop()); },
         [&] { perform(runtime->start(BreakTimerSettings{})); }},
        {"settings change while a break is due",
         [&] {
             advance(*runtime->nextBreakAt() - clock.now());
             ASSERT_TRUE(runtime->isBreakDue());
         },
         [&] { perform(runtime->updateSettings(BreakTimerSettings{})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.stopCounting();
        presence(false, seconds(0));
        EXPECT_FALSE(runtime->isActivityPaused()) << "nothing counts yet";
        c.countAgain();
        EXPECT_TRUE(runtime->isActive());
        EXPECT_TRUE(runtime->isActivityPaused());
        EXPECT_EQ(reason(), "Screen locked or computer asleep");
        EXPECT_FALSE(runtime->isDeadlineTimerArmed());
        EXPECT_FALSE(runtime->isWarningTimerArmed());
        // Unlock and start again so the next case begins from a running, unheld cycle.
        presence(true, seconds(0));
        perform(runtime->start(BreakTimerSettings{}));
    }
}

TEST_F(ActivityStepTest, LockedAtStartUpHoldsTheFirstCycle) {
    // The runtime is rebuilt and the service is locked before initialize reads its first state.
    restart();
    service.current = DesktopActivityState{false, seconds(0)};
    initialize();
    EXPECT_TRUE(runtime->isActivityPaused());
    EXPECT_EQ(reason(), "Screen locked or computer asleep");
    EXPECT_FALSE(runtime->isDeadlineTimerArmed());
    // Thirty minutes pass with no break, because the first cycle never starts counting.
    advance(minutes(30));
    EXPECT_TRUE(breaks().empty());
}

} // namespace
