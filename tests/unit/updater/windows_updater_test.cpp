/*
 * Drives WindowsUpdater against a FakeAutoUpdater component and a VirtualClock, so background
 * checks fire only when a test advances the clock. The fixture builds the updater with an optional
 * component, a feed URL, the clock and an exit callback that records codes in exitCodes.
 * LogCapture collects log lines, and PlatformLog records each call that reaches the component.
 * Each test calls initialize first. It then asks for a user check, advances the clock, makes the
 * fake fail a named call, or emits a component event, and checks the recorded calls, log lines and
 * exit codes.
 */
#include "data/services/windows_updater.h"
#include "domain/models/state_error.h"
#include "fake_platform.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace lumivo;
using namespace lumivo::testing;
using namespace std::chrono_literals;

namespace {

// The default feed is an https URL with a host, so with a component it turns updates on.
constexpr const char* feed = "https://updates.example.org/windows-appcast.xml";
// The calls a successful initialize sends to the component, in order: register the listener, hand
// over the feed, set the interval to 3600 seconds (one hour), then run one background check at
// once. Tests that use another URL rewrite entry 1.
const std::vector<std::string> configuredCalls = {
    "setListener", std::string("setFeedUrl(") + feed + ")", "setScheduledCheckInterval(3600)",
    "checkForUpdates(background)"};

class WindowsUpdaterTest : public ::testing::Test {
protected:
    // Replaces any earlier updater, and withComponent=false passes a null component. The exit
    // callback only records the code instead of ending the process.
    WindowsUpdater& make(std::string url = feed, bool withComponent = true) {
        updater = std::make_unique<WindowsUpdater>(withComponent ? &component : nullptr,
                                                   std::move(url), clock,
                                                   [this](int code) { exitCodes.push_back(code); });
        return *updater;
    }
    // The message of the StateError a user check fails with, or nullopt when it succeeds.
    std::optional<std::string> userCheckError() {
        try {
            // run drives the operation to completion on the virtual clock and rethrows its
            // failure. Only a StateError becomes a message here, so any other exception still
            // fails the test.
            run(updater->checkForUpdates(), clock);
        } catch (const StateError& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }

    LogCapture log;
    VirtualClock clock;
    PlatformLog calls;
    // The fake records into calls and schedules on clock, so both are declared above it and are
    // initialized before it.
    FakeAutoUpdater component{calls, clock};
    std::vector<int> exitCodes;
    // Declared last, so it is destroyed before the component it points at;
    // TheListenerGoesWithTheUpdater depends on that order.
    std::unique_ptr<WindowsUpdater> updater;
};

// ---- configuration ----

struct FeedCase {
    const char* name;
    std::string url;
    bool withComponent;
    // The expected result: whether updates turn on and the hourly timer runs.
    bool configured;
    // Makes gtest print only the case name when a case fails.
    friend void PrintTo(const FeedCase& c, std::ostream* out) { *out << c.name; }
};

class WindowsUpdaterFeedTest : public WindowsUpdaterTest,
                               public ::testing::WithParamInterface<FeedCase> {};

TEST_P(WindowsUpdaterFeedTest, OnlyAnHttpsFeedWithAComponentTurnsUpdatesOnAndOthersStaySilent) {
    const FeedCase& c = GetParam();
    make(c.url, c.withComponent);
    ASSERT_NO_THROW(run(updater->initialize(), clock));

    EXPECT_EQ(updater->configured(), c.configured);
    EXPECT_EQ(updater->checkTimerRunning(), c.configured);
    if (c.configured) {
        std::vector<std::string> expected = configuredCalls;
        // Between configured cases only the feed entry differs.
        expected[1] = "setFeedUrl(" + c.url + ")";
        EXPECT_EQ(component.calls(), expected);
        EXPECT_EQ(component.listener(), updater.get());
        EXPECT_EQ(userCheckError(), std::nullopt);
        // A user check is a foreground check, appended after the four configuration calls.
        EXPECT_EQ(component.calls().back(), "checkForUpdates(foreground)");
    } else {
        EXPECT_TRUE(component.calls().empty()) << "nothing reaches the component";
        EXPECT_EQ(userCheckError(), "Updates are not configured for this build.");
        EXPECT_TRUE(component.calls().empty());
        // Three hours would give three background checks if any timer had started.
        clock.advance(3h);
        EXPECT_TRUE(component.calls().empty()) << "no background checks either";
    }
    EXPECT_TRUE(log.lines().empty()) << "an unconfigured feed is no error";
}

// The cases expect the scheme check to ignore letter case and to accept a port. A missing
// component, an empty URL, a scheme other than https, no scheme, no host, or a URL that does not
// parse must each leave updates off.
INSTANTIATE_TEST_SUITE_P(
    Feeds, WindowsUpdaterFeedTest,
    ::testing::Values(
        FeedCase{"https", feed, true, true},
        FeedCase{"httpsInCapitals", "HTTPS://Updates.Example.org/windows-appcast.xml", true,
                 true},
        FeedCase{"httpsWithPort", "https://127.0.0.1:8443/windows-appcast.xml", true, true},
        FeedCase{"noComponent", feed, false, false},
        FeedCase{"empty", "", true, false},
        FeedCase{"http", "http://updates.example.org/windows-appcast.xml", true, false},
        FeedCase{"ftp", "ftp://updates.example.org/windows-appcast.xml", true, false},
        FeedCase{"file", "file:///tmp/windows-appcast.xml", true, false},
        FeedCase{"relative", "/windows-appcast.xml", true, false},
        FeedCase{"noHost", "https:///windows-appcast.xml", true, false},
        FeedCase{"unparsable", "https://updates example.org/%zz", true, false},
        FeedCase{"notAUrl", "windows appcast", true, false}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

TEST_F(WindowsUpdaterTest, InitializeTwiceConfiguresOnceAndRunsOneHourlyTimer) {
    make();
    run(updater->initialize(), clock);
    run(updater->initialize(), clock);
    // The second initialize adds no calls.
    EXPECT_EQ(component.calls(), configuredCalls) << "the second call does nothing";

    clock.advance(3h);
    // One check from initialize plus one per hour for three hours gives 4; a second timer would
    // give 7.
    EXPECT_EQ(component.count("checkForUpdates(background)"), 1U + 3U) << "one check an hour";
}

TEST_F(WindowsUpdaterTest, InitializeCalledAgainWhileTheFirstRunsStillStartsOneTimer) {
    make();
    Gate feedAccepted;
    // The fake holds each setFeedUrl call at this gate until it opens, so both initialize calls
    // stop partway through configuration.
    component.holds["setFeedUrl"] = &feedAccepted;
    auto first = std::make_shared<Outcome<void>>();
    auto second = std::make_shared<Outcome<void>>();
    [[maybe_unused]] auto a = captureOutcome(updater->initialize(), first);
    [[maybe_unused]] auto b = captureOutcome(updater->initialize(), second);
    // runPending runs due work without advancing time, which lets both calls reach the gate.
    clock.runPending();
    // Two waiters show that the second initialize also reached setFeedUrl instead of waiting for
    // the first one to finish.
    ASSERT_EQ(feedAccepted.waiting(), 2U) << "both wait for the component";
    EXPECT_FALSE(updater->configured());
    EXPECT_EQ(userCheckError(), "Updates are not configured for this build.")
        << "a user check while the feed is being handed over";

    feedAccepted.open();
    clock.runPending();
    ASSERT_TRUE(first->done && second->done);
    EXPECT_TRUE(updater->configured());
    // Counted after both calls finish, so only timer-driven checks are measured, however many
    // initial checks ran.
    const std::size_t startChecks = component.count("checkForUpdates(background)");
    clock.advance(2h);
    // Two hours with one timer give 2; two timers would give 4.
    EXPECT_EQ(component.count("checkForUpdates(background)") - startChecks, 2U)
        << "one timer: one check an hour";
}

// ---- a copy the system's package manager updates ----

TEST_F(WindowsUpdaterTest, ACopyTheSystemUpdatesNeverChecksAndTheUserCheckSaysWhy) {
    // This message goes in as the fifth constructor argument and marks the copy as updated
    // externally.
    const std::string message =
        "This copy of Lumivo Desktop is updated by the system's package manager.";
    // Even with a component and a feed (a build with updates, installed as a package).
    for (const bool withComponent : {true, false}) {
        SCOPED_TRACE(withComponent ? "with a component" : "without a component");
        // Built directly because make() takes no message. Reassigning destroys the previous
        // updater, and both iterations share one component, whose call log must stay empty.
        updater = std::make_unique<WindowsUpdater>(
            withComponent ? &component : nullptr, feed, clock,
            [this](int code) { exitCodes.push_back(code); }, message);
        EXPECT_TRUE(updater->updatedExternally());
        ASSERT_NO_THROW(run(updater->initialize(), clock));
        EXPECT_FALSE(updater->configured());
        EXPECT_FALSE(updater->checkTimerRunning()) << "no hourly check";
        EXPECT_EQ(userCheckError(), message) << "one message, not the unconfigured build's";
        clock.advance(3h);
        EXPECT_TRUE(component.calls().empty()) << "nothing reaches the component";
        EXPECT_EQ(component.listener(), nullptr);
    }
    EXPECT_TRUE(log.lines().empty()) << "no error either";
    EXPECT_TRUE(exitCodes.empty());
}

// ---- failures ----

struct FailureCase {
    const char* name;
    const char* failingCall;
    bool configured; // the feed was handed over before the failure
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class WindowsUpdaterFailureTest : public WindowsUpdaterTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

// The fake throws a PlatformError named after the failing call, and initialize must let it reach
// the caller.
TEST_P(WindowsUpdaterFailureTest, AComponentFailureEndsInitializeAndStartsNoTimer) {
    const FailureCase& c = GetParam();
    make();
    component.failing.insert(c.failingCall);
    try {
        run(updater->initialize(), clock);
        ADD_FAILURE() << "initialize did not fail";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("updater ") + c.failingCall + " failed");
    }
    // A failure after setFeedUrl leaves updates configured but starts no hourly timer.
    EXPECT_EQ(updater->configured(), c.configured);
    EXPECT_FALSE(updater->checkTimerRunning());
    // With failures cleared, the user check reaches the component, so the result reflects only
    // whether the feed was handed over.
    component.failing.clear();
    EXPECT_EQ(userCheckError(), c.configured ? std::nullopt
                                             : std::optional<std::string>(
                                                   "Updates are not configured for this build."));
}

// The steps follow the order of configuredCalls. Failing the feed hand-over leaves updates off,
// and failing a later step leaves them on.
INSTANTIATE_TEST_SUITE_P(
    Steps, WindowsUpdaterFailureTest,
    ::testing::Values(FailureCase{"feedUrl", "setFeedUrl", false},
                      FailureCase{"interval", "setScheduledCheckInterval", true},
                      FailureCase{"firstCheck", "checkForUpdates", true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(WindowsUpdaterTest, AFailedHourlyCheckIsOneLogLineAndTheTimerGoesOn) {
    make();
    run(updater->initialize(), clock);
    component.failing.insert("checkForUpdates");
    // The hourly check fails. It is logged rather than thrown, and no exit code is recorded.
    clock.advance(1h);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Windows update check failed: updater checkForUpdates failed"});
    component.failing.clear();
    clock.advance(1h);
    // 3 = the check from initialize, the failed check at hour 1 and the check at hour 2, so the
    // fake counts failed calls too.
    EXPECT_EQ(component.count("checkForUpdates(background)"), 3U);
    EXPECT_EQ(log.lines().size(), 1U);
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(WindowsUpdaterTest, AFailedUserCheckReachesTheCaller) {
    make();
    run(updater->initialize(), clock);
    // errors sets the exact exception to throw, while failing produces a generic "updater <call>
    // failed" error.
    component.errors["checkForUpdates"] =
        std::make_exception_ptr(PlatformError("The update server cannot be reached."));
    try {
        run(updater->checkForUpdates(), clock);
        ADD_FAILURE() << "the user check did not fail";
    } catch (const PlatformError& e) {
        // A failed user check reaches the caller with the component's own message, not as a log
        // line.
        EXPECT_STREQ(e.what(), "The update server cannot be reached.");
    }
}

// ---- the component's events ----

struct EventCase {
    const char* name;
    std::string event;
    std::string errorText;
    std::vector<std::string> lines;
    // The codes the exit callback is expected to receive.
    std::vector<int> exitCodes;
    friend void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }
};

class WindowsUpdaterEventTest : public WindowsUpdaterTest,
                                public ::testing::WithParamInterface<EventCase> {};

TEST_P(WindowsUpdaterEventTest, EventsAreLoggedOrEndTheProcess) {
    const EventCase& c = GetParam();
    make();
    run(updater->initialize(), clock);
    // emitEvent returns whether a listener took the event.
    ASSERT_TRUE(component.emitEvent(c.event, c.errorText));
    // Lets any work the event scheduled run before the checks.
    clock.runPending();
    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_EQ(exitCodes, c.exitCodes);
}

// Only error is logged, with its text after a fixed prefix. Only before-quit-for-update records an
// exit code, 0. Every other event leaves no trace.
INSTANTIATE_TEST_SUITE_P(
    Events, WindowsUpdaterEventTest,
    ::testing::Values(
        EventCase{"error", "error", "The signature does not match.",
                  {"Windows update failed: The signature does not match."}, {}},
        EventCase{"checking", "checking-for-update", "", {}, {}},
        EventCase{"available", "update-available", "", {}, {}},
        EventCase{"notAvailable", "update-not-available", "", {}, {}},
        EventCase{"downloaded", "update-downloaded", "", {}, {}},
        EventCase{"beforeQuit", "before-quit-for-update", "", {}, {0}}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST_F(WindowsUpdaterTest, TheListenerGoesWithTheUpdater) {
    make();
    run(updater->initialize(), clock);
    ASSERT_EQ(component.listener(), updater.get());
    // Destroying the updater must clear the component's listener, so a later event finds no one to
    // take it.
    updater.reset();
    EXPECT_EQ(component.listener(), nullptr);
    EXPECT_FALSE(component.emitEvent("before-quit-for-update"));
}

} // namespace
