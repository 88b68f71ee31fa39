/*
 * Tests the module's updater step on top of the ModuleTest fixture, with the fake updater
 * component handed in and a feed URL passed at construction. Each test starts the module the way
 * the engine does, then checks platform.updater's call log, the updater's state and the StateError
 * text that the user's check reports. The cases cover a normal start, an empty feed, a copy
 * updated by the system, a failed desktop step, the secondary-break engine and the
 * before-quit-for-update event. The last test checks Module::endProcess in child processes.
 */
#include "module_fixture.h"

#include "application/desktop_surface.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "data/services/break_runtime_provider.h"
#include "domain/models/state_error.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using namespace std::chrono_literals;

namespace {

// A non-empty feed; the system-updated case passes it too, to show that the missing component, not
// the feed, leaves the updater unconfigured.
constexpr const char* feed = "https://updates.example.org/windows-appcast.xml";

// A module in a build with an updater component.
class ModuleUpdaterTest : public ModuleTest {
protected:
    // Every test gets the fake updater component unless it clears the pointer before starting.
    ModuleUpdaterTest() { context.components.updater = &platform.updater; }

    // Like start(), but passes the feed as the module's fourth constructor argument; runPending
    // then runs what start-up queued. No arguments means the main engine.
    void startWithFeed(std::string url, std::vector<std::string> arguments = {}) {
        context.arguments = std::move(arguments);
        module = std::make_unique<Module>(
            context, AppEnvironment{clock, clock, *store},
            [this](int code) { exitCodes.push_back(code); }, std::move(url));
        module->start();
        clock.runPending();
    }

    // Runs the user's check through the system service on the virtual clock and returns the
    // StateError message, or nullopt when the check succeeds; any other exception propagates and
    // fails the test.
    std::optional<std::string> userCheckError() {
        try {
            run(BreakRuntimeProvider::system().checkForUpdates(), clock);
        } catch (const StateError& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }
};

TEST_F(ModuleUpdaterTest, TheUpdaterStartsLastInTheBackgroundAndServesTheUserCheck) {
    startWithFeed(feed);
    ASSERT_TRUE(module->coordinator().isInitialized());
    EXPECT_EQ(&WindowsUpdater::instance(), &module->updater());
    EXPECT_TRUE(module->updater().configured());
    EXPECT_TRUE(module->updater().checkTimerRunning());
    const PlatformLog& entries = platform.log;
    // After the coordinator had put the tray up: the updater is the last step.
    EXPECT_LT(indexOf(entries, "registrar.setup(Lumivo Desktop, /opt/lumivo/lumivo_desktop, [])"),
              indexOf(entries, "updater.setListener"));
    // Start-up makes exactly one background check.
    EXPECT_EQ(platform.updater.count("checkForUpdates(background)"), 1U);

    EXPECT_EQ(userCheckError(), std::nullopt);
    // The user's check reaches the component as a foreground check.
    EXPECT_EQ(platform.updater.calls().back(), "checkForUpdates(foreground)");
    // An hour of virtual time brings a second background check from the running timer.
    clock.advance(1h);
    EXPECT_EQ(platform.updater.count("checkForUpdates(background)"), 2U);
}

TEST_F(ModuleUpdaterTest, WithoutAFeedTheUserCheckSaysUpdatesAreNotConfigured) {
    startWithFeed("");
    ASSERT_TRUE(module->coordinator().isInitialized());
    EXPECT_FALSE(module->updater().configured());
    EXPECT_EQ(userCheckError(), "Updates are not configured for this build.");
    EXPECT_TRUE(platform.updater.calls().empty());
}

TEST_F(ModuleUpdaterTest, ACopyTheSystemUpdatesSaysSoAndNeverChecks) {
    // The engine's word for a copy installed by a distribution's package: no component.
    context.components.updater = nullptr;
    // This message becomes the user check's error, word for word.
    context.components.externalUpdatesMessage =
        "This copy of Lumivo Desktop is updated by the system's package manager.";
    startWithFeed(feed);
    ASSERT_TRUE(module->coordinator().isInitialized());
    EXPECT_FALSE(module->updater().configured());
    EXPECT_FALSE(module->updater().checkTimerRunning());
    EXPECT_EQ(userCheckError(),
              "This copy of Lumivo Desktop is updated by the system's package manager.");
    clock.advance(2h);
    EXPECT_TRUE(platform.updater.calls().empty());
}

TEST_F(ModuleUpdaterTest, AFailedDesktopStartNeverStartsTheUpdater) {
    // Without a notification component the desktop step fails, so the updater, its last step, is
    // never set up.
    context.components.notifications = nullptr; // the desktop step fails
    startWithFeed(feed);
    clock.advance(2h);
    EXPECT_TRUE(platform.updater.calls().empty());
    EXPECT_FALSE(module->updater().configured());
    EXPECT_TRUE(log.contains("No notification component is available."));
}

TEST_F(ModuleUpdaterTest, TheSecondaryBreakEngineHasNoUpdater) {
    // The host's side of the secondary break's channel, which knows no break.
    channels::MethodChannel secondary(messengers.host(),
                                      std::string(channels::names::secondaryBreak::kChannel));
    secondary.setMethodCallHandler(
        [](const channels::MethodCall&, const channels::MethodReply& reply) { reply.success(); });
    startWithFeed(feed, {"--lumivo-secondary-break"});
    clock.advance(2h);
    secondary.setMethodCallHandler({});
    EXPECT_THROW(module->updater(), std::logic_error);
    EXPECT_THROW(WindowsUpdater::instance(), std::logic_error);
    EXPECT_TRUE(platform.updater.calls().empty());
}

TEST_F(ModuleUpdaterTest, BeforeQuitForUpdateEndsTheProcessWithZeroEvenDuringABreak) {
    startWithFeed(feed);
    // With no preference file the assert below shows the reminder is up twenty minutes and a
    // second after start.
    clock.advance(20min + 1s);
    ASSERT_EQ(module->coordinator().surface.value(), DesktopSurface::breakReminder);
    // Cleared so the counts below see only what the event causes.
    platform.log.clear();

    ASSERT_TRUE(platform.updater.emitEvent("before-quit-for-update"));
    // The exit hook ran once with code zero, with no clean-up before it.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // At once: the tray icon and the window are not taken down first.
    EXPECT_EQ(platform.tray.count("destroy"), 0U);
    EXPECT_EQ(platform.window.count("hide"), 0U);
}

// The production exit: buffered output reaches its stream and the process ends with the code.
TEST(ModuleEndProcessTest, EndsAtOnceWithTheCodeAfterFlushing) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("buffered before the end", stderr);
            Module::endProcess(0);
        },
        ::testing::ExitedWithCode(0), "buffered before the end");
    // Any code is passed through as the exit status; the empty pattern accepts any output.
    EXPECT_EXIT(Module::endProcess(3), ::testing::ExitedWithCode(3), "");
}

} // namespace
