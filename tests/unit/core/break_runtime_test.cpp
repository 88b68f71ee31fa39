/*
 * Exercises the break runtime against a preference file, a fake activity service and a manual
 * clock. It covers loading and repairing stored settings and counters, the warning and break
 * deadlines, decisions on a due break, timed pauses, and what happens when the file cannot be
 * written or the service fails. The fixture's initialize loads the store and starts the runtime,
 * advance moves the clock and fires the timers that come due, and perform runs a runtime operation
 * and yields its result. Events are collected by the fixture's listener. Helpers such as warnings
 * and breaks read those events back, while storedInt and storedBool read the file as written.
 */
#include "core/diagnostics/diagnostics.h"
#include "domain/models/preference_keys.h"
#include "runtime_fixture.h"

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::minutes;
using std::chrono::seconds;
namespace fs = std::filesystem;

namespace {

using RuntimeTest = RuntimeFixture;

TEST_F(RuntimeTest, FreshStoreStartsWithDefaultsAndWarnsThenBreaksOnTime) {
    const DateTime t0 = clock.now();
    initialize();
    EXPECT_EQ(runtime->settings(), BreakTimerSettings{});
    EXPECT_TRUE(runtime->isActive());
    // A fresh start writes both the main active key and its alias as true.
    EXPECT_EQ(storedBool(keys::timerActive), true);
    EXPECT_EQ(storedBool(keys::timerActiveAlias), true);
    EXPECT_EQ(storedInt(keys::cycleStartedAt), toEpochMilliseconds(t0));
    EXPECT_EQ(storedInt(keys::nextBreakAt), toEpochMilliseconds(t0 + minutes(20)));
    EXPECT_EQ(service.initializeCalls, 1);

    advance(minutes(21));
    // The default warning comes 10 s before the deadline, at t0 + 19 min 50 s, and the break
    // follows at t0 + 20 min.
    EXPECT_EQ(warnings(), std::vector<DateTime>{t0 + minutes(20) - seconds(10)});
    EXPECT_EQ(breaks(), std::vector<DateTime>{t0 + minutes(20)});
    EXPECT_EQ(std::get<BreakWarningDue>(events.front().event).secondsBeforeBreak, 10);
    EXPECT_TRUE(runtime->isBreakDue());
    EXPECT_EQ(runtime->cycleStartedAt(), t0); // kept through the break
    // While a break is due there is no next break to report.
    EXPECT_EQ(perform(runtime->getNextBreakAt()), std::nullopt);
}

TEST_F(RuntimeTest, StoredSettingsAndCountersAreLoadedAndAStoppedTimerStaysStopped) {
    // The file describes a stopped timer that still holds a stored deadline, cycle start and pause
    // end.
    givenStored(R"({"interval_minutes": 45, "break_duration": 60, "postpone_minutes": 10,
        "maxConsecutiveSkips": 4, "strict_mode": true, "show_warning_notification": false,
        "desktop_natural_breaks_enabled": false, "play_sound_break_start": true,
        "play_sound_break_end": false, "isTimerActive": false, "consecutiveSkipsOrPostpones": 2,
        "desktop_pause_until": 1, "desktop_next_break_at": 2, "desktop_cycle_started_at": 3})");
    initialize();
    // The positional values line up with the stored keys in the order they are listed, from
    // interval_minutes to play_sound_break_end.
    EXPECT_EQ(runtime->settings(),
              (BreakTimerSettings{45, 60, 10, 4, true, false, false, true, false}));
    EXPECT_FALSE(runtime->isActive());
    EXPECT_EQ(runtime->consecutiveSkipsOrPostpones(), 2);
    EXPECT_EQ(storedBool(keys::timerActive), false);
    EXPECT_EQ(storedBool(keys::timerActiveAlias), false);
    // An earlier schedule or timed pause is never resumed.
    for (const char* key : {keys::pauseUntil, keys::nextBreakAt, keys::cycleStartedAt})
        EXPECT_EQ(storedInt(key), std::nullopt) << key;
    // With nothing scheduled, three hours pass without a single event.
    advance(std::chrono::hours(3));
    EXPECT_TRUE(events.empty());
}

TEST_F(RuntimeTest, TimerActiveWinsOverItsAliasAndWrongTypesFallBackToDefaults) {
    // interval_minutes has the wrong type and falls back to 20 with one log line naming it, while
    // break_duration keeps its valid 45.
    givenStored(R"({"timer_active": true, "isTimerActive": false, "interval_minutes": "abc",
                    "break_duration": 45})");
    LogCapture log;
    initialize();
    EXPECT_TRUE(runtime->isActive());
    EXPECT_EQ(runtime->settings().intervalMinutes, 20);
    EXPECT_EQ(runtime->settings().breakDurationSeconds, 45);
    EXPECT_EQ(log.count("\"interval_minutes\""), 1u);
    // The alias is rewritten to agree with the main key that won.
    EXPECT_EQ(storedBool(keys::timerActiveAlias), true);
}

// A number no choice list offers (an older version's, a hand-edited file's) is set to its
// nearest choice in the store before the runtime reads it: never a break every instant.
TEST_F(RuntimeTest, StoredTimerNumbersOutsideTheirChoicesAreSetToTheNearestAtStart) {
    struct Case {
        const char* name;
        std::string stored;
        // key -> value in the store after start-up
        std::vector<std::pair<const char*, std::int64_t>> expectedStored;
        BreakTimerSettings expectedSettings;
        // The one diagnostic line, or nothing when every value is in line.
        const char* line;
    };
    // The cases imply parts of the choice lists. Intervals include 1 first, 5, 45 and 60 last.
    // Break durations include 10 first, 45, 60, 90 and 120 last. A tie rounds up: 3 lies 2 from
    // both 1 and 5, and 75 lies 15 from both 60 and 90. The int64 extremes are brought in line
    // without overflowing.
    const Case cases[] = {
        {"interval of zero",
         R"({"interval_minutes": 0})",
         {{keys::intervalMinutes, 1}},
         {.intervalMinutes = 1},
         "Stored settings outside their choices were set to the nearest choice: "
         "interval_minutes 0 -> 1"},
        {"negative interval and alias",
         R"({"interval_minutes": -5, "breakIntervalMinutes": -5})",
         {{keys::intervalMinutes, 1}, {keys::intervalMinutesAlias, 1}},
         {.intervalMinutes = 1},
         "interval_minutes -5 -> 1, breakIntervalMinutes -5 -> 1"},
        {"the far ends of the range",
         R"({"interval_minutes": -9223372036854775808, "break_duration": 9223372036854775807})",
         {{keys::intervalMinutes, 1}, {keys::breakDuration, 120}},
         {.intervalMinutes = 1, .breakDurationSeconds = 120},
         "interval_minutes -9223372036854775808 -> 1, break_duration 9223372036854775807 -> 120"},
        {"between two choices",
         R"({"interval_minutes": 7, "break_duration": 40})",
         {{keys::intervalMinutes, 5}, {keys::breakDuration, 45}},
         {.intervalMinutes = 5, .breakDurationSeconds = 45},
         "interval_minutes 7 -> 5, break_duration 40 -> 45"},
        {"equally near takes the larger",
         R"({"interval_minutes": 3, "break_duration": 75})",
         {{keys::intervalMinutes, 5}, {keys::breakDuration, 90}},
         {.intervalMinutes = 5, .breakDurationSeconds = 90},
         "interval_minutes 3 -> 5, break_duration 75 -> 90"},
        {"above the last choice",
         R"({"interval_minutes": 1000})",
         {{keys::intervalMinutes, 60}},
         {.intervalMinutes = 60},
         "interval_minutes 1000 -> 60"},
        {"break of no length",
         R"({"break_duration": 0, "breakDurationSeconds": 0})",
         {{keys::breakDuration, 10}, {keys::breakDurationAlias, 10}},
         {.breakDurationSeconds = 10},
         "break_duration 0 -> 10, breakDurationSeconds 0 -> 10"},
        {"postponement and limit",
         R"({"postpone_minutes": -1, "postponeMinutes": 4, "maxConsecutiveSkips": 0})",
         {{keys::postponeMinutes, 1},
          {keys::postponeMinutesAlias, 5},
          {keys::maxConsecutiveSkips, 1}},
         {.postponeMinutes = 1, .maxConsecutiveSkips = 1},
         "postpone_minutes -1 -> 1, postponeMinutes 4 -> 5, maxConsecutiveSkips 0 -> 1"},
        {"every value in line",
         R"({"interval_minutes": 45, "break_duration": 120, "postpone_minutes": 15,
             "maxConsecutiveSkips": 5})",
         {{keys::intervalMinutes, 45},
          {keys::breakDuration, 120},
          {keys::postponeMinutes, 15},
          {keys::maxConsecutiveSkips, 5}},
         {.intervalMinutes = 45,
          .breakDurationSeconds = 120,
          .postponeMinutes = 15,
          .maxConsecutiveSkips = 5},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the runtime and clears earlier events, so only this start's loading
        // is checked.
        restart();
        events.clear();
        givenStored(c.stored);
        LogCapture log;
        initialize();
        EXPECT_EQ(runtime->settings(), c.expectedSettings);
        for (const auto& [key, value] : c.expectedStored)
            EXPECT_EQ(storedInt(key), value) << key;
        // All repairs made during one start are reported together on a single line.
        const std::size_t lines = log.count("outside their choices");
        if (c.line) {
            EXPECT_EQ(lines, 1u) << "one line for the start";
            EXPECT_TRUE(log.contains(c.line));
        } else {
            EXPECT_EQ(lines, 0u);
        }
        const DateTime start = clock.now();
        // The repaired interval sets the first deadline, which is therefore at least one minute
        // ahead, so nothing fires in the first 59 s.
        EXPECT_EQ(runtime->nextBreakAt(), start + minutes(c.expectedSettings.intervalMinutes));
        advance(seconds(59));
        EXPECT_TRUE(breaks().empty()) << "no break within the first minute";
    }
}

// A store an older version kept (its counters only under the alias keys) counts on from its
// totals: start-up copies them to the main keys the runtime advances.
TEST_F(RuntimeTest, CountersKeptOnlyUnderTheirOlderKeysCountOnAfterStart) {
    struct Case {
        const char* name;
        std::string stored;
        const char* main;
        std::function<void(DesktopBreakRuntime&)> decide;
        std::int64_t before;
        bool moved;
    };
    const auto complete = [this](DesktopBreakRuntime& r) { perform(r.completeBreak()); };
    const auto skip = [this](DesktopBreakRuntime& r) { EXPECT_TRUE(perform(r.skipBreak())); };
    const auto postpone = [this](DesktopBreakRuntime& r) {
        EXPECT_TRUE(perform(r.postponeBreak(minutes(5))));
    };
    // The alias keys are totalBreaks for breaks, skippedCount for skipped and postponedCount for
    // postponed. A main key present with the right type is kept, and no copy is logged.
    const Case cases[] = {
        {"completed", R"({"totalBreaks": 12})", keys::breaks, complete, 12, true},
        {"skipped", R"({"skippedCount": 3})", keys::skipped, skip, 3, true},
        {"postponed", R"({"postponedCount": 4})", keys::postponed, postpone, 4, true},
        {"the main key wins", R"({"breaks": 2, "totalBreaks": 12})", keys::breaks, complete, 2,
         false},
        {"a main key of the wrong type counts as absent",
         R"({"skipped": "three", "skippedCount": 3})", keys::skipped, skip, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        givenStored(c.stored);
        LogCapture log;
        initialize();
        // The copied total is already in the file after start-up, before any decision is made.
        EXPECT_EQ(storedInt(c.main), c.before) << "in the file from the start";
        EXPECT_EQ(log.count("Break counts"), c.moved ? 1u : 0u);
        // Each decision must raise the main key by exactly one from the copied total.
        c.decide(*runtime);
        EXPECT_EQ(storedInt(c.main), c.before + 1);
    }
}

TEST_F(RuntimeTest, RestartKeepsCountersAndStartsTheCycleAfresh) {
    initialize();
    advance(minutes(20));
    perform(runtime->completeBreak());
    advance(minutes(20));
    EXPECT_TRUE(perform(runtime->skipBreak()));
    // After one completion and one skip, the consecutive count is 1, because completing reset it
    // before the skip.
    advance(minutes(7));

    restart();
    const DateTime restartedAt = clock.now();
    initialize();
    EXPECT_EQ(runtime->consecutiveSkipsOrPostpones(), 1);
    EXPECT_EQ(storedInt(keys::breaks), 1);
    EXPECT_EQ(storedInt(keys::skipped), 1);
    // The stored deadline from before the restart is not reused; the new cycle counts from
    // restartedAt.
    EXPECT_EQ(runtime->nextBreakAt(), restartedAt + minutes(20));
    EXPECT_EQ(storedInt(keys::nextBreakAt), toEpochMilliseconds(restartedAt + minutes(20)));
}

// How much time is left when the deadline is armed decides whether a warning comes.
TEST_F(RuntimeTest, WarningOnlyWhenMoreThanTenSecondsRemain) {
    struct Case {
        Duration remaining;
        bool showWarning;
        bool expectWarning;
    };
    // Ten seconds plus one microsecond is just over the limit and warns. Exactly 10 s does not,
    // and a disabled warning never arms, even with 5 minutes left.
    const Case cases[] = {{seconds(10) + 1us, true, true},
                          {seconds(10), true, false},
                          {seconds(3), true, false},
                          {minutes(5), false, false},
                          {minutes(5), true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remaining.count());
        // restart gives a runtime that has not been initialized, so the only deadline is the one
        // the postponement arms.
        restart();
        events.clear();
        perform(
            runtime->updateSettings(BreakTimerSettings{.showWarningNotification = c.showWarning}));
        // From the stopped state a postponement arms a deadline exactly this far ahead.
        const DateTime armedAt = clock.now();
        ASSERT_TRUE(perform(runtime->postponeBreak(c.remaining)));
        EXPECT_EQ(runtime->isWarningTimerArmed(), c.expectWarning);
        advance(c.remaining);
        // In every case the break fires exactly at the armed deadline.
        EXPECT_EQ(breaks(), std::vector<DateTime>{armedAt + c.remaining});
        const std::vector<DateTime> expected =
            c.expectWarning ? std::vector<DateTime>{armedAt + c.remaining - seconds(10)}
                            : std::vector<DateTime>{};
        EXPECT_EQ(warnings(), expected);
        perform(runtime->stop());
    }
}

TEST_F(RuntimeTest, DeadlineAlreadyPastFiresAtOnce) {
    initialize();
    // The wall clock jumps past the deadline; re-arming finds it in the past.
    clock.setWallClock(clock.now() + minutes(30));
    // Applying the same settings again re-arms the deadline, which now lies 30 minutes in the
    // past, so no warning is scheduled.
    perform(runtime->updateSettings(runtime->settings()));
    EXPECT_TRUE(warnings().empty());
    clock.runPending();
    // The overdue break fires on the next run of pending tasks and is stamped with the current
    // time.
    EXPECT_EQ(breaks(), std::vector<DateTime>{clock.now()});
    EXPECT_TRUE(runtime->isBreakDue());
}

TEST_F(RuntimeTest, DeadlineAtTheFarEndOfThePastFiresAtOnceThoughTimePassedSinceItWasSet) {
    // An absurd negative interval (a record is taken as given; only the store's values are
    // brought in line at start) puts the deadline a whole range of time before the start of
    // the cycle; the cycle is held while the user is away, so "now" has moved on by the time
    // the deadline is armed again. The time left must saturate, not wrap into the far future.
    initialize();
    service.set(true, seconds(60));
    clock.runPending();
    ASSERT_TRUE(runtime->isActivityPaused());
    // The true argument marks an interval edit, which recomputes the deadline with the huge
    // negative interval. The hold keeps it unarmed, so nothing fires yet.
    perform(
        runtime->updateSettings(BreakTimerSettings{.intervalMinutes = -9223372036854775807}, true));
    ASSERT_TRUE(events.empty());
    // Five milliseconds pass before the return, so re-arming measures a deadline that lies even
    // further back than the interval alone.
    clock.advance(std::chrono::milliseconds(5));
    service.set(true, seconds(0));
    clock.runPending();
    checkInvariants();
    EXPECT_TRUE(warnings().empty());
    // Because the time left saturates at zero, the break fires now instead of at a wrapped instant
    // in the future.
    EXPECT_EQ(breaks(), std::vector<DateTime>{clock.now()});
    EXPECT_TRUE(runtime->isBreakDue());
}

TEST_F(RuntimeTest, EventsArriveAfterTheEmittingStepAndUnheardOnesAreDropped) {
    initialize();
    subscription.cancel();
    advance(minutes(20)); // the break comes with nobody listening
    EXPECT_TRUE(runtime->isBreakDue());
    listen();
    // The event emitted with no listener was not kept, so the listener added later receives
    // nothing.
    clock.runPending();
    EXPECT_TRUE(events.empty());

    perform(runtime->completeBreak());
    std::vector<std::string> order;
    // A second listener records when it is called relative to the timer step.
    auto second =
        runtime->events().listen([&](const BreakRuntimeEvent&) { order.push_back("heard"); });
    // Fire the deadline by hand so nothing else runs: the listener is not called inside it.
    clock.runNextUntil(clock.now() + minutes(20)); // the warning timer
    order.push_back("after warning step");
    // Running pending tasks delivers the queued warning event, so "heard" comes after the marker.
    clock.runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"after warning step", "heard"}));
}

TEST_F(RuntimeTest, StopClearsEverythingAndStartRunsAFreshCycle) {
    initialize();
    advance(minutes(5));
    perform(runtime->stop());
    EXPECT_FALSE(runtime->isActive());
    EXPECT_EQ(storedBool(keys::timerActive), false);
    EXPECT_EQ(storedInt(keys::nextBreakAt), std::nullopt);
    EXPECT_EQ(storedInt(keys::cycleStartedAt), std::nullopt);
    advance(minutes(60));
    // An hour passes while stopped without a single event.
    EXPECT_TRUE(events.empty());

    const DateTime startedAt = clock.now();
    // start uses the settings it is given: a one-minute interval puts the deadline one minute
    // after startedAt.
    perform(runtime->start(BreakTimerSettings{.intervalMinutes = 1}));
    EXPECT_EQ(storedBool(keys::timerActive), true);
    EXPECT_EQ(storedInt(keys::nextBreakAt), toEpochMilliseconds(startedAt + minutes(1)));
    advance(minutes(1));
    EXPECT_EQ(breaks(), std::vector<DateTime>{startedAt + minutes(1)});
}

TEST_F(RuntimeTest, ConsecutiveLimitAndStrictModeRefuseWithoutWriting) {
    struct Case {
        const char* name;
        BreakTimerSettings settings;
        std::vector<char> actions; // s = skip, p = postpone, c = complete
        std::vector<bool> accepted;
    };
    // Limit 2: two skips raise the count to 2, then the third skip and a postpone are refused,
    // completing resets the count and the next postpone passes. Limit 0 and strict mode refuse
    // every skip and postpone but still accept completion.
    const Case cases[] = {
        {"limit 2",
         {.maxConsecutiveSkips = 2},
         {'s', 's', 's', 'p', 'c', 'p'},
         {true, true, false, false, true, true}},
        {"limit 0", {.maxConsecutiveSkips = 0}, {'s', 'p', 'c', 's'}, {false, false, true, false}},
        {"strict", {.strictMode = true}, {'s', 'p', 'c', 'p'}, {false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir local;
        store = std::make_unique<PreferenceStore>(local.path() / "p.json");
        // Each case gets its own temporary folder, store and runtime, so counters start empty; the
        // same clock is passed for both clock parameters.
        runtime = std::make_unique<DesktopBreakRuntime>(service, *store, clock, clock);
        initialize();
        // Settings given through updateSettings are used as they are, so a limit of 0 stays 0
        // here, whereas a stored 0 would be raised to 1 at start.
        perform(runtime->updateSettings(c.settings));
        // Each action applies to the break on screen; a refusal leaves it there.
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            if (!runtime->isBreakDue())
                advance(minutes(c.settings.intervalMinutes) + minutes(6));
            ASSERT_TRUE(runtime->isBreakDue());
            // The file's bytes are saved before the action so a refusal can be shown to write
            // nothing.
            const std::string before = readFile(store->path());
            bool ok = true;
            switch (c.actions[i]) {
            case 's':
                ok = perform(runtime->skipBreak());
                break;
            case 'p':
                ok = perform(runtime->postponeBreak(minutes(5)));
                break;
            default:
                perform(runtime->completeBreak());
            }
            EXPECT_EQ(ok, c.accepted[i]) << "action " << i;
            // An accepted decision clears the due break, while a refused one leaves it due.
            EXPECT_EQ(runtime->isBreakDue(), !ok) << "action " << i;
            if (!ok) {
                EXPECT_EQ(readFile(store->path()), before) << "a refusal writes nothing";
            }
        }
    }
}

TEST_F(RuntimeTest, DecisionsKeepTheCountersInTheStore) {
    // The counters start from stored totals so each increment is visible: skipped 4 becomes 5,
    // postponed 9 becomes 10, and breaks 100 becomes 101.
    givenStored(R"({"skipped": 4, "postponed": 9, "breaks": 100})");
    initialize();
    advance(minutes(20));
    const DateTime skippedAt = clock.now();
    EXPECT_TRUE(perform(runtime->skipBreak()));
    EXPECT_EQ(storedInt(keys::skipped), 5);
    EXPECT_EQ(storedInt(keys::consecutiveSkipsOrPostpones), 1);
    // A skip starts a full new cycle from the moment of skipping.
    EXPECT_EQ(runtime->nextBreakAt(), skippedAt + minutes(20));
    EXPECT_FALSE(runtime->isBreakDue());

    advance(minutes(20));
    const DateTime postponedAt = clock.now();
    EXPECT_TRUE(perform(runtime->postponeBreak(minutes(5))));
    EXPECT_EQ(storedInt(keys::postponed), 10);
    EXPECT_EQ(storedInt(keys::consecutiveSkipsOrPostpones), 2);
    EXPECT_EQ(runtime->nextBreakAt(), postponedAt + minutes(5)); // a showing break moves to now + 5
    EXPECT_TRUE(runtime->isPostponed());

    advance(minutes(5));
    // Once the postponed deadline arrives, the break is due and no longer counts as postponed.
    EXPECT_FALSE(runtime->isPostponed());
    perform(runtime->completeBreak());
    EXPECT_EQ(storedInt(keys::breaks), 101);
    // Completing resets the consecutive count both in the store and in memory.
    EXPECT_EQ(storedInt(keys::consecutiveSkipsOrPostpones), 0);
    EXPECT_EQ(runtime->consecutiveSkipsOrPostpones(), 0);
}

TEST_F(RuntimeTest, PostponingAheadOfTimeAddsToThePendingDeadline) {
    initialize();
    advance(minutes(8)); // 12 minutes left
    const DateTime now = clock.now();
    EXPECT_TRUE(perform(runtime->postponeBreak(minutes(5))));
    // Postponing before the deadline adds 5 minutes to the 12 left, giving 17 minutes from now,
    // and moves the cycle start to now.
    EXPECT_EQ(runtime->nextBreakAt(), now + minutes(17));
    EXPECT_EQ(runtime->cycleStartedAt(), now);
    EXPECT_TRUE(runtime->isPostponed());
    // Zero and negative postponements are refused and leave the consecutive count at 1.
    for (Duration bad : {Duration::zero(), Duration(-minutes(1))})
        EXPECT_FALSE(perform(runtime->postponeBreak(bad)));
    EXPECT_EQ(runtime->consecutiveSkipsOrPostpones(), 1);
    advance(minutes(17));
    EXPECT_EQ(breaks(), std::vector<DateTime>{now + minutes(17)});
}

TEST_F(RuntimeTest, TimedPauseResumesWithTheSettingsThenInForce) {
    initialize();
    advance(minutes(3));
    const DateTime pausedAt = clock.now();
    perform(runtime->pauseFor(std::chrono::hours(8)));
    EXPECT_FALSE(runtime->isActive());
    EXPECT_EQ(storedBool(keys::timerActive), false);
    EXPECT_EQ(storedInt(keys::pauseUntil), toEpochMilliseconds(pausedAt + std::chrono::hours(8)));
    EXPECT_EQ(storedInt(keys::nextBreakAt), std::nullopt);
    EXPECT_TRUE(runtime->isDeadlineTimerArmed()); // the resume timer
    EXPECT_EQ(runtime->pausedUntil(), pausedAt + std::chrono::hours(8));

    // A settings change made during the pause is what the resume uses, so the deadline falls 30
    // minutes after the pause ends.
    perform(runtime->updateSettings(BreakTimerSettings{.intervalMinutes = 30}));
    advance(std::chrono::hours(8));
    EXPECT_TRUE(runtime->isActive());
    EXPECT_EQ(runtime->pausedUntil(), std::nullopt);
    EXPECT_EQ(storedInt(keys::pauseUntil), std::nullopt);
    EXPECT_EQ(runtime->nextBreakAt(), pausedAt + std::chrono::hours(8) + minutes(30));
    EXPECT_TRUE(events.empty());

    perform(runtime->pauseFor(-minutes(1))); // already over: resumes at once
    // Running pending tasks lets the already-due resume timer fire.
    clock.runPending();
    EXPECT_TRUE(runtime->isActive());

    // Whatever ends a pause early ends what pausedUntil says.
    const std::function<void()> endings[] = {
        [this] { perform(runtime->stop()); },
        [this] { perform(runtime->start(runtime->settings())); },
        [this] { EXPECT_TRUE(perform(runtime->postponeBreak(minutes(5)))); },
        [this] { perform(runtime->completeBreak()); },
    };
    // Each ending is tried on a fresh 30-minute pause, and each must clear the pause end it
    // reports; postponing is accepted during a pause.
    for (const auto& end : endings) {
        perform(runtime->pauseFor(minutes(30)));
        ASSERT_EQ(runtime->pausedUntil(), clock.now() + minutes(30));
        end();
        EXPECT_EQ(runtime->pausedUntil(), std::nullopt);
    }
}

TEST_F(RuntimeTest, AResumeOnADiskThatCannotBeWrittenStillTurnsTheTimerOn) {
    // The test is skipped where a read-only folder cannot be made.
    if (const auto why = ReadOnlyFolder::unavailable())
        GTEST_SKIP() << *why;
    initialize();
    perform(runtime->pauseFor(minutes(1)));
    std::vector<std::string> reported;
    // The handler collects any error that reaches the global handler during the resume.
    setGlobalErrorHandler([&](std::exception_ptr e) { reported.push_back(describeException(e)); });
    ReadOnlyFolder readOnly(dir.path()); // the resume's store writes fail
    advance(minutes(1));
    setGlobalErrorHandler(nullptr);
    // The streamed front() is only evaluated when the expectation fails, which is exactly when
    // reported has an entry.
    EXPECT_TRUE(reported.empty()) << reported.front();
    EXPECT_TRUE(runtime->isActive());
    EXPECT_EQ(runtime->nextBreakAt(), clock.now() + minutes(20));
    EXPECT_EQ(store->getBool(keys::timerActive), true);
    EXPECT_EQ(storedBool(keys::timerActive), false) << "the file keeps what it had";
    // The failed save is kept as a save problem, while the store holds the new state in memory.
    EXPECT_TRUE(store->saveProblem().value());
}

TEST_F(RuntimeTest, SettingsChanges) {
    initialize();
    const DateTime t0 = clock.now();

    // Stopped: only the settings change, nothing is written.
    perform(runtime->stop());
    const std::string before = readFile(store->path());
    perform(runtime->updateSettings(BreakTimerSettings{.intervalMinutes = 40}));
    EXPECT_EQ(runtime->settings().intervalMinutes, 40);
    EXPECT_EQ(readFile(store->path()), before);

    // No time has passed since t0, so this cycle starts at t0.
    perform(runtime->start(BreakTimerSettings{}));
    advance(minutes(5));
    // A plain change keeps the deadline; an interval edit keeps the elapsed time.
    perform(runtime->updateSettings(BreakTimerSettings{.intervalMinutes = 30}));
    EXPECT_EQ(runtime->nextBreakAt(), t0 + minutes(20));
    perform(runtime->updateSettings(BreakTimerSettings{.intervalMinutes = 30}, true));
    // With the interval edit, the 5 elapsed minutes are kept: the cycle still began at t0, and the
    // deadline becomes t0 + 30 min, which is also written to the store.
    EXPECT_EQ(runtime->nextBreakAt(), t0 + minutes(30));
    EXPECT_EQ(storedInt(keys::nextBreakAt), toEpochMilliseconds(t0 + minutes(30)));

    // A postponed deadline survives an interval edit.
    EXPECT_TRUE(perform(runtime->postponeBreak(minutes(5))));
    const auto postponed = runtime->nextBreakAt();
    perform(runtime->updateSettings(BreakTimerSettings{.intervalMinutes = 10}, true));
    // The postponed deadline stays as it was, even though the interval changed to 10.
    EXPECT_EQ(runtime->nextBreakAt(), postponed);

    // A plain change while a break is due starts a fresh cycle.
    advance(*postponed - clock.now());
    ASSERT_TRUE(runtime->isBreakDue());
    perform(runtime->updateSettings(BreakTimerSettings{.intervalMinutes = 10}));
    EXPECT_FALSE(runtime->isBreakDue());
    // The fresh cycle started by the plain change uses the new 10-minute interval from now.
    EXPECT_EQ(runtime->nextBreakAt(), clock.now() + minutes(10));
}

TEST_F(RuntimeTest, ServiceFailureEndsInitializeAfterLoadingButSchedulesNothing) {
    // The interval is loaded, but the stored deadline is removed before the service fails.
    givenStored(R"({"interval_minutes": 15, "desktop_next_break_at": 5})");
    service.failInitialize = true;
    // The service's failure surfaces from initialize as a std::runtime_error.
    EXPECT_THROW(initialize(), std::runtime_error);
    EXPECT_EQ(runtime->settings().intervalMinutes, 15);
    // The timer counts as active, yet nothing is scheduled or armed.
    EXPECT_TRUE(runtime->isActive());
    EXPECT_EQ(storedInt(keys::nextBreakAt), std::nullopt);
    EXPECT_FALSE(runtime->nextBreakAt());
    EXPECT_FALSE(runtime->isDeadlineTimerArmed());
    // No subscription exists: a state change does nothing.
    service.set(false, seconds(0));
    clock.runPending();
    // The lock report never reaches the runtime, so the last state still shows an active session.
    EXPECT_TRUE(runtime->lastActivityState().sessionActive);
}

// The timer runs from memory while its writes fail, and the first write that lands again
// saves what it counted meanwhile.
TEST_F(RuntimeTest, ADiskThatCannotBeWrittenNeverStopsTheTimer) {
    if (const auto why = ReadOnlyFolder::unavailable())
        GTEST_SKIP() << *why;
    initialize();
    // From here on every save fails until readOnly is released.
    ReadOnlyFolder readOnly(dir.path());
    advance(minutes(20));
    ASSERT_TRUE(runtime->isBreakDue());
    perform(runtime->completeBreak());
    EXPECT_FALSE(runtime->isBreakDue());
    EXPECT_EQ(runtime->nextBreakAt(), clock.now() + minutes(20));
    // The store counts the break in memory even though the file does not.
    EXPECT_EQ(store->getInt(keys::breaks), 1);
    EXPECT_EQ(storedInt(keys::breaks), std::nullopt) << "the file keeps what it had";
    EXPECT_TRUE(store->saveProblem().value());

    advance(minutes(20));
    // The deadline set from memory after the first completion still fires while saves fail.
    EXPECT_TRUE(runtime->isBreakDue()) << "the next break comes on time from memory";
    readOnly.release();
    perform(runtime->completeBreak());
    // The first save after release writes both completed breaks and the new deadline, and the save
    // problem clears.
    EXPECT_EQ(storedInt(keys::breaks), 2);
    EXPECT_EQ(storedInt(keys::nextBreakAt), toEpochMilliseconds(clock.now() + minutes(20)));
    EXPECT_EQ(store->saveProblem().value(), std::nullopt);
}

} // namespace
