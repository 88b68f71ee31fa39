/*
 * Tests two things. The first is the map form of DesktopBreakPresentation: fromMap and toMap, the
 * requiredInt and requiredBool readers, and remaining seconds. The second is SecondaryBreakApp
 * talking to a host over a loopback messenger pair. The fixture's host channel answers "ready" and
 * "resolveBreak" from scripted results, records every call, and can hold resolve replies to answer
 * later. Messages are posted to a VirtualClock, so nothing moves until runPending or advance.
 * Failures the app does not catch reach a global error handler that collects them in `unhandled`,
 * and each test checks that list.
 */
#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "core/diagnostics/diagnostics.h"
#include "domain/models/desktop_break_presentation.h"
#include "presentation/screens/secondary_break_app.h"
#include "presentation/theme/app_theme.h"
#include "virtual_clock.h"

#include <QPointer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lumivo;
using namespace lumivo::testing;
using channels::MethodResult;
using channels::Value;
using channels::ValueMap;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace names = channels::names::secondaryBreak;

namespace {

// A theme map holding isDark plus seven colours stored as 64-bit integers. The colour values only
// need to round-trip, so their meaning does not matter here.
ValueMap themeMap() {
    return ValueMap{
        {Value("isDark"), Value(true)},
        {Value("primary"), Value(std::int64_t(0xFF8AB4F8))},
        {Value("onPrimary"), Value(std::int64_t(0xFF0B2E5C))},
        {Value("surface"), Value(std::int64_t(0xFF121418))},
        {Value("onSurface"), Value(std::int64_t(0xFFE2E2E6))},
        {Value("onSurfaceVariant"), Value(std::int64_t(0xFFC4C6D0))},
        {Value("outline"), Value(std::int64_t(0xFF8E9099))},
        {Value("outlineVariant"), Value(std::int64_t(0xFF44474E))},
    };
}

// A valid presentation: the break ends at endsAtMs (epoch milliseconds), 5 postpone minutes, a
// limit of 2, and `used` of those already spent.
ValueMap presentationMap(std::int64_t endsAtMs, std::int64_t used = 1,
                         bool limitReached = false) {
    return ValueMap{
        {Value("endsAtMilliseconds"), Value(endsAtMs)},
        {Value("postponeMinutes"), Value(std::int64_t(5))},
        {Value("maxConsecutiveSkips"), Value(std::int64_t(2))},
        {Value("consecutiveSkipsOrPostpones"), Value(used)},
        {Value("strictMode"), Value(false)},
        {Value("skipLimitReached"), Value(limitReached)},
    };
}

// Both helpers take the map by value and return the changed copy, so a shared base map is never
// altered.
ValueMap with(ValueMap map, std::string_view key, Value value) {
    map.insert_or_assign(Value(key), std::move(value));
    return map;
}

ValueMap without(ValueMap map, std::string_view key) {
    map.erase(Value(key));
    return map;
}

// ---- the map forms ----

TEST(PresentationMapTest, ReadsEveryKeyAndWritesTheSameForm) {
    // The theme is added too, so the round trip below covers it.
    ValueMap map = with(presentationMap(1'800'000'030'000, 1), "theme", Value(themeMap()));
    const DesktopBreakPresentation presentation = DesktopBreakPresentation::fromMap(map);
    EXPECT_EQ(presentation.endsAt, fromEpochMilliseconds(1'800'000'030'000));
    EXPECT_EQ(presentation.postponeMinutes, 5);
    EXPECT_EQ(presentation.maxConsecutiveSkips, 2);
    EXPECT_EQ(presentation.consecutiveSkipsOrPostpones, 1);
    EXPECT_FALSE(presentation.strictMode);
    EXPECT_FALSE(presentation.skipLimitReached);
    ASSERT_TRUE(presentation.theme);
    EXPECT_TRUE(presentation.theme->isDark);
    EXPECT_EQ(presentation.theme->primary, 0xFF8AB4F8u);
    EXPECT_EQ(presentation.theme->outlineVariant, 0xFF44474Eu);
    // toMap writes the exact form that was read, including the nested theme and the integer types.
    EXPECT_EQ(presentation.toMap(), map);

    DesktopBreakPresentation noTheme = presentation;
    noTheme.theme.reset();
    EXPECT_EQ(noTheme.toMap().count(Value("theme")), 0u) << "no theme, no key";
    // A point between milliseconds is written rounded toward negative infinity.
    noTheme.endsAt = fromEpochMilliseconds(-5) + std::chrono::microseconds(500);
    EXPECT_EQ(noTheme.toMap().at(Value("endsAtMilliseconds")), Value(std::int64_t(-5)));
}

TEST(PresentationMapTest, EdgeCasesOfTheForm) {
    const std::int64_t limit = DesktopBreakPresentation::maxEpochMilliseconds;
    enum class Outcome { accepted, formatError, rangeError };
    struct Case {
        const char* name;
        ValueMap map;
        Outcome outcome;
        std::string message; // the format error's text
        bool hasTheme = false;
    };
    const ValueMap base = presentationMap(1'800'000'030'000);
    // Real numbers are rejected even when they hold whole values, while a 32-bit integer is
    // accepted. A theme of the wrong type is dropped silently, but a theme map with a bad key is
    // an error. endsAtMilliseconds is range-checked to ±limit before later keys are read.
    const std::vector<Case> cases = {
        {"endsAtMilliseconds a real number", with(base, "endsAtMilliseconds", Value(1.8e12)),
         Outcome::formatError, "Missing or invalid endsAtMilliseconds."},
        {"endsAtMilliseconds missing", without(base, "endsAtMilliseconds"), Outcome::formatError,
         "Missing or invalid endsAtMilliseconds."},
        {"endsAtMilliseconds a string", with(base, "endsAtMilliseconds", Value("soon")),
         Outcome::formatError, "Missing or invalid endsAtMilliseconds."},
        {"postponeMinutes 5.0", with(base, "postponeMinutes", Value(5.0)), Outcome::formatError,
         "Missing or invalid postponeMinutes."},
        {"postponeMinutes as a 32-bit integer", with(base, "postponeMinutes", Value(5)),
         Outcome::accepted, ""},
        {"maxConsecutiveSkips null", with(base, "maxConsecutiveSkips", Value()),
         Outcome::formatError, "Missing or invalid maxConsecutiveSkips."},
        {"consecutiveSkipsOrPostpones a boolean",
         with(base, "consecutiveSkipsOrPostpones", Value(true)), Outcome::formatError,
         "Missing or invalid consecutiveSkipsOrPostpones."},
        {"strictMode an integer", with(base, "strictMode", Value(1)), Outcome::formatError,
         "Missing or invalid strictMode."},
        {"skipLimitReached missing", without(base, "skipLimitReached"), Outcome::formatError,
         "Missing or invalid skipLimitReached."},
        {"the first bad key in reading order wins",
         without(without(base, "strictMode"), "postponeMinutes"), Outcome::formatError,
         "Missing or invalid postponeMinutes."},
        {"endsAtMilliseconds is checked before the other keys",
         with(without(base, "postponeMinutes"), "endsAtMilliseconds", Value(limit + 1)),
         Outcome::rangeError, ""},
        {"endsAtMilliseconds at the upper limit", with(base, "endsAtMilliseconds", Value(limit)),
         Outcome::accepted, ""},
        {"endsAtMilliseconds at the lower limit", with(base, "endsAtMilliseconds", Value(-limit)),
         Outcome::accepted, ""},
        {"endsAtMilliseconds beyond the upper limit",
         with(base, "endsAtMilliseconds", Value(limit + 1)), Outcome::rangeError, ""},
        {"endsAtMilliseconds beyond the lower limit",
         with(base, "endsAtMilliseconds", Value(-limit - 1)), Outcome::rangeError, ""},
        {"theme a string: no theme", with(base, "theme", Value("dark")), Outcome::accepted, ""},
        {"theme null: no theme", with(base, "theme", Value()), Outcome::accepted, ""},
        {"theme a map", with(base, "theme", Value(themeMap())), Outcome::accepted, "", true},
        {"theme without outline", with(base, "theme", Value(without(themeMap(), "outline"))),
         Outcome::formatError, "Missing or invalid outline."},
        {"theme without isDark", with(base, "theme", Value(without(themeMap(), "isDark"))),
         Outcome::formatError, "Missing or invalid isDark."},
        {"theme with a real colour",
         with(base, "theme", Value(with(themeMap(), "primary", Value(4.0e9)))),
         Outcome::formatError, "Missing or invalid primary."},
        {"an empty map", ValueMap{}, Outcome::formatError,
         "Missing or invalid endsAtMilliseconds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.outcome) {
        case Outcome::accepted: {
            const auto presentation = DesktopBreakPresentation::fromMap(c.map);
            EXPECT_EQ(presentation.theme.has_value(), c.hasTheme);
            break;
        }
        case Outcome::formatError:
            // The error is caught by type so its message can be compared. Any other exception
            // escapes and fails the test.
            try {
                DesktopBreakPresentation::fromMap(c.map);
                ADD_FAILURE() << "accepted";
            } catch (const PresentationFormatError& error) {
                EXPECT_EQ(std::string(error.what()), c.message);
            }
            break;
        case Outcome::rangeError:
            EXPECT_THROW(DesktopBreakPresentation::fromMap(c.map), std::out_of_range);
            break;
        }
    }
}

// Each reader names the missing or mistyped key in its message and does not convert between
// integer and boolean.
TEST(PresentationMapTest, TheReadersNameTheKey) {
    const ValueMap map{{Value("n"), Value(std::int64_t(7))}, {Value("b"), Value(false)}};
    EXPECT_EQ(requiredInt(map, "n"), 7);
    EXPECT_FALSE(requiredBool(map, "b"));
    try {
        requiredBool(map, "n");
        ADD_FAILURE() << "an integer read as a boolean";
    } catch (const PresentationFormatError& error) {
        EXPECT_STREQ(error.what(), "Missing or invalid n.");
    }
    EXPECT_THROW(requiredInt(map, "b"), PresentationFormatError);
    EXPECT_THROW(requiredInt(map, "absent"), PresentationFormatError);
}

// Remaining time is first truncated to whole milliseconds and then rounded up to seconds, never
// going below zero. 29 s + 999 µs truncates to 29,000 ms, giving 29. 999 µs truncates to 0 ms,
// giving 0. 29.001 s rounds up to 30. The extremes min and max must not overflow.
TEST(PresentationMapTest, RemainingSecondsTruncatesToMillisecondsRoundsUpAndStaysAtZero) {
    const DateTime now(seconds(1'800'000'000));
    struct Case {
        const char* name;
        DateTime endsAt;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"29.001 s left", now + milliseconds(29'001), 30},
        {"exactly 29 s left", now + seconds(29), 29},
        {"29 s and 999 us", now + seconds(29) + std::chrono::microseconds(999), 29},
        {"under 1 ms left", now + std::chrono::microseconds(999), 0},
        {"in the past", now - seconds(3), 0},
        {"far in the past", DateTime::min(), 0},
        {"the end of time", DateTime::max(),
         (DateTime::max() - now).count() / 1'000'000 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopBreakPresentation presentation;
        presentation.endsAt = c.endsAt;
        EXPECT_EQ(presentation.remainingSecondsAt(now), c.expected);
    }
}

// ---- the app over a host on a loopback pair, on virtual time ----

// The host's end of "lumivo/secondary_break": answers "ready" and "resolveBreak" from a
// script and records every call; messages travel through the virtual clock's post, as the
// engine's messenger hands them to the next turn of the event loop.
class SecondaryBreakAppTest : public ::testing::Test {
protected:
    // The pair delivers each message through clock.post, so calls and replies wait for runPending
    // or advance.
    SecondaryBreakAppTest()
        : pair([this](std::function<void()> task) { clock.post(std::move(task)); }),
          host(pair.host(), std::string(names::kChannel)) {
        // The global error handler captures this fixture, so the destructor removes it again.
        setGlobalErrorHandler(
            [this](std::exception_ptr error) { unhandled.push_back(describeException(error)); });
        host.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                calls.push_back(call);
                if (call.method == names::kReady) {
                    reply(readyAnswer);
                } else if (call.method == names::kResolveBreak) {
                    // A held reply is kept unanswered so a test can answer it later or never.
                    if (holdResolve) {
                        heldReplies.push_back(reply);
                        return;
                    }
                    reply(resolveAnswer);
                } else {
                    // Any other method gets "not implemented".
                    reply.notImplemented();
                }
            });
        app = std::make_unique<SecondaryBreakApp>(pair.module(), clock, clock);
    }
    ~SecondaryBreakAppTest() override {
        // The app is destroyed first, while the fixture members it may touch still exist.
        app.reset();
        setGlobalErrorHandler(nullptr);
    }

    std::int64_t nowMs(std::int64_t plusMs = 0) const {
        return toEpochMilliseconds(clock.now()) + plusMs;
    }

    // Sends "breakStateChanged" and returns the app's answer.
    MethodResult push(Value argument, std::string method = std::string(names::kBreakStateChanged)) {
        // One runPending delivers the call and its answer. If no answer comes, value_or's "not
        // implemented" makes the caller's comparisons fail instead of crashing.
        std::optional<MethodResult> answer;
        host.invokeMethod(std::move(method), std::move(argument),
                          [&answer](MethodResult result) { answer = std::move(result); });
        clock.runPending();
        EXPECT_TRUE(answer) << "every host call is answered";
        return answer.value_or(MethodResult::notImplemented());
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& call : calls)
            out.push_back(call.method);
        return out;
    }

    VirtualClock clock;
    channels::LoopbackMessengerPair pair;
    channels::MethodChannel host;
    std::unique_ptr<SecondaryBreakApp> app;
    // By default "ready" succeeds with no value, meaning no break, and "resolveBreak" answers
    // true.
    MethodResult readyAnswer = MethodResult::success();
    MethodResult resolveAnswer = MethodResult::success(Value(true));
    bool holdResolve = false;
    std::vector<channels::MethodReply> heldReplies;
    std::vector<channels::MethodCall> calls;
    std::vector<std::string> unhandled;
};

TEST_F(SecondaryBreakAppTest, StartAsksReadyWithoutWaitingAndShowsTheMapOfTheReply) {
    readyAnswer = MethodResult::success(Value(presentationMap(nowMs(30'000))));
    app->start();
    EXPECT_FALSE(app->hasPresentation()) << "start does not wait for the reply";
    EXPECT_TRUE(calls.empty()) << "the call is delivered on the next turn";

    clock.runPending();
    // "ready" is sent once, with a null argument.
    EXPECT_EQ(methods(), std::vector<std::string>{"ready"});
    EXPECT_TRUE(calls.at(0).argument.isNull());
    ASSERT_TRUE(app->hasPresentation());
    // The clock has not moved, so all 30 seconds remain.
    EXPECT_EQ(app->remainingSeconds(), 30);
    EXPECT_EQ(app->postponeLabel(), "Postpone 5 min");
    // The note combines consecutiveSkipsOrPostpones (1) with maxConsecutiveSkips (2).
    EXPECT_EQ(app->note(), "1 of 2 consecutive skips or postponements used");
    EXPECT_TRUE(app->actionsVisible());
    EXPECT_TRUE(app->isTicking());
    EXPECT_TRUE(unhandled.empty());
}

TEST_F(SecondaryBreakAppTest, ReadyWithoutABreakLeavesThePageEmptyAndTheTickUnstarted) {
    app->start();
    clock.runPending();
    EXPECT_FALSE(app->hasPresentation());
    EXPECT_FALSE(app->isTicking()) << "the tick starts with the first presentation";

    // The first presentation pushed by the host starts the tick.
    EXPECT_TRUE(push(Value(presentationMap(nowMs(10'000)))).isSuccess());
    EXPECT_TRUE(app->isTicking());
    EXPECT_EQ(app->remainingSeconds(), 10);
}

TEST_F(SecondaryBreakAppTest, ReadyFailuresAreNotCaughtAndLeaveThePageEmpty) {
    struct Case {
        const char* name;
        MethodResult answer;
        bool removeHandler;
        std::string failure;
    };
    const Case cases[] = {
        {"the host answers with an error", MethodResult::failure("broken", "no break state"),
         false, "no break state"},
        {"the host answers with a map that is no presentation",
         MethodResult::success(Value(without(presentationMap(nowMs()), "strictMode"))), false,
         "Missing or invalid strictMode."},
        {"no host side at all", MethodResult::success(), true, "not_implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unhandled.clear();
        readyAnswer = c.answer;
        // Without a handler, the loopback answers "not implemented". This is the last case, so
        // later cases never see the missing handler.
        if (c.removeHandler)
            host.setMethodCallHandler({});
        // A fresh app per case sends its own "ready" and records its own failure.
        auto fresh = std::make_unique<SecondaryBreakApp>(pair.module(), clock, clock);
        fresh->start();
        clock.runPending();
        EXPECT_FALSE(fresh->hasPresentation());
        ASSERT_EQ(unhandled.size(), 1u) << "the failure reaches the global error handler";
        EXPECT_NE(unhandled.at(0).find(c.failure), std::string::npos) << unhandled.at(0);
    }
}

TEST_F(SecondaryBreakAppTest, HostCallsAreAnsweredWithNothingAndABadMapWithAnErrorReply) {
    app->start();
    clock.runPending();
    const ValueMap first = presentationMap(nowMs(20'000), 0);

    MethodResult answer = push(Value(first));
    // A valid map gets an empty success.
    EXPECT_EQ(answer, MethodResult::success());
    EXPECT_EQ(app->remainingSeconds(), 20);

    answer = push(Value(without(first, "skipLimitReached")));
    ASSERT_TRUE(answer.isError());
    // A bad map is answered with an invalid_presentation error that carries the format error's
    // text, and the app keeps what it showed.
    EXPECT_EQ(answer.error().code, "invalid_presentation");
    EXPECT_EQ(answer.error().message, "Missing or invalid skipLimitReached.");
    EXPECT_EQ(app->presentation(), DesktopBreakPresentation::fromMap(first)) << "what is shown stays";

    answer = push(Value(with(first, "endsAtMilliseconds",
                             Value(DesktopBreakPresentation::maxEpochMilliseconds + 1))));
    ASSERT_TRUE(answer.isError()) << "a range error is returned as well";
    EXPECT_EQ(app->presentation(), DesktopBreakPresentation::fromMap(first));

    // A non-map argument and an unknown method both get an empty success, not "not implemented".
    EXPECT_EQ(push(Value("not a map")), MethodResult::success()) << "a non-map changes nothing";
    EXPECT_EQ(push(Value(), "somethingElse"), MethodResult::success()) << "unknown: nothing";
    EXPECT_EQ(app->presentation(), DesktopBreakPresentation::fromMap(first));

    // A later state replaces the shown one, flags as received.
    EXPECT_EQ(push(Value(presentationMap(nowMs(40'000), 0, true))), MethodResult::success());
    EXPECT_EQ(app->remainingSeconds(), 40);
    EXPECT_TRUE(app->content().skipLimitReached) << "used as received, not recomputed";
    EXPECT_FALSE(app->actionsVisible());
    EXPECT_EQ(app->note(), "Skip limit reached. Complete this break to reset it.");
    EXPECT_TRUE(unhandled.empty());
}

TEST_F(SecondaryBreakAppTest, CountsDownEverySecondAndStaysAtZeroWithoutCompleting) {
    app->start();
    clock.runPending();
    push(Value(presentationMap(nowMs(3'500))));
    std::vector<std::int64_t> shown{app->remainingSeconds()};
    for (int i = 0; i < 6; ++i) {
        clock.advance(seconds(1));
        shown.push_back(app->remainingSeconds());
    }
    // From 3.5 s the display reads 4, 3, 2 and 1. It reaches 0 at −0.5 s and stays at 0.
    EXPECT_EQ(shown, (std::vector<std::int64_t>{4, 3, 2, 1, 0, 0, 0}));
    EXPECT_EQ(methods(), std::vector<std::string>{"ready"}) << "it never resolves by itself";
    EXPECT_TRUE(app->isTicking());

    // A time already past shows 0 at once.
    push(Value(presentationMap(nowMs(-60'000))));
    EXPECT_EQ(app->remainingSeconds(), 0);
}

TEST_F(SecondaryBreakAppTest, ResolutionFollowsTheHostsAnswer) {
    struct Case {
        const char* name;
        MethodResult answer;
        bool stillResolving;
        bool unhandledFailure;
    };
    const Case cases[] = {
        {"true: stays disabled for the host to close", MethodResult::success(Value(true)), true,
         false},
        {"false: enabled again", MethodResult::success(Value(false)), false, false},
        {"nothing: enabled again", MethodResult::success(), false, false},
        {"an error reply: enabled again", MethodResult::failure("handler_failed", "store broke"),
         false, false},
        {"no handler on the host: the failure is not caught, stays disabled",
         MethodResult::notImplemented(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        unhandled.clear();
        // A new app per case, with calls cleared, so methods() begins at its "ready".
        app = std::make_unique<SecondaryBreakApp>(pair.module(), clock, clock);
        app->start();
        clock.runPending();
        push(Value(presentationMap(nowMs(30'000))));
        resolveAnswer = c.answer;

        app->postpone();
        EXPECT_TRUE(app->isResolving());
        EXPECT_FALSE(app->actionsEnabled()) << "disabled while the request is out";
        // This press comes while postpone is still out, so nothing is sent.
        app->skip(); // a second press while one is out sends nothing
        clock.runPending();

        ASSERT_EQ(methods(), (std::vector<std::string>{"ready", "resolveBreak"}));
        EXPECT_EQ(calls.at(1).argument, Value("postpone"));
        // Only a true answer keeps the app resolving, waiting for the host to close it. A false,
        // empty or error reply enables the actions again. "Not implemented" escapes to the global
        // handler and leaves them disabled.
        EXPECT_EQ(app->isResolving(), c.stillResolving);
        EXPECT_EQ(unhandled.size(), c.unhandledFailure ? 1u : 0u);
    }
    // Skip sends its own name.
    resolveAnswer = MethodResult::success(Value(false));
    calls.clear();
    app = std::make_unique<SecondaryBreakApp>(pair.module(), clock, clock);
    app->start();
    clock.runPending();
    push(Value(presentationMap(nowMs(30'000))));
    app->skip();
    clock.runPending();
    EXPECT_EQ(calls.back().argument, Value("skip"));
}

TEST_F(SecondaryBreakAppTest, TeardownRemovesTheHandlerStopsTheTickAndIgnoresLateAnswers) {
    app->start();
    clock.runPending();
    push(Value(presentationMap(nowMs(30'000))));
    // The resolve reply is held so it can be answered after close.
    holdResolve = true;
    app->postpone();
    clock.runPending();
    ASSERT_EQ(heldReplies.size(), 1u);

    app->close();
    EXPECT_FALSE(app->isTicking());
    EXPECT_FALSE(app->isShown());
    std::optional<MethodResult> answer;
    host.invokeMethod(std::string(names::kBreakStateChanged), Value(presentationMap(nowMs(5'000))),
                      [&answer](MethodResult result) { answer = std::move(result); });
    clock.runPending();
    ASSERT_TRUE(answer);
    // After close the channel has no handler, so the host's call is refused and the 30 s display
    // stays.
    EXPECT_TRUE(answer->isNotImplemented()) << "nobody listens on the channel any more";
    EXPECT_EQ(app->remainingSeconds(), 30);

    // A false answer would normally enable the actions again. After close it changes nothing, and
    // the stopped tick keeps 30 s on screen.
    heldReplies.front().success(Value(false));
    clock.advance(seconds(3));
    EXPECT_TRUE(app->isResolving()) << "a torn-down app changes nothing";
    EXPECT_EQ(app->remainingSeconds(), 30);
    EXPECT_TRUE(unhandled.empty());

    // Destroyed while a request is out: the late answer finds nothing.
    holdResolve = true;
    heldReplies.clear();
    app = std::make_unique<SecondaryBreakApp>(pair.module(), clock, clock);
    app->start();
    clock.runPending();
    push(Value(presentationMap(nowMs(30'000))));
    app->skip();
    clock.runPending();
    ASSERT_EQ(heldReplies.size(), 1u);
    app.reset();
    // The app is already destroyed when this answer arrives, and nothing fails.
    heldReplies.front().success(Value(false));
    clock.advance(seconds(2));
    EXPECT_TRUE(unhandled.empty());
}

// The engine of a display goes with the break, its messengers with it: an answer on its way
// is dropped and can never come. A call still out then ends with the app, not never.
TEST_F(SecondaryBreakAppTest, ACallStillOutEndsWithTheAppWhenItsAnswerCannotCome) {
    // A separate pair is used so this engine can be destroyed while replies are still held.
    auto engine = std::make_unique<channels::LoopbackMessengerPair>(
        [this](std::function<void()> task) { clock.post(std::move(task)); });
    channels::MethodChannel side(engine->host(), std::string(names::kChannel));
    std::vector<channels::MethodReply> kept; // answered only after the engine has gone
    side.setMethodCallHandler(
        [&kept](const channels::MethodCall&, const channels::MethodReply& reply) {
            kept.push_back(reply);
        });
    auto other = std::make_unique<SecondaryBreakApp>(engine->module(), clock, clock);
    other->start();
    clock.runPending();
    // The held "ready" never answers, so the presentation is applied directly.
    other->applyPresentationMap(presentationMap(nowMs(30'000)));
    // The task is kept so the test can see when the resolution finishes.
    QCoro::Task<> resolving = other->resolve(DesktopBreakAction::skip);
    clock.runPending();
    ASSERT_EQ(kept.size(), 2u) << "ready and resolveBreak, both out";

    other.reset();
    side.setMethodCallHandler({});
    // Destroying the engine drops the replies answered below, so no answer ever arrives.
    engine.reset();
    for (const channels::MethodReply& reply : kept)
        reply.success(Value(true));
    kept.clear();
    clock.runPending();
    EXPECT_TRUE(resolving.isReady()) << "the resolution waits for an answer that cannot come";
    EXPECT_TRUE(unhandled.empty());
}

TEST_F(SecondaryBreakAppTest, TheThemeComesFromTheMapOrFollowsTheSystemWithout) {
    AppTheme theme;
    theme.setAnimationDuration(0);
    // Attaching the theme makes it hold its own theme, set by the app rather than by stored
    // settings.
    app->attachTheme(&theme);
    EXPECT_TRUE(theme.hasOwnTheme()) << "the stored mode and accent colour no longer apply";
    app->start();
    clock.runPending();

    push(Value(with(presentationMap(nowMs(30'000)), "theme", Value(themeMap()))));
    EXPECT_TRUE(theme.isDark());
    EXPECT_EQ(theme.target().primary, QColor::fromRgba(0xFF8AB4F8));
    // The map's surface becomes the background, and the outlined button border takes the primary
    // colour.
    EXPECT_EQ(theme.target().background, QColor::fromRgba(0xFF121418)) << "the host's surface";
    EXPECT_EQ(theme.target().onSurfaceVariant, QColor::fromRgba(0xFFC4C6D0));
    EXPECT_EQ(theme.target().outlinedButtonBorder, QColor::fromRgba(0xFF8AB4F8));
    // Roles the map lacks are grown from its primary as a dark scheme.
    const ColorScheme grown = schemeFromSeed(0xFF8AB4F8, Brightness::dark);
    EXPECT_EQ(theme.target().secondaryContainer, QColor::fromRgba(grown.secondaryContainer))
        << "the roles the map does not carry grow from its primary";

    ValueMap light = themeMap();
    light.insert_or_assign(Value("isDark"), Value(false));
    light.insert_or_assign(Value("surface"), Value(std::int64_t(0xFFFAFAFF)));
    // A light theme map switches brightness and uses its own surface as the background.
    push(Value(with(presentationMap(nowMs(30'000)), "theme", Value(light))));
    EXPECT_FALSE(theme.isDark());
    EXPECT_EQ(theme.target().background, QColor::fromRgba(0xFFFAFAFF));

    // A presentation without a theme brings back the system's brightness and the standard palette
    // for it.
    push(Value(presentationMap(nowMs(30'000))));
    EXPECT_EQ(theme.isDark(), theme.systemDark()) << "without a theme: the system's brightness";
    EXPECT_EQ(theme.target(), theme.isDark() ? ThemePalette::dark() : ThemePalette::light());
}

} // namespace
