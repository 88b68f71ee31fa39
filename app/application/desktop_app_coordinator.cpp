#include "application/desktop_app_coordinator.h"

#include "application/desktop_failure_kind.h"
#include "channels/names.h"
#include "core/async/channel_call.h"
#include "core/async/task.h"
#include "core/diagnostics/diagnostics.h"
#include "domain/models/display_layout.h"
#include "services/preference_store.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumivo {

namespace windowNames = channels::names::window;

namespace {

// Called from a catch handler of a step group of the break transition: a failure the
// desktop can cause costs only the rest of the group; anything else is rethrown.
void dropGroupFailure(const char* group) {
    const std::exception_ptr error = std::current_exception();
    if (!isRecoverableFailure(error))
        throw;
    logDiagnostic(std::string("Break window: ") + group + " failed: " + describeException(error));
}

// Waits for one step of quitting. Whatever fails, quitting goes on: a program that cannot
// be closed is worse than an untidy exit. Callers start each step as a local task and hand
// it over: GCC 12 destroys temporaries inside a co_await expression twice.
QCoro::Task<> bestEffort(const char* step, QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        logDiagnostic(std::string("Quit: ") + step +
                      " failed: " + describeException(std::current_exception()));
    }
}

// Answers a call from the host with the outcome of `task`: its value (null for none), or
// the error "handler_failed" with the failure's text.
template <typename T>
QCoro::Task<> answerWhenDone(std::string method, channels::MethodReply reply, QCoro::Task<T> task) {
    channels::Value value;
    std::optional<std::string> failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            const T result = co_await std::move(task);
            value = channels::Value(result);
        }
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (failure) {
        logDiagnostic("Window channel: " + method + " failed: " + *failure);
        reply.error(std::string(channels::names::protocol::kHandlerFailedCode), *failure);
        co_return;
    }
    reply.success(value);
}

QCoro::Task<> ignoreAnswer(QCoro::Task<bool> task) {
    co_await std::move(task);
}

// For a request from the tray: a window that cannot be made has been reported already.
QCoro::Task<> unlessUnavailable(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const WindowUnavailableError&) {
    }
}

} // namespace

DesktopAppCoordinator::DesktopAppCoordinator(PreferenceStore& preferences, Clock& clock,
                                             Scheduler& scheduler,
                                             const PlatformComponents& platform,
                                             channels::BinaryMessenger& windowMessenger,
                                             std::string executablePath, std::string trayIconPath,
                                             ExitFunction exitProcess)
    : _preferences(preferences), _clock(clock), _scheduler(scheduler), _platform(platform),
      _windowChannel(windowMessenger, std::string(windowNames::kChannel)),
      _executablePath(std::move(executablePath)), _exitProcess(std::move(exitProcess)),
      _behavior(preferences, platform.launchAtLogin, behaviorSettings),
      _window(platform.windowManager, platform.displays), _effects(scheduler, platform.audio),
      _tray(platform.tray, scheduler, appTitle, std::move(trayIconPath),
            [this] { return _trayState(); }),
      _notices(platform.notifications), _breakEvents(scheduler) {}

DesktopAppCoordinator::~DesktopAppCoordinator() {
    if (_channelHandlerInstalled)
        _windowChannel.setMethodCallHandler({});
    _stopListeningToPlatform();
}

bool DesktopAppCoordinator::_activityPaused() const {
    return _runtime && _runtime->activityPauseReason().has_value();
}

// ---- start-up ----

QCoro::Task<> DesktopAppCoordinator::initialize(BreakRuntime& runtime, bool isFirstLaunch,
                                                bool launchedAtStartup,
                                                DesktopSystemService& systemService) {
    if (_initialized)
        co_return;
    _initialized = true;
    _runtime = &runtime;
    _effects.useSystemService(systemService);

    // The entry starts the program plainly, without the autostart marker.
    _behavior.setUpLaunchAtLogin(appTitle, _executablePath);
    co_await _behavior.load(isFirstLaunch);

    co_await _window.initialize();
    _installWindowChannelHandler();
    _listenToPlatform();
    std::string title(appTitle);
    std::function<void()> onReady = [this, launchedAtStartup] {
        spawn(_onWindowReady(launchedAtStartup));
    };
    co_await _window.prepare(std::move(title), std::move(onReady));

    co_await _setUpTray(launchedAtStartup);
    _tray.restartCountdown(behaviorSettings->showTrayCountdown);
    _saveProblemWatch = _preferences.saveProblem().listen(
        [this](const std::optional<std::string>&) { spawn(_tray.refreshToolTip()); });

    _runtimeEvents =
        runtime.events().listen([this](const BreakRuntimeEvent& event) { _onRuntimeEvent(event); });
    if (runtime.isBreakDue())
        co_await showBreakReminder();

    const channels::MethodResult ready =
        co_await callMethod(_windowChannel, std::string(windowNames::kSettingsReady));
    successValueOrThrow(ready);
}

// The window manager runs this a turn of the event loop after the window's set-up, or later:
// by then the tray's fallback, a break due at start-up or a request for the settings may have
// placed the window. Its placement is therefore queued with the window transitions and
// leaves a window that one of them placed as it is.
QCoro::Task<> DesktopAppCoordinator::_onWindowReady(bool launchedAtStartup) {
    co_await _window.interceptClose(true);
    QCoro::Task<> placement =
        _queue([this, launchedAtStartup] { return _placeWindowAtLaunch(launchedAtStartup); });
    co_await std::move(placement);
}

QCoro::Task<> DesktopAppCoordinator::_placeWindowAtLaunch(bool launchedAtStartup) {
    if (_windowPlaced)
        co_return;
    if (!behaviorSettings->openWindowAtLaunch || launchedAtStartup) {
        co_await _hideToTray(); // until the tray's set-up, which opens it when it fails
        co_return;
    }
    std::optional<std::string> unavailable;
    try {
        co_await _window.showAndFocus();
    } catch (const WindowUnavailableError& error) {
        unavailable = error.what();
    }
    if (unavailable)
        co_await _tellWindowUnavailable(*unavailable);
}

// The program goes on without its window: the tray and the timer still work.
QCoro::Task<> DesktopAppCoordinator::_tellWindowUnavailable(const std::string& reason) {
    logDiagnostic("The window cannot be shown: " + reason);
    co_await _notices.tellOnce(DesktopNotices::Notice::windowUnavailable);
}

void DesktopAppCoordinator::_listenToPlatform() {
    if (_platform.windowManager)
        _platform.windowManager->addListener(this);
    if (_platform.tray)
        _platform.tray->addListener(this);
    if (_platform.displays)
        _platform.displays->addListener(this);
    _listening = true;
}

void DesktopAppCoordinator::_stopListeningToPlatform() {
    if (!_listening)
        return;
    if (_platform.displays)
        _platform.displays->removeListener(this);
    if (_platform.tray)
        _platform.tray->removeListener(this);
    if (_platform.windowManager)
        _platform.windowManager->removeListener(this);
    _listening = false;
}

void DesktopAppCoordinator::_onRuntimeEvent(const BreakRuntimeEvent& event) {
    if (std::holds_alternative<BreakDue>(event))
        spawn(showBreakReminder());
    else if (const auto* warning = std::get_if<BreakWarningDue>(&event))
        spawn(_showBreakWarning(warning->secondsBeforeBreak));
}

// ---- window channel ----

void DesktopAppCoordinator::_installWindowChannelHandler() {
    // A method it does not know is answered as not implemented.
    channels::MethodCallDispatcher dispatcher;
    dispatcher.on(std::string(windowNames::kShowSettings),
                  [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                      spawn(answerWhenDone(call.method, reply, showSettings()));
                  });
    dispatcher.on(std::string(windowNames::kResolveSecondaryBreak),
                  [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                      const auto* name = call.argument.getIf<std::string>();
                      const std::optional<DesktopBreakAction> action =
                          name ? actionFromName(*name) : std::nullopt;
                      if (!action) {
                          reply.success(channels::Value(false));
                          return;
                      }
                      spawn(answerWhenDone(call.method, reply, resolveBreak(*action)));
                  });
    _windowChannel.setMethodCallHandler(std::move(dispatcher));
    _channelHandlerInstalled = true;
}

// ---- the settings window ----

QCoro::Task<> DesktopAppCoordinator::_queue(DesktopWindowTransitions::Transition transition) {
    const DesktopWindowTransitions::Completion done = _windowTransitions.run(std::move(transition));
    co_await done;
}

QCoro::Task<> DesktopAppCoordinator::showSettings() {
    return _queue([this] { return _settingsTransition(); });
}

QCoro::Task<> DesktopAppCoordinator::_settingsTransition() {
    // A break cannot be interrupted by opening the settings.
    if (_breakShown())
        co_return;
    _windowPlaced = true;
    _windowInTray = false;
    surface.set(DesktopSurface::settings);
    std::optional<std::string> unavailable;
    try {
        co_await _window.showAsSettings();
    } catch (const WindowUnavailableError& error) {
        unavailable = error.what();
    }
    if (unavailable) {
        co_await _tellWindowUnavailable(*unavailable);
        throw WindowUnavailableError(*unavailable);
    }
}

void DesktopAppCoordinator::onWindowClose() {
    // The window is never destroyed by a close request; during a break it stays as it is.
    if (!_breakShown())
        spawn(_putAway());
}

QCoro::Task<> DesktopAppCoordinator::_putAway() {
    if (_trayIconShown) {
        co_await _hideToTray();
        co_return;
    }
    _windowInTray = false;
    co_await _window.minimize();
}

QCoro::Task<> DesktopAppCoordinator::_hideToTray() {
    _windowInTray = true;
    co_await _window.hideToTray();
}

// ---- the road of a break ----

QCoro::Task<> DesktopAppCoordinator::_showBreakWarning(int secondsBeforeBreak) {
    if (_runtime && _runtime->settings().showWarningNotification)
        co_await _effects.warn(secondsBeforeBreak);
}

QCoro::Task<> DesktopAppCoordinator::showBreakReminder() {
    return _queue([this] { return _breakTransition(); });
}

QCoro::Task<> DesktopAppCoordinator::_breakTransition() {
    // A break already being set up or on screen is not set up again.
    if (_showingBreak || _breakShown())
        co_return;
    if (!_runtime)
        co_return;
    _showingBreak = true;
    _windowPlaced = true;
    _windowInTray = false;
    std::optional<std::string> unshown;
    try {
        co_await _breakWindowSteps();
    } catch (const WindowUnavailableError& error) {
        unshown = error.what();
    } catch (...) {
        _showingBreak = false;
        throw;
    }
    if (unshown) {
        // Still inside the transition: nothing else may move the window meanwhile.
        QCoro::Task<> lettingGo = _letUnshownBreakGo(*unshown);
        try {
            co_await std::move(lettingGo);
        } catch (...) {
            _showingBreak = false;
            throw;
        }
    }
    _showingBreak = false;
    if (!unshown)
        _breakEvents.publish(DesktopBreakEvent{});
}

// A break nobody can see cannot be taken, skipped or postponed: it ends at once, uncounted,
// and the next cycle starts, so that the tray does not show it in progress for ever.
QCoro::Task<> DesktopAppCoordinator::_letUnshownBreakGo(const std::string& reason) {
    logDiagnostic("Break window: the break cannot be shown and is let go: " + reason);
    co_await _runtime->abandonBreak();
    co_await _takeDownTransition(false);
    co_await _notices.tellOnce(DesktopNotices::Notice::windowUnavailable);
}

DesktopBreakPresentation DesktopAppCoordinator::_presentationFromRuntime() const {
    const BreakTimerSettings& settings = _runtime->settings();
    DesktopBreakPresentation presentation;
    presentation.endsAt =
        saturatingAdd(_clock.now(), secondsToDuration(settings.breakDurationSeconds));
    presentation.postponeMinutes = settings.postponeMinutes;
    presentation.maxConsecutiveSkips = settings.maxConsecutiveSkips;
    presentation.consecutiveSkipsOrPostpones = _runtime->consecutiveSkipsOrPostpones();
    presentation.strictMode = settings.strictMode;
    presentation.skipLimitReached =
        presentation.consecutiveSkipsOrPostpones >= presentation.maxConsecutiveSkips;
    return presentation;
}

// Four groups of steps; a failure of the desktop costs only the rest of its group.
QCoro::Task<> DesktopAppCoordinator::_breakWindowSteps() {
    // The record first: the break screen that `surface` brings up reads it at once.
    breakPresentation.set(_presentationFromRuntime());
    surface.set(DesktopSurface::breakReminder);

    try {
        co_await _window.prepareForBreak();
        co_await _effects.begin(_runtime->settings().playSoundOnBreakStart);
        co_await _layOutBreakWindow();
    } catch (...) {
        dropGroupFailure("preparing the window");
    }

    try {
        co_await _window.enterFullScreen();
    } catch (...) {
        dropGroupFailure("full screen");
    }

    try {
        co_await _tray.refreshMenu();
    } catch (...) {
        dropGroupFailure("the tray menu");
    }

    try {
        co_await _window.showAndFocus();
    } catch (const WindowUnavailableError&) {
        throw;
    } catch (...) {
        dropGroupFailure("showing the window");
    }
}

QCoro::Task<> DesktopAppCoordinator::_layOutBreakWindow() {
    // Where the other displays show the break in windows of their own, this one covers the
    // primary display alone.
    const bool primaryOnly = _platform.secondaryBreaks != nullptr;
    const std::optional<DesktopDisplayLayout> layout = co_await _window.displayLayout(primaryOnly);
    if (!layout)
        co_return;
    breakContentRect.set(layout->primaryBounds);
    co_await _window.setBounds(layout->windowBounds);
}

void DesktopAppCoordinator::onDisplayEvent(DisplayEventKind, const Display&) {
    // Not queued: a re-layout may run while a transition waits.
    if (_breakShown())
        spawn(_layOutBreakWindow());
}

void DesktopAppCoordinator::onDisplayUncovered(const std::string& display) {
    logDiagnostic("Break window: the break cannot be shown on " + display + ".");
    spawn(_notices.tellOnce(DesktopNotices::Notice::displayUncovered, display));
}

QCoro::Task<bool> DesktopAppCoordinator::resolveBreak(DesktopBreakAction action) {
    if (!_runtime || _resolvingBreak)
        co_return false;
    _resolvingBreak = true;
    try {
        bool done = true;
        if (action == DesktopBreakAction::skip) {
            done = co_await _runtime->skipBreak();
        } else if (action == DesktopBreakAction::postpone) {
            const Duration by = minutesToDuration(_runtime->settings().postponeMinutes);
            done = co_await _runtime->postponeBreak(by);
        } else {
            co_await _runtime->completeBreak();
        }
        if (!done) {
            // Refused (strict mode or the limit): the break stays on screen.
            _resolvingBreak = false;
            co_return false;
        }
        co_await hideAfterBreak();
    } catch (...) {
        _resolvingBreak = false;
        throw;
    }
    _resolvingBreak = false;
    _breakEvents.publish(DesktopBreakEvent{action});
    co_return true;
}

QCoro::Task<> DesktopAppCoordinator::hideAfterBreak() {
    return _queue([this] { return _takeDownTransition(); });
}

QCoro::Task<> DesktopAppCoordinator::_takeDownTransition(bool endSound) {
    _windowPlaced = true;
    _windowInTray = _trayIconShown;
    std::exception_ptr failure;
    try {
        co_await _window.takeDown(_trayIconShown);
    } catch (const WindowUnavailableError&) {
        // No window could be made: nothing is on screen to take down.
    } catch (...) {
        failure = std::current_exception();
    }
    // The break ends in our state whatever the window did.
    surface.set(DesktopSurface::settings);
    breakContentRect.set(std::nullopt);
    breakPresentation.set(std::nullopt);
    if (failure)
        std::rethrow_exception(failure);

    co_await _effects.end(endSound && _runtime && _runtime->settings().playSoundOnBreakEnd);
    co_await _tray.refreshMenu();
}

// ---- tray ----

QCoro::Task<> DesktopAppCoordinator::_setUpTray(bool launchedAtStartup) {
    // At login the panel that hosts tray icons often starts after its programs: give it a
    // while before falling back to the window.
    if (launchedAtStartup)
        co_await _tray.waitForHost(loginTrayHostWait);
    bool failed = false;
    try {
        co_await _tray.setUp();
        _trayIconShown = true;
    } catch (...) {
        logDiagnostic("Tray set-up failed, showing the settings instead: " +
                      describeException(std::current_exception()));
        failed = true;
    }
    // A program without a tray icon must not be invisible; one without a window goes on
    // with its timer (the user has been told).
    if (!failed)
        co_return;
    try {
        co_await showSettings();
    } catch (const WindowUnavailableError&) {
    }
}

DesktopTrayState DesktopAppCoordinator::_trayState() const {
    std::optional<DateTime> nextBreakAt;
    if (_runtime && _runtime->isActive() && !_runtime->isBreakDue())
        nextBreakAt = _runtime->nextBreakAt();
    DesktopTrayState state;
    state.breakShown = _breakShown();
    state.showCountdown = behaviorSettings->showTrayCountdown;
    state.nextBreakAt = nextBreakAt;
    state.now = _clock.now();
    state.saveProblem = _preferences.saveProblem().value();
    if (_runtime) {
        const BreakTimerSettings& settings = _runtime->settings();
        state.hasRuntime = true;
        state.timerActive = _runtime->isActive();
        state.paused = _activityPaused();
        state.breakDue = _runtime->isBreakDue();
        state.postponed = _runtime->isPostponed();
        state.postponeMinutes = settings.postponeMinutes;
        state.strictMode = settings.strictMode;
        state.consecutiveSkipsOrPostpones = _runtime->consecutiveSkipsOrPostpones();
        state.maxConsecutiveSkips = settings.maxConsecutiveSkips;
    }
    return state;
}

void DesktopAppCoordinator::onTrayHostChanged(bool iconShown) {
    const bool wasShown = std::exchange(_trayIconShown, iconShown);
    if (wasShown == iconShown)
        return;
    if (iconShown) {
        _trayHostLoss.reset();
        spawn(_tray.refreshMenu());
        return;
    }
    _trayHostLoss = _scheduler.singleShot(
        trayHostLossGrace, [this] { spawn(_queue([this] { return _trayHostGoneTransition(); })); });
}

QCoro::Task<> DesktopAppCoordinator::_trayHostGoneTransition() {
    // A break's take-down minimises while no host shows the icon; a shown or minimised
    // window is in sight already.
    if (_trayIconShown || !_windowInTray || _breakShown())
        co_return;
    logDiagnostic("The tray host went away, showing the settings instead.");
    co_await _settingsTransition();
}

void DesktopAppCoordinator::onTrayIconMouseDown() {
    if (!_breakShown())
        spawn(unlessUnavailable(showSettings()));
}

void DesktopAppCoordinator::onTrayIconRightMouseDown() {
    spawn(_tray.popUpMenu());
}

void DesktopAppCoordinator::onTrayMenuItemClick(const TrayMenuItem& item) {
    // During a break the menu only closes the application.
    if (_breakShown() && item.key != trayMenuKeys::quit)
        return;
    if (item.key == trayMenuKeys::showSettings)
        spawn(unlessUnavailable(showSettings()));
    else if (item.key == trayMenuKeys::postponeNextBreak)
        spawn(ignoreAnswer(postponeNextBreak()));
    else if (item.key == trayMenuKeys::quit)
        spawn(quit());
}

std::optional<BreakRefusal> DesktopAppCoordinator::postponeRefusal() const {
    if (!_runtime || !_runtime->isActive())
        return BreakRefusal::timerOff;
    if (_activityPaused())
        return BreakRefusal::held;
    if (_breakShown())
        return BreakRefusal::breakInProgress;
    return _runtime->decisionRefusal();
}

std::optional<BreakRefusal> DesktopAppCoordinator::resolutionRefusal() const {
    if (!_runtime || !_breakShown())
        return BreakRefusal::noBreak;
    if (_resolvingBreak)
        return BreakRefusal::busy;
    return _runtime->decisionRefusal();
}

QCoro::Task<std::optional<BreakRefusal>> DesktopAppCoordinator::takeBreakNow() {
    if (!_runtime)
        co_return BreakRefusal::timerOff;
    if (_breakShown() || _showingBreak || _runtime->isBreakDue())
        co_return BreakRefusal::breakInProgress;
    co_await _runtime->takeBreakNow();
    co_return std::nullopt;
}

QCoro::Task<std::optional<BreakRefusal>> DesktopAppCoordinator::pauseTimer(Duration duration) {
    if (!_runtime)
        co_return BreakRefusal::timerOff;
    if (_breakShown() || _showingBreak || _runtime->isBreakDue())
        co_return BreakRefusal::breakInProgress;
    if (duration > Duration::zero())
        co_await _runtime->pauseFor(duration);
    else
        co_await _runtime->stop();
    co_await _tray.refreshMenu();
    co_return std::nullopt;
}

QCoro::Task<std::optional<BreakRefusal>> DesktopAppCoordinator::resumeTimer() {
    if (!_runtime)
        co_return BreakRefusal::timerOff;
    if (_breakShown() || _showingBreak || _runtime->isBreakDue())
        co_return BreakRefusal::breakInProgress;
    if (_runtime->isActive())
        co_return std::nullopt;
    co_await _runtime->start(_runtime->settings());
    co_await _tray.refreshMenu();
    co_return std::nullopt;
}

QCoro::Task<bool> DesktopAppCoordinator::postponeNextBreak() {
    // The runtime's own refusals (strict mode, the limit) still refresh the menu below.
    const std::optional<BreakRefusal> refusal = postponeRefusal();
    if (refusal && *refusal != BreakRefusal::strictMode &&
        *refusal != BreakRefusal::consecutiveLimit)
        co_return false;
    const Duration by = minutesToDuration(_runtime->settings().postponeMinutes);
    const bool postponed = co_await _runtime->postponeBreak(by);
    co_await _tray.refreshMenu();
    co_return postponed;
}

// ---- behaviour settings ----

QCoro::Task<> DesktopAppCoordinator::setShowAcrossWorkspaces(bool value) {
    return _behavior.setShowAcrossWorkspaces(value);
}

QCoro::Task<> DesktopAppCoordinator::setOpenWindowAtLaunch(bool value) {
    return _behavior.setOpenWindowAtLaunch(value);
}

QCoro::Task<> DesktopAppCoordinator::setShowTrayCountdown(bool value) {
    co_await _behavior.setShowTrayCountdown(value);
    _tray.restartCountdown(value);
    co_await _tray.refreshMenu();
}

QCoro::Task<> DesktopAppCoordinator::setLaunchAtLogin(bool enabled) {
    return _behavior.setLaunchAtLogin(enabled);
}

// ---- quit ----

QCoro::Task<> DesktopAppCoordinator::quit() {
    if (_breakShown()) {
        QCoro::Task<> endBreak = _effects.endSystemBreak();
        co_await bestEffort("ending the break", std::move(endBreak));
    }
    _runtimeEvents.cancel();
    _tray.stopCountdown();
    QCoro::Task<> releaseAudio = _effects.releaseAudio();
    co_await bestEffort("releasing the audio player", std::move(releaseAudio));
    _stopListeningToPlatform();
    _trayHostLoss.reset();
    QCoro::Task<> removeIcon = _tray.remove();
    co_await bestEffort("removing the tray icon", std::move(removeIcon));
    QCoro::Task<> releaseClose = _window.interceptClose(false);
    co_await bestEffort("releasing the window's close", std::move(releaseClose));

    if (_exitProcess)
        _exitProcess(0);
    else
        std::exit(0);
}

} // namespace lumivo
