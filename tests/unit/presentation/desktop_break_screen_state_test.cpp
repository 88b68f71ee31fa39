/*
 * Tests DesktopBreakScreenState on BreakScreenFixture. Resolution requests are answered from a
 * scripted queue, a gate can hold an answer until the test opens it, and advance moves virtual
 * time to deliver the one-second ticks. The tests cover the arithmetic of secondsRemaining and a
 * countdown that requests completion once zero is shown. They check that skip and postpone allow
 * one request at a time and that a refused or failed answer re-enables the screen. They also check
 * that nothing changes after dismissal and that the content is reread from the runtime at each
 * redraw.
 */
#include "break_screen_fixture.h"
#include "module/framework_errors.h"
#include "presentation/error_report.h"

#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Action = DesktopBreakAction;

namespace {

// ---- secondsRemaining ----

TEST(BreakScreenSecondsRemainingTest, TruncatesToMillisecondsThenRoundsUpAndClamps) {
    // A fixed instant keeps the arithmetic the same on every run.
    const DateTime now(seconds(1'800'000'000));
    const std::int64_t max = DesktopBreakScreenState::maxSeconds;
    struct Case {
        const char* name;
        DateTime endsAt;
        std::int64_t expected;
    };
    // The time left is cut to whole milliseconds, rounded up to seconds and clamped to
    // 0..maxSeconds. For example, 29 s + 999 µs becomes 29 000 ms and so 29, 29.001 s becomes 30,
    // and 999 µs becomes 0 ms and so 0. The DateTime::min and DateTime::max cases check that the
    // extremes clamp rather than overflow.
    const Case cases[] = {
        {"29.001 s left", now + milliseconds(29'001), 30},
        {"exactly 29 s left", now + seconds(29), 29},
        {"29 s and 999 us: the microseconds are cut first", now + seconds(29) + 999us, 29},
        {"1 ms left", now + milliseconds(1), 1},
        {"under 1 ms left", now + 999us, 0},
        {"no time left", now, 0},
        {"1 s in the past", now - seconds(1), 0},
        {"far in the past", DateTime::min(), 0},
        {"exactly at the limit", now + seconds(max), max},
        {"one second beyond the limit", now + seconds(max + 1), max},
        {"the end of time", DateTime::max(), max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopBreakScreenState::secondsRemaining(c.endsAt, now), c.expected);
    }
}

// ---- the countdown ----

class BreakScreenCountdownTest : public BreakScreenFixture {};

// Thirty samples a second apart read 30 down to 1. The complete request goes out exactly 30 s
// after the screen was made, and nothing else is requested afterwards.
TEST_F(BreakScreenCountdownTest, ThirtySecondBreakShowsThirtyToOneThenCompletes) {
    startRuntime();
    script.answers.push_back({ScriptedAnswer::resolved, nullptr});
    const DateTime shownAt = clock.now();
    auto screen = makeScreen(seconds(30));

    std::vector<std::int64_t> shown{screen->remainingSeconds()};
    for (int i = 0; i < 29; ++i) {
        advance(seconds(1));
        shown.push_back(screen->remainingSeconds());
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t s = 30; s >= 1; --s)
        expected.push_back(s);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(script.calls.empty()) << "nothing is resolved while time is left";

    advance(seconds(1));
    EXPECT_EQ(screen->remainingSeconds(), 0);
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::complete}));
    EXPECT_EQ(script.callTimes.at(0) - shownAt, seconds(30));
    EXPECT_TRUE(screen->isResolving()) << "stays disabled until the coordinator removes it";
    EXPECT_FALSE(screen->isTicking());

    advance(seconds(10));
    EXPECT_EQ(script.calls.size(), 1u) << "a resolved break is not resolved again";
}

// The handler is connected after creation, so the first redraw recorded is the tick at 1 s showing
// 2. The tick at 3 s both redraws with 0 and requests completion.
TEST_F(BreakScreenCountdownTest, ZeroIsShownOnlyAtTheMomentOfCompletion) {
    startRuntime();
    const DateTime shownAt = clock.now();
    auto screen = makeScreen(seconds(3));
    std::vector<std::pair<Duration, std::int64_t>> redraws;
    QObject::connect(screen.get(), &DesktopBreakScreenState::changed, [&] {
        redraws.emplace_back(clock.now() - shownAt, screen->remainingSeconds());
    });
    advance(seconds(3));
    ASSERT_EQ(script.calls, (std::vector<Action>{Action::complete}));
    ASSERT_GE(redraws.size(), 3u);
    EXPECT_EQ(redraws[0], std::make_pair(Duration(seconds(1)), std::int64_t(2)));
    EXPECT_EQ(redraws[1], std::make_pair(Duration(seconds(2)), std::int64_t(1)));
    EXPECT_EQ(redraws[2], std::make_pair(Duration(seconds(3)), std::int64_t(0)));
    EXPECT_EQ(script.callTimes.at(0) - shownAt, seconds(3));
}

// An end time already in the past shows 0 at once, but completion still waits for the first tick
// at 1 s: nothing is called at 999 ms.
TEST_F(BreakScreenCountdownTest, PresentationAlreadyOverShowsZeroAndCompletesOnTheFirstTick) {
    startRuntime();
    script.answers.push_back({ScriptedAnswer::resolved, nullptr});
    auto screen = makeScreen(-seconds(5));
    EXPECT_EQ(screen->remainingSeconds(), 0);
    advance(milliseconds(999));
    EXPECT_TRUE(script.calls.empty());
    advance(milliseconds(1));
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::complete}));
    EXPECT_EQ(screen->remainingSeconds(), 0);
}

// The screen takes wall as its clock and clock as its tick source. After 1 has been shown, setting
// the wall clock back 60 s would compute 61 s left, yet the next tick still completes.
TEST_F(BreakScreenCountdownTest, CompletesOnTheTickAfterShowingOneEvenWhenTheClockWentBack) {
    startRuntime();
    // Ticks come from the timer source; the wall clock is read apart from it and can be
    // set back by the user.
    VirtualClock wall(clock.now());
    DesktopBreakPresentation presentation;
    presentation.endsAt = wall.now() + seconds(3);
    DesktopBreakScreenState screen(
        *runtime, presentation,
        [this](DesktopBreakAction action) { return answerFromScript(script, clock, action); }, wall,
        clock);
    for (int i = 0; i < 2; ++i) {
        wall.setWallClock(wall.now() + seconds(1));
        advance(seconds(1));
    }
    ASSERT_EQ(screen.remainingSeconds(), 1);
    wall.setWallClock(wall.now() - seconds(60));
    advance(seconds(1));
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::complete})) << "1 has been shown";
    EXPECT_EQ(screen.remainingSeconds(), 0);
}

// The end time is fixed when the screen is made: 10.5 s rounds up to 11. A 4 s jump plus a 1 s
// tick leaves 5.5 s, shown as 6.
TEST_F(BreakScreenCountdownTest, CountsToTheEndTimeTakenAtCreationNotByCountingTicks) {
    startRuntime();
    const DesktopBreakPresentation presentation =
        presentationEndingIn(seconds(10) + milliseconds(500));
    auto screen = makeScreen(presentation);
    EXPECT_EQ(screen->endsAt(), presentation.endsAt);
    EXPECT_EQ(screen->remainingSeconds(), 11);
    // The machine was busy for 4 s: the next tick shows the time really left (5.5 s).
    clock.setWallClock(clock.now() + seconds(4));
    advance(seconds(1));
    EXPECT_EQ(screen->remainingSeconds(), 6);
}

// Each refusal re-enables the screen, and the next tick asks again. The three requests land at 5,
// 6 and 7 s after creation, and none follow the successful one.
TEST_F(BreakScreenCountdownTest, RefusedCompletionIsTriedAgainEverySecondUntilItSucceeds) {
    startRuntime();
    script.answers = {{ScriptedAnswer::refused, nullptr},
                      {ScriptedAnswer::refused, nullptr},
                      {ScriptedAnswer::resolved, nullptr}};
    const DateTime shownAt = clock.now();
    auto screen = makeScreen(seconds(5));
    advance(seconds(5));
    EXPECT_EQ(script.calls.size(), 1u);
    EXPECT_FALSE(screen->isResolving()) << "a refusal re-enables the screen";
    advance(seconds(2));
    EXPECT_EQ(script.calls, (std::vector<Action>(3, Action::complete)));
    const std::vector<DateTime> expectedTimes{shownAt + seconds(5), shownAt + seconds(6),
                                              shownAt + seconds(7)};
    EXPECT_EQ(script.callTimes, expectedTimes);
    advance(seconds(5));
    EXPECT_EQ(script.calls.size(), 3u);
    EXPECT_EQ(screen->remainingSeconds(), 0);
}

// While the first complete request is held at the gate, five more ticks add no request. Opening it
// with a resolved answer stops the ticking.
TEST_F(BreakScreenCountdownTest, CompletionInFlightIsNotRequestedAgainByLaterTicks) {
    startRuntime();
    auto gate = holdNextAnswer(ScriptedAnswer::resolved);
    auto screen = makeScreen(seconds(1));
    advance(seconds(1));
    advance(seconds(5));
    EXPECT_EQ(script.calls.size(), 1u) << "one request at a time";
    gate->open();
    EXPECT_FALSE(screen->isTicking());
}

// ---- the buttons ----

class BreakScreenButtonsTest : public BreakScreenFixture {};

// The first skip disables the actions, and the second skip and the postpone are dropped. After the
// resolved answer the screen stays resolving and stops ticking, so 40 s later no complete request
// has been made.
TEST_F(BreakScreenButtonsTest, SkipPressedTwiceSendsOneResolution) {
    startRuntime();
    auto gate = holdNextAnswer(ScriptedAnswer::resolved);
    auto screen = makeScreen(seconds(30));
    screen->skip();
    EXPECT_TRUE(screen->isResolving());
    EXPECT_FALSE(screen->actionsEnabled());
    screen->skip();
    screen->postpone();
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::skip}));

    gate->open();
    EXPECT_TRUE(screen->isResolving());
    EXPECT_FALSE(screen->isTicking());
    advance(seconds(40));
    EXPECT_EQ(script.calls.size(), 1u);
}

// The postpone is pressed with 27 s left and the countdown reaches 25 while it is pending. The
// refusal brings the buttons and ticking back, and a second postpone goes out and, once resolved,
// stops the ticking.
TEST_F(BreakScreenButtonsTest, RefusedPostponeBringsTheButtonsBackAndTheCountdownGoesOn) {
    startRuntime();
    auto gate = holdNextAnswer(ScriptedAnswer::refused);
    auto screen = makeScreen(seconds(30));
    advance(seconds(3));
    screen->postpone();
    EXPECT_FALSE(screen->actionsEnabled());
    advance(seconds(2));
    EXPECT_EQ(screen->remainingSeconds(), 25) << "the countdown runs while the answer is awaited";
    gate->open();
    EXPECT_FALSE(screen->isResolving());
    EXPECT_TRUE(screen->actionsEnabled());
    EXPECT_TRUE(screen->isTicking());
    advance(seconds(1));
    EXPECT_EQ(screen->remainingSeconds(), 24);
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::postpone}));

    // A second press is accepted again.
    script.answers.push_back({ScriptedAnswer::resolved, nullptr});
    screen->postpone();
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::postpone, Action::postpone}));
    EXPECT_FALSE(screen->isTicking());
}

// The script answers the skip with a failure, the complete at 3 s with another failure and the
// retry at 4 s with success. Each failure reaches error reporting as a ContextualError that
// carries the context and the original exception as its cause, and it re-enables the screen as a
// refusal does.
TEST_F(BreakScreenButtonsTest, FailedResolutionIsReportedWithItsContextAndGoesNoFurther) {
    startRuntime();
    script.answers = {{ScriptedAnswer::fails, nullptr},
                      {ScriptedAnswer::fails, nullptr},
                      {ScriptedAnswer::resolved, nullptr}};
    auto screen = makeScreen(seconds(3));
    EXPECT_NO_THROW(screen->skip());

    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(describeException(reported[0]),
              "Error while resolving a desktop break: runtime unavailable");
    try {
        std::rethrow_exception(reported[0]);
    } catch (const ContextualError& error) {
        EXPECT_EQ(error.context(), "while resolving a desktop break");
        EXPECT_EQ(describeException(error.cause()), "runtime unavailable");
    } catch (...) {
        ADD_FAILURE() << "reported as another kind of error";
    }
    EXPECT_FALSE(screen->isResolving());
    EXPECT_TRUE(screen->actionsEnabled());

    // The countdown goes on and, once run out, retries the completion each second.
    advance(seconds(3));
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::skip, Action::complete}));
    EXPECT_EQ(reported.size(), 2u);
    advance(seconds(1));
    EXPECT_EQ(script.calls.size(), 3u);
    EXPECT_FALSE(screen->isTicking());
}

TEST_F(BreakScreenButtonsTest, PersistentFailureIsSummarisedByTheFrameworkErrorReporting) {
    // The module's reporting, as start-up installs it: a failure every second for a minute
    // prints the error once and then a summary at the 1st, 2nd, 4th, … repeat.
    FrameworkErrors::installAsErrorReporting();
    LogCapture log;
    startRuntime();
    // A 1 s screen first asks at 1 s and retries once a second, so 64 s gives 64 failing calls.
    // The printed error plus summaries at repeats 1, 2, 4, 8, 16 and 32 make 7 lines, ending on
    // 32. reported stays empty because installAsErrorReporting replaces the fixture's recorder.
    script.answers.assign(64, {ScriptedAnswer::fails, nullptr});
    auto screen = makeScreen(seconds(1));
    advance(seconds(64));
    EXPECT_EQ(script.calls.size(), 64u);
    EXPECT_EQ(log.count("Error while resolving a desktop break: runtime unavailable"), 1u);
    EXPECT_EQ(log.count("(the previous error repeated "), 6u);
    EXPECT_EQ(log.lines().size(), 7u);
    EXPECT_EQ(log.lines().back(), "(the previous error repeated 32 times)");
    EXPECT_TRUE(reported.empty());
}

// ---- once the screen is gone ----

class BreakScreenDismissedTest : public BreakScreenFixture {};

// Dismissed with 3 s left, the screen ignores later ticks and presses. Its count stays at 3 and it
// emits no changed signal.
TEST_F(BreakScreenDismissedTest, NeitherTicksNorButtonsChangeAnything) {
    startRuntime();
    auto screen = makeScreen(seconds(5));
    advance(seconds(2));
    screen->dismiss();
    EXPECT_FALSE(screen->isShown());
    EXPECT_FALSE(screen->isTicking());
    QSignalSpy changes(screen.get(), &DesktopBreakScreenState::changed);
    advance(seconds(30));
    screen->skip();
    screen->postpone();
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(screen->remainingSeconds(), 3);
    EXPECT_FALSE(screen->isResolving());
    EXPECT_EQ(changes.count(), 0);
}

// The skip is still pending when the screen is dismissed. Its refusal then leaves the screen
// disabled and emits nothing.
TEST_F(BreakScreenDismissedTest, AnswerArrivingAfterDismissalChangesNothing) {
    startRuntime();
    auto gate = holdNextAnswer(ScriptedAnswer::refused);
    auto screen = makeScreen(seconds(30));
    screen->skip();
    screen->dismiss();
    QSignalSpy changes(screen.get(), &DesktopBreakScreenState::changed);
    gate->open();
    EXPECT_TRUE(screen->isResolving()) << "a removed screen is not re-enabled";
    EXPECT_EQ(changes.count(), 0);
}

// The screen is destroyed while its postpone is pending, yet the failure that arrives afterwards
// is still reported.
TEST_F(BreakScreenDismissedTest, FailureArrivingAfterTheScreenIsDeletedIsStillReported) {
    startRuntime();
    auto gate = holdNextAnswer(ScriptedAnswer::fails);
    auto screen = makeScreen(seconds(30));
    screen->postpone();
    screen.reset();
    gate->open();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(describeException(reported[0]),
              "Error while resolving a desktop break: runtime unavailable");
}

// ---- what the screen shows ----

class BreakScreenContentTest : public BreakScreenFixture {};

// Each case restarts the runtime from its own stored preferences. The presentation's limit flag
// and its 99-minute postponement are ignored in favour of the runtime's values, with a default
// allowance of 2 and a default postponement of 5 min. In the first case the presentation says the
// limit is reached, but the runtime's count of 0 keeps the actions visible.
TEST_F(BreakScreenContentTest, ReadsTheRuntimeNotThePresentation) {
    struct Case {
        const char* name;
        const char* stored;
        bool presentationSaysLimitReached;
        bool actionsVisible;
        const char* note;
        const char* postponeLabel;
    };
    const Case cases[] = {
        {"defaults, nothing used", "{}", true, true,
         "0 of 2 consecutive skips or postponements used", "Postpone 5 min"},
        {"one used, longer postponement",
         R"({"consecutiveSkipsOrPostpones": 1, "postpone_minutes": 10})", false, true,
         "1 of 2 consecutive skips or postponements used", "Postpone 10 min"},
        {"limit reached since the break was presented", R"({"consecutiveSkipsOrPostpones": 2})",
         false, false, "Skip limit reached. Complete this break to reset it.", "Postpone 5 min"},
        {"a limit of one, used", R"({"maxConsecutiveSkips": 1, "consecutiveSkipsOrPostpones": 1})",
         false, false, "Skip limit reached. Complete this break to reset it.", "Postpone 5 min"},
        {"strict mode with the limit reached",
         R"({"strict_mode": true, "consecutiveSkipsOrPostpones": 3})", false, false,
         "Strict mode is on. Complete the break to continue.", "Postpone 5 min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        startRuntime(c.stored);
        DesktopBreakPresentation presentation = presentationEndingIn(seconds(30));
        presentation.skipLimitReached = c.presentationSaysLimitReached;
        presentation.postponeMinutes = 99;
        auto screen = makeScreen(presentation);
        EXPECT_EQ(screen->actionsVisible(), c.actionsVisible);
        EXPECT_EQ(screen->note().toStdString(), c.note);
        EXPECT_EQ(screen->postponeLabel().toStdString(), c.postponeLabel);
        EXPECT_EQ(screen->accessibilityLabel().toStdString(), "30 seconds remaining");
    }
}

// Changing the settings alone does not redraw the screen; the next tick does. It then reads strict
// mode, the 15-minute postponement and the 29 s left from the runtime.
TEST_F(BreakScreenContentTest, EveryRedrawReadsTheRuntimeAfresh) {
    startRuntime();
    auto screen = makeScreen(seconds(30));
    EXPECT_TRUE(screen->actionsVisible());
    BreakTimerSettings strict = runtime->settings();
    strict.strictMode = true;
    strict.postponeMinutes = 15;
    perform(runtime->updateSettings(strict));
    EXPECT_TRUE(screen->actionsVisible()) << "nothing is redrawn between ticks";
    advance(seconds(1));
    EXPECT_FALSE(screen->actionsVisible());
    EXPECT_TRUE(screen->strictMode());
    EXPECT_EQ(screen->postponeMinutes(), 15);
    EXPECT_EQ(screen->note().toStdString(), "Strict mode is on. Complete the break to continue.");
    EXPECT_EQ(screen->accessibilityLabel().toStdString(), "29 seconds remaining");
}

} // namespace
