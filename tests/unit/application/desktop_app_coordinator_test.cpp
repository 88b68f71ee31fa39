/*
 * Unit tests that drive DesktopAppCoordinator through a CoordinatorHarness, which pairs fake
 * platform parts (window, tray, registrar, displays, audio), a fake system service, a fake host
 * channel and a clock the tests move by hand. Almost every test builds a fresh harness, starts it
 * up, notes the size of the shared platform log, performs one action and compares logSince(mark)
 * with an exact list of calls, so both which calls happen and their order are checked. Gates
 * placed on named fake operations pause a window or registrar call mid-way, letting tests show how
 * the coordinator queues, refuses or bypasses work while another transition is still running. The
 * sections cover initialization, runtime events, the settings window, a missing tray host,
 * behaviour setters, the window channel and quit.
 */
#include "coordinator_harness.h"
#include "core/async/channel_call.h"
#include "domain/models/preference_keys.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using channels::MethodResult;
using channels::Value;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Log = std::vector<std::string>;
namespace names = channels::names;

namespace {

// The two calls a close request makes when a tray host shows the icon: the window is hidden first
// and only then dropped from the taskbar. Tests compare this list exactly, and the tray host test
// also compares addresses, so it must stay a single named object.
const Log hideToTraySteps = {"window.hide", "window.setSkipTaskbar(true)"};
// Used instead of hideToTraySteps when no tray host shows the icon: the taskbar entry is restored
// before minimizing, so the window stays reachable without a tray icon. The tray host test decides
// expected visibility by comparing addresses against this object.
const Log minimizeSteps = {"window.setSkipTaskbar(false)", "window.minimize"};

// ---- initialize ----

TEST(CoordinatorInitializeTest, RunsItsStepsInOrder) {
    CoordinatorHarness h;
    h.startRuntime();
    // Clearing after startRuntime leaves only the calls made by initialize itself, so the expected
    // list below starts at the registrar set-up.
    h.platform.log.clear();
    h.initialize();

    // The registrar set-up carries the app name, the executable path and an empty argument list.
    // The tooltip is set twice: once plainly and once with the countdown to the next break, 20:00
    // being the full interval later tests wait for. The handshake with the host comes last, after
    // the ready action.
    const Log expected = {
        "registrar.setup(Lumivo Desktop, /opt/lumivo/lumivo_desktop, [])",
        "registrar.isEnabled",
        "window.ensureInitialized",
        "window.addListener",
        "tray.addListener",
        "displays.addListener",
        "window.waitUntilReadyToShow",
        "tray.setIcon(/opt/lumivo/data/app_icon.ico)",
        "tray.setToolTip(Lumivo Desktop)",
        "tray.setToolTip(Lumivo Desktop \u00B7 20:00)",
        "tray.setContextMenu",
        // The ready action, a turn of the event loop after the window's set-up: closing
        // intercepted, then (not opening at launch) to the tray.
        "window.setPreventClose(true)",
        "window.hide",
        "window.setSkipTaskbar(true)",
        "host.settingsReady",
    };
    EXPECT_EQ(h.platform.log, expected);

    // ASSERT rather than EXPECT because the options are dereferenced on the next line; without
    // them the test must stop here.
    ASSERT_TRUE(h.platform.window.options);
    const WindowOptions& options = *h.platform.window.options;
    // The size matches the later setSize(920x760) step of the settings transition, and the minimum
    // size is smaller on both axes.
    EXPECT_EQ(options.size, (Size{920, 760}));
    EXPECT_TRUE(options.center);
    EXPECT_EQ(options.minimumSize, (Size{760, 620}));
    EXPECT_EQ(options.title, "Lumivo Desktop");

    EXPECT_TRUE(h.coordinator->isInitialized());
    EXPECT_EQ(h.coordinator->runtime(), h.runtime.get());
    EXPECT_EQ(&h.coordinator->systemService(), &h.system);
    EXPECT_TRUE(h.coordinator->isListeningToRuntime());
    // The countdown runs because the empty store leaves showTrayCountdown at its default of true.
    EXPECT_TRUE(h.coordinator->isTrayCountdownRunning());
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
    EXPECT_TRUE(h.unhandledErrors.empty());
}

TEST(CoordinatorInitializeTest, RunsOnceEvenWhenCalledAgainWhileRunning) {
    CoordinatorHarness h;
    h.startRuntime();
    // The first call waits for the host's answer to "settingsReady".
    auto first = start(h.coordinator->initialize(*h.runtime, false, false, h.system));
    // The first call is still waiting for the host's answer to the handshake, which only arrives
    // when the harness settles.
    EXPECT_FALSE(first->done);
    const Log afterFirst = h.platform.log;

    // The second call passes true for both flags, which would change the registrar and
    // ready-action steps if it ran; an unchanged log proves it did nothing at all.
    auto second = start(h.coordinator->initialize(*h.runtime, true, true, h.system));
    EXPECT_TRUE(second->done) << "a concurrent call returns at once";
    EXPECT_EQ(h.platform.log, afterFirst);

    h.settle();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(first->error) << errorText(first->error);
    const Log afterBoth = h.platform.log;
    // A call after the first one has finished is a no-op too, so initialization can never run
    // twice.
    h.initialize(true, true);
    EXPECT_EQ(h.platform.log, afterBoth);
    EXPECT_EQ(h.platform.registrar.count("setup(Lumivo Desktop, /opt/lumivo/lumivo_desktop, [])"),
              1u);
}

TEST(CoordinatorInitializeTest, LoadsBehaviourSettingsWithTheirDefaults) {
    struct Case {
        const char* name;
        const char* stored;
        bool openWindowAtLaunch, showTrayCountdown, showAcrossWorkspaces;
    };
    // Absent keys give openWindowAtLaunch false and both other flags true. A number or a string
    // where a boolean is stored is read as if the key were missing, so the third case yields the
    // same values as the empty store.
    const Case cases[] = {
        {"empty store", "{}", false, true, true},
        {"all flipped",
         R"({"desktop_open_window_at_launch": true, "desktop_show_tray_countdown": false,
             "desktop_show_across_workspaces": false})",
         true, false, false},
        {"wrong types read as absent",
         R"({"desktop_open_window_at_launch": 1, "desktop_show_tray_countdown": "no"})", false,
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.givenStored(c.stored);
        h.startUp();
        const DesktopBehaviorSettings& s = h.coordinator->behaviorSettings.value();
        EXPECT_EQ(s.openWindowAtLaunch, c.openWindowAtLaunch);
        EXPECT_EQ(s.showTrayCountdown, c.showTrayCountdown);
        EXPECT_EQ(s.showAcrossWorkspaces, c.showAcrossWorkspaces);
        EXPECT_FALSE(s.updatingLaunchAtLogin);
        // The tray countdown timer runs exactly when the loaded showTrayCountdown is true.
        EXPECT_EQ(h.coordinator->isTrayCountdownRunning(), c.showTrayCountdown);
    }
}

TEST(CoordinatorInitializeTest, RegistersLaunchAtLoginOnlyOnTheFirstStart) {
    struct Case {
        const char* name;
        bool firstLaunch;
        bool registeredBefore;
        Log registrarCalls; // after set-up
        bool launchAtLogin;
    };
    // Only a first launch with no existing entry enables the entry and then reads it back, giving
    // isEnabled, enable, isEnabled. Every other case reads the state once and takes launchAtLogin
    // from that answer, so a user who turned it off stays off.
    const Case cases[] = {
        {"fresh install", true, false, {"isEnabled", "enable", "isEnabled"}, true},
        {"fresh install, entry already there", true, true, {"isEnabled"}, true},
        {"later start, user turned it off", false, false, {"isEnabled"}, false},
        {"later start, registered", false, true, {"isEnabled"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.platform.registrar.registered = c.registeredBefore;
        h.startUp(c.firstLaunch);
        Log calls = h.platform.registrar.calls();
        ASSERT_FALSE(calls.empty());
        // Every case begins with the same set-up call, which is dropped so the table lists only
        // the calls that differ.
        calls.erase(calls.begin()); // setup
        EXPECT_EQ(calls, c.registrarCalls);
        EXPECT_EQ(h.coordinator->behaviorSettings->launchAtLogin, c.launchAtLogin);
        // The registrar works in all four cases, so the switch stays available whatever its value.
        EXPECT_TRUE(h.coordinator->behaviorSettings->launchAtLoginAvailable);
    }
}

TEST(CoordinatorInitializeTest, FirstStartThenRestartsOnlyReadTheEntry) {
    CoordinatorHarness h;
    h.startUp(true);
    // The first start enables the entry once.
    EXPECT_EQ(h.platform.registrar.count("enable"), 1u);
    EXPECT_TRUE(h.platform.registrar.registered);

    // The user turns it off; the next starts leave it off.
    h.perform(h.coordinator->setLaunchAtLogin(false));
    // Two restarts show that the off state survives more than one later start and that none of
    // them calls enable again.
    for (int i = 0; i < 2; ++i) {
        h.restart();
        h.startUp(false);
        // A later start makes only the set-up and a single read of the entry.
        EXPECT_EQ(h.platform.registrar.calls(),
                  (Log{"setup(Lumivo Desktop, /opt/lumivo/lumivo_desktop, [])", "isEnabled"}));
        EXPECT_FALSE(h.coordinator->behaviorSettings->launchAtLogin);
    }
}

TEST(CoordinatorInitializeTest, ASystemThatWantsApprovalLeavesTheSwitchOffButAvailable) {
    CoordinatorHarness h;
    // With reportedState false the fake reports the entry as disabled even after enable, as when
    // the system still wants the user's approval.
    h.platform.registrar.reportedState = false;
    h.startUp(true);
    EXPECT_EQ(h.platform.registrar.count("enable"), 1u);
    // The switch follows what the system reports, not what was requested, yet it stays available
    // for the user to retry.
    EXPECT_FALSE(h.coordinator->behaviorSettings->launchAtLogin);
    EXPECT_TRUE(h.coordinator->behaviorSettings->launchAtLoginAvailable);
}

TEST(CoordinatorInitializeTest, AFailingRegistrarHidesTheSwitchAndStartUpGoesOn) {
    // Three ways launch at login can be missing: the read fails, the enable fails, or there is no
    // launchAtLogin component at all.
    for (const std::string failing : {"isEnabled", "enable", "no registrar"}) {
        SCOPED_TRACE(failing);
        CoordinatorHarness h;
        if (failing == "no registrar") {
            PlatformComponents components = h.platform.components();
            components.launchAtLogin = nullptr;
            h.useComponents(components);
        }
        h.platform.registrar.failing.insert(failing);
        h.startUp(true);
        EXPECT_FALSE(h.coordinator->behaviorSettings->launchAtLogin);
        EXPECT_FALSE(h.coordinator->behaviorSettings->launchAtLoginAvailable);
        // Start-up still reaches the host handshake as its final step despite the registrar
        // failure.
        EXPECT_EQ(h.platform.log.back(), "host.settingsReady");

        const std::size_t enables = h.platform.registrar.count("enable");
        const DesktopBehaviorSettings before = h.coordinator->behaviorSettings.value();
        // Clearing the failures shows the refusal comes from the unavailability recorded at
        // start-up, not from a live registrar error.
        h.platform.registrar.failing.clear();
        try {
            h.perform(h.coordinator->setLaunchAtLogin(true));
            ADD_FAILURE() << "setLaunchAtLogin should refuse";
        } catch (const DesktopBehaviorException& e) {
            EXPECT_STREQ(e.what(), "Launch at login is unavailable on this system.");
        }
        // The refused setter never reaches the registrar and leaves the published settings exactly
        // as they were.
        EXPECT_EQ(h.platform.registrar.count("enable"), enables);
        EXPECT_EQ(h.coordinator->behaviorSettings.value(), before);
    }
}

TEST(CoordinatorInitializeTest, TheReadyActionShowsTheWindowOnlyWhenAskedAndNotAutostarted) {
    struct Case {
        bool openWindowAtLaunch;
        bool launchedAtStartup;
        Log readyAction;
    };
    // Only open-at-launch without an autostart shows and focuses the window; every other
    // combination hides it to the tray. Closing is intercepted in all four cases before the window
    // is shown or hidden.
    const Case cases[] = {
        {false,
         false,
         {"window.setPreventClose(true)", "window.hide", "window.setSkipTaskbar(true)"}},
        {true, false, {"window.setPreventClose(true)", "window.show", "window.focus"}},
        {true,
         true,
         {"window.setPreventClose(true)", "window.hide", "window.setSkipTaskbar(true)"}},
        {false,
         true,
         {"window.setPreventClose(true)", "window.hide", "window.setSkipTaskbar(true)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "open at launch " << c.openWindowAtLaunch
                                          << ", autostart " << c.launchedAtStartup);
        CoordinatorHarness h;
        h.givenStored(std::string(R"({"desktop_open_window_at_launch": )") +
                      (c.openWindowAtLaunch ? "true" : "false") + "}");
        // The window becomes ready only after start-up is done: the action is not awaited.
        h.platform.window.readyOnNextTurn = false;
        // A later start (not the first launch), with the autostart flag taken from the case.
        h.startUp(false, c.launchedAtStartup);
        // Start-up finishes before the window is ready, which proves the ready action is not
        // awaited.
        EXPECT_EQ(h.platform.log.back(), "host.settingsReady");
        const std::size_t mark = h.platform.log.size();
        // Making the window ready now runs the ready action, and settling lets its steps complete
        // before the log is read.
        h.platform.window.ready();
        h.settle();
        EXPECT_EQ(h.logSince(mark), c.readyAction);
        // Visible exactly in the one case where the action showed the window.
        EXPECT_EQ(h.platform.window.visible, c.openWindowAtLaunch && !c.launchedAtStartup);
        EXPECT_TRUE(h.platform.window.preventClose);
    }
}

TEST(CoordinatorInitializeTest, TheReadyActionNeverHidesAWindowThatALaterStepShowed) {
    // The window manager runs the ready action a turn of the event loop after the window's
    // set-up, or later still; by then a break or the settings may be on screen.
    struct Case {
        const char* name;
        bool readyOnNextTurn;
        // Runs start-up and whatever shows the window; calls ready() itself when it holds it.
        std::function<void(CoordinatorHarness&)> run;
        DesktopSurface surface;
    };
    // Each case brings the window on screen before or while the ready action runs: at start-up
    // through a due break, after showing settings, or with the settings or break transition held
    // at a gate.
    const Case cases[] = {
        {"a break due at start-up", true,
         [](CoordinatorHarness& h) {
             h.startRuntime();
             // Moving the clock 20 minutes before initialize makes a break due while start-up is
             // still running.
             h.clock.advance(minutes(20));
             ASSERT_TRUE(h.runtime->isBreakDue());
             h.initialize();
         },
         DesktopSurface::breakReminder},
        {"ready after the settings were shown", false,
         [](CoordinatorHarness& h) {
             h.startUp();
             h.perform(h.coordinator->showSettings());
             h.platform.window.ready();
         },
         DesktopSurface::settings},
        {"ready while the settings window takes the focus", false,
         [](CoordinatorHarness& h) {
             h.startUp();
             Gate gate;
             // Holding focus pauses the settings transition after it has shown the window, so the
             // ready action runs in the middle of that transition.
             h.platform.window.holds["focus"] = &gate;
             auto showing = start(h.coordinator->showSettings());
             h.platform.window.ready();
             h.settle();
             h.platform.window.holds.clear();
             gate.open();
             // The held transition finishes without error once the gate opens.
             EXPECT_TRUE(showing->done && !showing->error);
         },
         DesktopSurface::settings},
        {"ready while the break window is laid out", false,
         [](CoordinatorHarness& h) {
             h.startUp();
             Gate gate;
             // Holding setBounds pauses the break window's layout; advancing the clock 20 minutes
             // puts the break on screen without any explicit call.
             h.platform.window.holds["setBounds"] = &gate;
             h.clock.advance(minutes(20));
             ASSERT_TRUE(h.coordinator->isShowingBreak());
             h.platform.window.ready();
             h.settle();
             h.platform.window.holds.clear();
             gate.open();
         },
         DesktopSurface::breakReminder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.platform.window.readyOnNextTurn = c.readyOnNextTurn;
        c.run(h);
        h.settle();
        EXPECT_EQ(h.coordinator->surface.value(), c.surface);
        EXPECT_TRUE(h.platform.window.visible);
        // No hide call at all in any case, although each ready action still ran as the
        // preventClose check shows.
        EXPECT_EQ(h.platform.window.count("hide"), 0u);
        EXPECT_TRUE(h.platform.window.preventClose) << "the ready action still ran";
        // No transition is left queued or held once the gates are opened.
        EXPECT_TRUE(h.coordinator->windowTransitionsIdle());
    }
}

TEST(CoordinatorInitializeTest, AnUnansweredHandshakeFailsInitializeWithEverythingRunning) {
    CoordinatorHarness h;
    // The host refuses the handshake, which initialize rethrows as a ChannelCallError carrying the
    // host's error code.
    h.host.settingsReadyAnswer = MethodResult::failure("not_ready", std::string("host is busy"));
    h.startRuntime();
    try {
        h.initialize();
        ADD_FAILURE() << "initialize should fail";
    } catch (const ChannelCallError& e) {
        EXPECT_EQ(e.code(), "not_ready");
    }
    // The failure comes only after the timers, the runtime listener and close interception are
    // already set up, and none of it is undone.
    EXPECT_TRUE(h.coordinator->isTrayCountdownRunning());
    EXPECT_TRUE(h.coordinator->isListeningToRuntime());
    EXPECT_TRUE(h.platform.window.preventClose);
    // Not retried.
    h.host.settingsReadyAnswer = MethodResult::success();
    // Even with the host now willing to answer, a second initialize makes no calls: a failed
    // handshake is not retried.
    const Log before = h.platform.log;
    h.initialize();
    EXPECT_EQ(h.platform.log, before);
}

// ---- runtime events ----

TEST(CoordinatorRuntimeEventsTest, WarnsTenSecondsAheadAndIgnoresAFailingWarning) {
    // Runs once with a working warning and once with a failing one; the failure must not surface
    // as an unhandled error.
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "warning fails" : "warning shown");
        CoordinatorHarness h;
        if (failing)
            h.system.failing.insert("showBreakWarning");
        h.startUp();
        // At 19:49 the break is 11 seconds away, so no warning yet; the next second reaches the 10
        // seconds ahead at which it is given.
        h.clock.advance(minutes(19) + seconds(49));
        EXPECT_EQ(h.system.count("showBreakWarning(10)"), 0u);
        h.clock.advance(seconds(1));
        // The warning is the only system call: the break itself is still 10 seconds away.
        EXPECT_EQ(h.system.calls(), (Log{"showBreakWarning(10)"}));
        EXPECT_TRUE(h.unhandledErrors.empty());
    }
}

TEST(CoordinatorRuntimeEventsTest, NoWarningWhenTheSwitchIsOff) {
    CoordinatorHarness h;
    h.givenStored(R"({"show_warning_notification": false})");
    h.startUp();
    // 21 minutes is past the break time, so the break starts even with the warning switched off.
    h.clock.advance(minutes(21));
    EXPECT_EQ(h.system.count("showBreakWarning(10)"), 0u);
    EXPECT_EQ(h.system.count("beginBreak"), 1u) << "the break itself still comes";
}

TEST(CoordinatorRuntimeEventsTest, AfterQuitNoEventIsHandled) {
    CoordinatorHarness h;
    h.startUp();
    h.perform(h.coordinator->quit());
    // After quit the runtime's events no longer reach the coordinator, so a break that falls due
    // makes no system call.
    h.clock.advance(minutes(20));
    EXPECT_TRUE(h.system.calls().empty());
}

// ---- settings window, hide to tray, close ----

TEST(CoordinatorWindowTest, ShowSettingsRunsTheSettingsTransitionInOrder) {
    CoordinatorHarness h;
    h.startUp();
    const std::size_t mark = h.platform.log.size();
    h.perform(h.coordinator->showSettings());
    // The whole settings transition runs in order from a hidden window.
    EXPECT_EQ(h.logSince(mark), settingsTransitionSteps);
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
    EXPECT_TRUE(h.platform.window.visible);
    // Showing settings brings the window back to the taskbar, undoing the hide to tray done at
    // start-up.
    EXPECT_FALSE(h.platform.window.skipTaskbar);
}

TEST(CoordinatorWindowTest, ShowSettingsDuringABreakChangesNothing) {
    CoordinatorHarness h;
    h.startUp();
    h.showBreakSurface();
    const std::size_t mark = h.platform.log.size();
    h.perform(h.coordinator->showSettings());
    // A break on screen takes precedence: showing settings makes no window call and keeps the
    // break surface.
    EXPECT_TRUE(h.logSince(mark).empty());
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
}

TEST(CoordinatorWindowTest, AFailingSettingsStepReachesTheCallerAndDoesNotBlockTheNext) {
    CoordinatorHarness h;
    h.startUp();
    h.platform.window.failing.insert("center");
    std::size_t mark = h.platform.log.size();
    EXPECT_THROW(h.perform(h.coordinator->showSettings()), PlatformError);
    // Drops the final two steps of the settings transition, which the failing center call kept
    // from running.
    Log upToCenter(settingsTransitionSteps.begin(), settingsTransitionSteps.end() - 2);
    EXPECT_EQ(h.logSince(mark), upToCenter);

    h.platform.window.failing.clear();
    mark = h.platform.log.size();
    // The failed transition left nothing held, so the next request runs in full.
    h.perform(h.coordinator->showSettings());
    EXPECT_EQ(h.logSince(mark), settingsTransitionSteps);
}

TEST(CoordinatorWindowTest, SettingsRequestsQueueBehindARunningTransition) {
    CoordinatorHarness h;
    h.startUp();
    Gate gate;
    // Holding setSize pauses the first transition; the second request has to wait behind it.
    h.platform.window.holds["setSize"] = &gate;
    const std::size_t mark = h.platform.log.size();
    auto first = start(h.coordinator->showSettings());
    auto second = start(h.coordinator->showSettings());
    EXPECT_FALSE(first->done);
    EXPECT_FALSE(h.coordinator->windowTransitionsIdle());
    // The second waits: the log ends at the held step.
    EXPECT_EQ(h.logSince(mark).back(), "window.setSize(920x760)");

    h.platform.window.holds.clear();
    gate.open();
    EXPECT_TRUE(first->done && second->done);
    // Both requests run in full, one after the other, with no steps interleaved.
    Log twice = settingsTransitionSteps;
    twice.insert(twice.end(), settingsTransitionSteps.begin(), settingsTransitionSteps.end());
    EXPECT_EQ(h.logSince(mark), twice);
    EXPECT_TRUE(h.coordinator->windowTransitionsIdle());
}

TEST(CoordinatorWindowTest, ACloseRequestHidesToTheTrayExceptDuringABreak) {
    for (bool duringBreak : {false, true}) {
        SCOPED_TRACE(duringBreak ? "during a break" : "settings shown");
        CoordinatorHarness h;
        h.startUp();
        h.perform(h.coordinator->showSettings());
        if (duringBreak)
            h.showBreakSurface();
        const std::size_t mark = h.platform.log.size();
        h.platform.window.requestClose();
        h.settle();
        // During a break a close request makes no call at all and the break window stays visible.
        EXPECT_EQ(h.logSince(mark), duringBreak ? Log{} : hideToTraySteps);
        EXPECT_EQ(h.platform.window.visible, duringBreak);
        // The icon and the timers stay.
        EXPECT_FALSE(h.platform.tray.destroyed);
        // Hiding to the tray keeps the tray icon and the countdown running, and no exit is
        // requested.
        EXPECT_TRUE(h.coordinator->isTrayCountdownRunning());
        EXPECT_TRUE(h.exitCodes.empty());
    }
}

TEST(CoordinatorWindowTest, HidingOnCloseIsNotQueuedBehindATransition) {
    CoordinatorHarness h;
    h.startUp();
    Gate gate;
    // Holding center pauses a settings transition half way through its steps.
    h.platform.window.holds["center"] = &gate;
    auto showing = start(h.coordinator->showSettings());
    const std::size_t mark = h.platform.log.size();
    // Calling onWindowClose directly while the transition is held: the hide steps appear at once
    // rather than after the held steps.
    h.coordinator->onWindowClose();
    EXPECT_EQ(h.logSince(mark), hideToTraySteps);
    h.platform.window.holds.clear();
    gate.open();
    // The held transition still finishes after the hide.
    EXPECT_TRUE(showing->done);
}

// ---- without a tray host ----

TEST(CoordinatorTrayHostTest, ACloseRequestMinimisesWhileNoTrayHostShowsTheIcon) {
    struct Case {
        const char* name;
        bool hostAtStart;
        std::vector<bool> hostChanges;
        // A reference to one of the two named step lists, so visibility can be decided by
        // comparing addresses below.
        const Log& closeSteps;
    };
    const Case cases[] = {
        {"a host shows the icon", true, {}, hideToTraySteps},
        {"no host at start", false, {}, minimizeSteps},
        {"a host came later", false, {true}, hideToTraySteps},
        {"the host went away", true, {false}, minimizeSteps},
        {"the host went away and came back", true, {false, true}, hideToTraySteps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        // A failing setIcon at start-up stands for no tray host showing the icon.
        if (!c.hostAtStart)
            h.platform.tray.failing.insert("setIcon");
        h.startUp();
        h.settle();
        // Host changes are applied in order, and the last one decides how the later close request
        // behaves.
        for (const bool shown : c.hostChanges)
            h.platform.tray.hostChanged(shown);
        h.perform(h.coordinator->showSettings());
        const std::size_t mark = h.platform.log.size();
        h.platform.window.requestClose();
        h.settle();
        EXPECT_EQ(h.logSince(mark), c.closeSteps);
        // Only minimizing leaves the window visible; hiding to the tray does not.
        EXPECT_EQ(h.platform.window.visible, &c.closeSteps == &minimizeSteps);
        EXPECT_TRUE(h.exitCodes.empty());
    }
}

TEST(CoordinatorTrayHostTest, AHostThatStaysAwayOpensTheWindowHiddenInTheTray) {
    struct Case {
        const char* name;
        bool windowShown;     // the settings window is open when the host goes
        bool backWithinGrace; // the host comes back 2 s later
        bool opens;
    };
    // Only a host that stays away for the whole grace while the window is hidden leads to the
    // window being opened.
    for (const Case& c : {Case{"hidden in the tray", false, false, true},
                          Case{"back within the grace", false, true, false},
                          Case{"the window is open", true, false, false}}) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.startUp();
        h.settle();
        ASSERT_FALSE(h.platform.window.visible);
        if (c.windowShown)
            h.perform(h.coordinator->showSettings());
        const std::size_t menus = h.platform.tray.menus.size();
        const std::size_t mark = h.platform.log.size();
        h.platform.tray.hostChanged(false);
        if (c.backWithinGrace) {
            // The host comes back 2 seconds after it went away, well within the grace.
            h.clock.advance(seconds(2));
            h.platform.tray.hostChanged(true);
            h.settle();
            // The icon's new host gets the menu as it is now.
            EXPECT_EQ(h.platform.tray.menus.size(), menus + 1);
        }
        // Moves to 1 ms before the grace ends, counted from the loss; the back-within case
        // subtracts the 2 seconds already spent. For example, with a grace G the clock ends at G
        // minus 1 ms after the loss in both cases.
        h.clock.advance(DesktopAppCoordinator::trayHostLossGrace - milliseconds(1) -
                        (c.backWithinGrace ? seconds(2) : seconds(0)));
        // So far the only show is the one from showSettings in the open-window case.
        EXPECT_EQ(h.platform.window.count("show"), c.windowShown ? 1U : 0U);
        // 5 more seconds take the clock past the end of the grace.
        h.clock.advance(seconds(5));
        const Log after = h.logSince(mark);
        const bool opened = std::find(after.begin(), after.end(), "window.show") != after.end();
        EXPECT_EQ(opened, c.opens);
        // The window ends up visible if it was opened here or was already shown before the host
        // went away.
        EXPECT_EQ(h.platform.window.visible, c.opens || c.windowShown);
    }
}

// ---- behaviour setters ----

TEST(CoordinatorBehaviorTest, FlagSettersStoreThenPublish) {
    using Setter = QCoro::Task<> (DesktopAppCoordinator::*)(bool);
    using Field = bool DesktopBehaviorSettings::*;
    struct Case {
        const char* key;
        Setter setter;
        Field field;
        bool value;
    };
    // Each case sets the opposite of the default loaded from the empty store, so every setter
    // makes a real change.
    const Case cases[] = {
        {keys::showAcrossWorkspaces, &DesktopAppCoordinator::setShowAcrossWorkspaces,
         &DesktopBehaviorSettings::showAcrossWorkspaces, false},
        {keys::openWindowAtLaunch, &DesktopAppCoordinator::setOpenWindowAtLaunch,
         &DesktopBehaviorSettings::openWindowAtLaunch, true},
        {keys::showTrayCountdown, &DesktopAppCoordinator::setShowTrayCountdown,
         &DesktopBehaviorSettings::showTrayCountdown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        CoordinatorHarness h;
        h.startUp();
        std::vector<DesktopBehaviorSettings> published;
        auto subscription = h.coordinator->behaviorSettings.listen(
            [&](const DesktopBehaviorSettings& s) { published.push_back(s); });
        const DesktopBehaviorSettings before = h.coordinator->behaviorSettings.value();

        // Calls the setter through the pointer to member on the coordinator.
        h.perform((*h.coordinator.*c.setter)(c.value));
        EXPECT_EQ(h.storedBool(c.key), c.value);
        DesktopBehaviorSettings expected = before;
        expected.*c.field = c.value;
        // Exactly one publication, holding the old record with only the one field changed.
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(published[0], expected);

        // Kept across a restart.
        h.restart();
        h.startUp();
        EXPECT_EQ(h.coordinator->behaviorSettings.value().*c.field, c.value);
    }
}

// A switch whose write cannot reach the disk still changes: the program goes on from memory
// (the store keeps the reason, shown to the user elsewhere), and the file takes the value at
// the next write that lands.
TEST(CoordinatorBehaviorTest, AFailedWriteStillChangesTheRecord) {
    using Setter = QCoro::Task<> (DesktopAppCoordinator::*)(bool);
    const std::pair<Setter, bool DesktopBehaviorSettings::*> setters[] = {
        {&DesktopAppCoordinator::setShowAcrossWorkspaces,
         &DesktopBehaviorSettings::showAcrossWorkspaces},
        {&DesktopAppCoordinator::setOpenWindowAtLaunch, &DesktopBehaviorSettings::openWindowAtLaunch},
        {&DesktopAppCoordinator::setShowTrayCountdown, &DesktopBehaviorSettings::showTrayCountdown},
    };
    for (const auto& [setter, field] : setters) {
        CoordinatorHarness h;
        h.startUp();
        // The opposite of the current value, so the setter makes a real change.
        const bool flipped = !(h.coordinator->behaviorSettings.value().*field);
        // No folder can be made where a plain file is.
        const std::filesystem::path folder = h.preferencesFile().parent_path();
        const std::filesystem::path aside = folder.parent_path() / "aside";
        std::filesystem::rename(folder, aside);
        writeFile(folder, "not a folder");
        h.perform((*h.coordinator.*setter)(flipped));
        // The in-memory record changes despite the failed write, and the store reports a save
        // problem.
        EXPECT_EQ(h.coordinator->behaviorSettings.value().*field, flipped);
        EXPECT_TRUE(h.store->saveProblem().value());
        // The tray countdown follows the in-memory showTrayCountdown even when the write failed.
        EXPECT_EQ(h.coordinator->isTrayCountdownRunning(),
                  h.coordinator->behaviorSettings->showTrayCountdown);

        // Restores the real folder so the next write can land.
        std::filesystem::remove(folder);
        std::filesystem::rename(aside, folder);
        h.perform((*h.coordinator.*setter)(flipped)); // the same value again: now it lands
        // The successful write clears the save problem.
        EXPECT_EQ(h.store->saveProblem().value(), std::nullopt);
        h.restart();
        h.startUp();
        EXPECT_EQ(h.coordinator->behaviorSettings.value().*field, flipped) << "kept on disk";
    }
}

TEST(CoordinatorBehaviorTest, SetLaunchAtLoginOutcomes) {
    struct Case {
        const char* name;
        bool registeredBefore;
        bool enable;
        // Changes how the fake registrar behaves, applied after start-up so the initial
        // registration is not affected.
        std::function<void(FakeRegistrar&)> system; // applied after start-up
        const char* error;                          // nullptr: succeeds
        bool launchAtLoginAfter;
    };
    // acceptChanges false makes the registrar ignore the change, and reportedState forces what it
    // reports on reading back. Each refusal keeps launchAtLogin at its previous value. A throwing
    // enable, disable or read-back yields a message ending with the registrar's own error text.
    const Case cases[] = {
        {"enable", false, true, [](FakeRegistrar&) {}, nullptr, true},
        {"disable", true, false, [](FakeRegistrar&) {}, nullptr, false},
        {"enable, change refused", false, true, [](FakeRegistrar& r) { r.acceptChanges = false; },
         "The operating system did not update launch at login.", false},
        {"disable, change refused", true, false, [](FakeRegistrar& r) { r.acceptChanges = false; },
         "The operating system did not update launch at login.", true},
        {"enable, approval needed", false, true, [](FakeRegistrar& r) { r.reportedState = false; },
         "The operating system requires approval before Lumivo can launch at login.", false},
        {"disable, kept enabled", true, false, [](FakeRegistrar& r) { r.reportedState = true; },
         "The operating system kept Lumivo enabled at login.", true},
        {"enable throws", false, true, [](FakeRegistrar& r) { r.failing.insert("enable"); },
         "Could not update launch at login: registrar enable failed", false},
        {"disable throws", true, false, [](FakeRegistrar& r) { r.failing.insert("disable"); },
         "Could not update launch at login: registrar disable failed", true},
        {"reading back throws", false, true,
         [](FakeRegistrar& r) { r.failing.insert("isEnabled"); },
         "Could not update launch at login: registrar isEnabled failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.platform.registrar.registered = c.registeredBefore;
        h.startUp();
        c.system(h.platform.registrar);
        std::vector<bool> updating;
        auto subscription = h.coordinator->behaviorSettings.listen(
            [&](const DesktopBehaviorSettings& s) { updating.push_back(s.updatingLaunchAtLogin); });
        const DesktopBehaviorSettings before = h.coordinator->behaviorSettings.value();

        std::string error;
        try {
            h.perform(h.coordinator->setLaunchAtLogin(c.enable));
        } catch (const DesktopBehaviorException& e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error ? c.error : "");
        const DesktopBehaviorSettings& after = h.coordinator->behaviorSettings.value();
        EXPECT_EQ(after.launchAtLogin, c.launchAtLoginAfter);
        EXPECT_FALSE(after.updatingLaunchAtLogin);
        EXPECT_EQ(updating, (std::vector<bool>{true, false})) << "busy while it runs";
        // Nothing else changes.
        EXPECT_EQ(after.copyWith({.launchAtLogin = before.launchAtLogin}), before);
    }
}

TEST(CoordinatorBehaviorTest, ASecondLaunchAtLoginChangeWhileOneRunsIsRefused) {
    CoordinatorHarness h;
    h.startUp();
    Gate gate;
    // Holding enable keeps the first change running with the busy flag set.
    h.platform.registrar.holds["enable"] = &gate;
    auto first = start(h.coordinator->setLaunchAtLogin(true));
    EXPECT_TRUE(h.coordinator->behaviorSettings->updatingLaunchAtLogin);

    // The second change is refused at once while the first is still held.
    auto second = start(h.coordinator->setLaunchAtLogin(false));
    ASSERT_TRUE(second->done);
    // The refusal uses the same message as an unavailable registrar.
    EXPECT_EQ(errorText(second->error), "Launch at login is unavailable on this system.");
    EXPECT_TRUE(h.coordinator->behaviorSettings->updatingLaunchAtLogin) << "first undisturbed";
    EXPECT_FALSE(first->done);

    gate.open();
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(first->error) << errorText(first->error);
    EXPECT_TRUE(h.coordinator->behaviorSettings->launchAtLogin);
    EXPECT_FALSE(h.coordinator->behaviorSettings->updatingLaunchAtLogin);
    // Only the first change reached the registrar: one enable and no disable.
    EXPECT_EQ(h.platform.registrar.count("enable"), 1u);
    EXPECT_EQ(h.platform.registrar.count("disable"), 0u);
}

// ---- window channel ----

TEST(CoordinatorWindowChannelTest, AnswersTheHostsCalls) {
    struct Case {
        const char* name;
        std::string method;
        Value argument;
        bool duringBreak;
        MethodResult answer;
        Log window; // window operations it causes
    };
    const std::string showSettings(names::window::kShowSettings);
    const std::string resolve(names::window::kResolveSecondaryBreak);
    // Resolving a break answers success(false) for any argument that is not an exact lower-case
    // action name: another case, a number, a missing value or an unknown word. A method name the
    // window channel does not know, including a known name in a different case, is answered
    // notImplemented.
    const Case cases[] = {
        {"show settings", showSettings, Value(), false, MethodResult::success(),
         settingsTransitionSteps},
        {"show settings during a break", showSettings, Value(), true, MethodResult::success(), {}},
        {"resolve, action in another case",
         resolve,
         Value("Skip"),
         true,
         MethodResult::success(Value(false)),
         {}},
        {"resolve, a number",
         resolve,
         Value(std::int64_t(2)),
         true,
         MethodResult::success(Value(false)),
         {}},
        {"resolve, no argument", resolve, Value(), true, MethodResult::success(Value(false)), {}},
        {"resolve, unknown action",
         resolve,
         Value("finish"),
         true,
         MethodResult::success(Value(false)),
         {}},
        {"unknown method", "hideSettings", Value(), false, MethodResult::notImplemented(), {}},
        {"method name in another case",
         "ShowSettings",
         Value(),
         false,
         MethodResult::notImplemented(),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.startUp();
        if (c.duringBreak)
            h.showBreakSurface();
        const std::size_t mark = h.platform.log.size();
        auto answer = h.host.send(c.method, c.argument);
        h.settle();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, c.answer);
        Log window;
        // Only window calls count here; other logged calls are filtered out.
        for (const auto& line : h.logSince(mark))
            if (line.rfind("window.", 0) == 0)
                window.push_back(line);
        EXPECT_EQ(window, c.window);
        // None of these calls resolved a break, so the counter stays at zero.
        EXPECT_EQ(h.runtime->consecutiveSkipsOrPostpones(), 0) << "nothing resolved";
    }
}

TEST(CoordinatorWindowChannelTest, ResolvesTheBreakOnScreenByItsExactActionName) {
    struct Case {
        const char* action;
        const char* stored;
        bool answer;
        std::int64_t consecutive;
    };
    // Skip and postpone each raise the counter of consecutive skips or postpones to 1, and
    // complete resets a stored 1 to 0. Strict mode refuses a skip, and with 2 already stored a
    // postpone is refused; a refusal leaves both the counter and the due break as they were.
    const Case cases[] = {
        {"skip", "{}", true, 1},
        {"postpone", "{}", true, 1},
        {"complete", R"({"consecutiveSkipsOrPostpones": 1})", true, 0},
        {"skip", R"({"strict_mode": true})", false, 0},
        {"postpone", R"({"consecutiveSkipsOrPostpones": 2})", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " with " + c.stored);
        CoordinatorHarness h;
        h.givenStored(c.stored);
        h.startUp();
        h.clock.advance(minutes(20));
        ASSERT_TRUE(h.runtime->isBreakDue());
        h.showBreakSurface();
        auto answer = h.host.send(names::window::kResolveSecondaryBreak, Value(c.action));
        h.settle();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, MethodResult::success(Value(c.answer)));
        // The break is no longer due exactly when the action was accepted.
        EXPECT_EQ(h.runtime->isBreakDue(), !c.answer);
        EXPECT_EQ(h.runtime->consecutiveSkipsOrPostpones(), c.consecutive);
        // No resolution is left in progress after the answer.
        EXPECT_FALSE(h.coordinator->isResolvingBreak());
    }
}

TEST(CoordinatorWindowChannelTest, ShowSettingsBeforeTheHandlerIsInstalledIsNotImplemented) {
    CoordinatorHarness h;
    // Without start-up the handler is not installed yet, so the call is answered notImplemented
    // and no window call is made.
    auto answer = h.host.send(names::window::kShowSettings);
    h.settle();
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE((*answer)->isNotImplemented());
    EXPECT_TRUE(h.platform.window.calls().empty());
}

TEST(CoordinatorWindowChannelTest, AFailedShowSettingsIsAnsweredWithItsError) {
    CoordinatorHarness h;
    h.startUp();
    h.platform.window.failing.insert("show");
    auto answer = h.host.send(names::window::kShowSettings);
    h.settle();
    ASSERT_TRUE(answer->has_value());
    ASSERT_TRUE((*answer)->isError());
    // The window's failure text is passed back in the answer's error message.
    EXPECT_EQ((*answer)->error().message, std::optional<std::string>("window show failed"));
}

// ---- quit ----

TEST(CoordinatorQuitTest, TearsDownInOrderAndExitsWithZero) {
    for (bool duringBreak : {false, true}) {
        SCOPED_TRACE(duringBreak ? "during a break" : "no break");
        CoordinatorHarness h;
        h.startUp();
        if (duringBreak)
            h.showBreakSurface();
        const std::size_t mark = h.platform.log.size();
        h.perform(h.coordinator->quit());
        // Teardown removes the listeners, destroys the tray icon and lets the window close before
        // exiting with code 0.
        Log expected = {
            "displays.removeListener",       "tray.removeListener",
            "window.removeListener",         "tray.destroy",
            "window.setPreventClose(false)", "exit(0)",
        };
        // A break on screen is ended with the system before anything else.
        if (duringBreak)
            expected.insert(expected.begin(), "system.endBreak");
        EXPECT_EQ(h.logSince(mark), expected);
        EXPECT_EQ(h.exitCodes, std::vector<int>{0});
        EXPECT_FALSE(h.coordinator->isListeningToRuntime());
        EXPECT_FALSE(h.coordinator->isTrayCountdownRunning());
        // Quitting never made an audio player.
        EXPECT_EQ(h.platform.audio.created, 0) << "no sound played, no player made";

        // Nothing of the coordinator runs any more.
        const std::size_t after = h.platform.log.size();
        // After quit, the clock, a close request and a tray click add nothing to the log.
        h.clock.advance(minutes(25));
        h.platform.window.requestClose();
        h.platform.tray.leftClick();
        h.settle();
        EXPECT_EQ(h.platform.log.size(), after);
    }
}

TEST(CoordinatorQuitTest, FailingStepsDoNotKeepTheProcessAlive) {
    CoordinatorHarness h;
    h.startUp();
    h.showBreakSurface();
    // endBreak, destroy and setPreventClose all fail, yet quit still reaches exit with code 0.
    h.system.failing.insert("endBreak");
    h.platform.tray.failing.insert("destroy");
    h.platform.window.failing.insert("setPreventClose");
    h.perform(h.coordinator->quit());
    EXPECT_EQ(h.exitCodes, std::vector<int>{0});
}

} // namespace
