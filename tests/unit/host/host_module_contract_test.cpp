// The host's side of both channels (HostChannels) against the module's side (the system
// service with its warning notifications, the break runtime over it, the coordinator's
// window channel) on one messenger pair that delivers on the next turn of the loop, as
// the engine's does. Method names, arguments and answers must agree in both directions;
// the hand-written hosts of the other suites cannot tell when they do not.

#include "application/desktop_app_coordinator.h"
#include "channels/loopback_messenger.h"
#include "core/async/channel_call.h"
#include "core/diagnostics/diagnostics.h"
#include "core/theme/windows_appearance.h"
#include "data/services/desktop_break_runtime.h"
#include "data/services/windows_desktop_system_service.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "linux/runner/host_channels.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::seconds;

namespace {

// The desktop's answers, as the Linux activity monitor gives them to the host.
class ScriptedDesktop final : public host::ActivitySource {
public:
    Idle idleSeconds() override { return idle; }
    bool sessionActive() override { return active; }
    Idle idle{0, {}};
    bool active = true;
};

class HostModuleContractTest : public ::testing::Test {
protected:
    HostModuleContractTest() {
        setGlobalErrorHandler(
            [this](std::exception_ptr error) { unhandled.push_back(describeException(error)); });
    }
    ~HostModuleContractTest() override {
        setGlobalErrorHandler(nullptr);
        for (const auto& error : unhandled)
            ADD_FAILURE() << "unhandled error: " << error;
    }

    // The module's start-up: the runtime (and with it the system service), then the
    // coordinator, which tells the host it is ready.
    void startModule() {
        run(runtime.initialize(), clock);
        run(coordinator.initialize(runtime, false, false, system), clock);
        clock.runPending();
    }

    VirtualClock clock;
    channels::LoopbackMessengerPair pair{
        [this](std::function<void()> task) { clock.post(std::move(task)); }};

    // The host.
    ScriptedDesktop desktop;
    int withdrawals = 0;
    std::optional<std::string> withdrawalError;
    host::HostChannels host{pair.host(), desktop, [this](auto done) {
                                ++withdrawals;
                                // The notification server answers later, over its bus.
                                clock.post([done, error = withdrawalError] { done(error); });
                            }};

    // The module.
    TempDir dir;
    PreferenceStore store{dir.path() / "preferences.json"};
    FakeNotificationComponent notifications;
    WindowsAppearance appearance;
    WindowsDesktopSystemService system{pair.module(), clock, notifications, appearance};
    DesktopBreakRuntime runtime{system, store, clock, clock};
    FakePlatform platform{clock};
    DesktopAppCoordinator coordinator{store,
                                      clock,
                                      clock,
                                      platform.components(),
                                      pair.module(),
                                      "/opt/lumivo/lumivo_desktop",
                                      "/opt/lumivo/data/app_icon.ico",
                                      [](int) {}};
    std::vector<std::string> unhandled;
};

TEST_F(HostModuleContractTest, TheModuleReadsThePresenceTheHostAnswers) {
    desktop.active = false;
    desktop.idle = {61, {}};
    startModule();
    EXPECT_EQ(system.lastState(), (DesktopActivityState{false, seconds(61)}));
    EXPECT_EQ(runtime.activityPauseReason(), "Screen locked or computer asleep");

    desktop.active = true;
    desktop.idle = {5'000'000'000, {}};
    EXPECT_EQ(run(system.refreshActivityState(), clock),
              (DesktopActivityState{true, seconds(5'000'000'000)}));
}

TEST_F(HostModuleContractTest, AnIdleTimeTheDesktopCannotTellLeavesTheLockInForce) {
    const std::string why = "weston did not provide the user's idle time.";
    desktop.idle = {std::nullopt, why};
    startModule();
    EXPECT_EQ(system.activityUnavailable().value(), why);
    EXPECT_EQ(runtime.activityPauseReason(), std::nullopt);

    // Locked for three minutes: the countdown holds, and the return starts a fresh cycle.
    desktop.active = false;
    host.activityChanged();
    clock.runPending();
    EXPECT_EQ(system.lastState(), (DesktopActivityState{false, seconds(0)}));
    EXPECT_EQ(runtime.activityPauseReason(), "Screen locked or computer asleep");
    clock.advance(std::chrono::minutes(3));
    EXPECT_EQ(runtime.activityPauseReason(), "Screen locked or computer asleep");
    desktop.active = true;
    host.activityChanged();
    clock.runPending();
    EXPECT_EQ(runtime.activityPauseReason(), std::nullopt);
    EXPECT_EQ(runtime.nextBreakAt(), clock.now() + std::chrono::minutes(20));
    // Still without idle time, said once.
    EXPECT_EQ(system.activityUnavailable().value(), why);
}

TEST_F(HostModuleContractTest, SessionAndAppearancePushesReachTheModule) {
    startModule();
    ASSERT_FALSE(runtime.isActivityPaused());

    // The session locks: the host's push makes the module ask again, and the runtime holds.
    desktop.active = false;
    host.activityChanged();
    clock.runPending();
    EXPECT_FALSE(system.lastState().sessionActive);
    EXPECT_EQ(runtime.activityPauseReason(), "Screen locked or computer asleep");
    desktop.active = true;
    host.activityChanged();
    clock.runPending();
    EXPECT_FALSE(runtime.isActivityPaused());

    const auto before = appearance.revision();
    host.appearanceChanged();
    clock.runPending();
    EXPECT_EQ(appearance.revision(), before + 1);
}

TEST_F(HostModuleContractTest, TheWarningIsWithdrawnThroughTheHost) {
    startModule();
    run(system.showBreakWarning(10), clock);
    ASSERT_EQ(notifications.shown.size(), 1u);
    clock.advance(seconds(10));
    EXPECT_EQ(withdrawals, 1);
    EXPECT_FALSE(system.warningNotifications()->isShown());

    // The notification server's refusal reaches the module with its text.
    LogCapture log;
    withdrawalError = "No such notification";
    run(system.showBreakWarning(10), clock);
    run(system.beginBreak(), clock);
    EXPECT_EQ(withdrawals, 2);
    ASSERT_EQ(log.count("Warning notification dismissal failed: "), 1u);
    EXPECT_EQ(log.count("No such notification"), 1u);
    EXPECT_EQ(log.count(std::string(channels::names::activity::kNotificationDismissalFailedCode)),
              1u);
}

TEST_F(HostModuleContractTest, ShowSettingsWaitsForTheModuleAndOpensTheWindow) {
    // A second launch asked before the module was up: the request waits for "settingsReady".
    host.requestShowSettings();
    startModule();
    EXPECT_TRUE(host.moduleReady());
    EXPECT_FALSE(host.showSettingsPending());
    EXPECT_EQ(platform.window.count("show"), 1u);
    EXPECT_TRUE(platform.window.visible);

    // Once ready, each request opens the window.
    host.requestShowSettings();
    clock.runPending();
    EXPECT_EQ(platform.window.count("show"), 2u);
}

} // namespace
