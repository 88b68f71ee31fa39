#include "application/desktop_app_coordinator.h"

#include "application/bounded_wait.h"
#include "application/desktop_display_frames.h"
#include "application/desktop_failure_kind.h"
#include "channels/names.h"
#include "core/async/channel_call.h"
#include "core/async/task.h"
#include "core/diagnostics/diagnostics.h"
#include "domain/models/display_layout.h"
#include "domain/models/preference_keys.h"
#include "services/preference_store.h"

#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace lumivo {

namespace windowNames = channels::names::window;

DesktopAppCoordinator::DesktopAppCoordinator(PreferenceStore& preferences, Clock& clock,
                                             Scheduler& scheduler, PlatformComponents platform,
                                             channels::BinaryMessenger& windowMessenger,
                                             std::string executablePath, std::string trayIconPath,
                                             ExitFunction exitProcess)
    : _preferences(preferences), _clock(clock), _scheduler(scheduler), _platform(platform),
      _windowChannel(windowMessenger, std::string(windowNames::kChannel)),
      _executablePath(std::move(executablePath)), _trayIconPath(std::move(trayIconPath)),
      _exitProcess(std::move(exitProcess)), _noSystemService(scheduler) {}

DesktopAppCoordinator::~DesktopAppCoordinator() {
    if (_channelHandlerInstalled)
        _windowChannel.setMethodCallHandler({});
    if (_listening) {
        if (_platform.displays)
            _platform.displays->removeListener(this);
        if (_platform.tray)
            _platform.tray->removeListener(this);
        if (_platform.windowManager)
            _platform.windowManager->removeListener(this);
    }
}

WindowManager& DesktopAppCoordinator::_windowManager() const {
    if (!_platform.windowManager)
        throw PlatformError("No window manager is available.");
    return *_platform.windowManager;
}

TrayComponent& DesktopAppCoordinator::_tray() const {
    if (!_platform.tray)
        throw PlatformError("No tray is available.");
    return *_platform.tray;
}

LaunchAtLoginRegistrar& DesktopAppCoordinator::_registrar() const {
    if (!_platform.launchAtLogin)
        throw PlatformError("No launch-at-login registrar is available.");
    return *_platform.launchAtLogin;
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
    _systemService = &systemService;

    // The entry starts the program plainly, without the autostart marker. Without a
    // registrar the switch is simply not offered (see the loading below).
    if (_platform.launchAtLogin) {
        std::vector<std::string> noArguments;
        _platform.launchAtLogin->setup(appTitle, _executablePath, std::move(noArguments));
    }

    co_await _loadBehaviorSettings(isFirstLaunch);

    WindowManager& window = _windowManager();
    co_await window.ensureInitialized();

    _installWindowChannelHandler();

    window.addListener(this);
    if (_platform.tray)
        _platform.tray->addListener(this);
    if (_platform.displays)
        _platform.displays->addListener(this);
    _listening = true;

    WindowOptions options;
    options.size = settingsWindowSize;
    options.center = true;
    options.minimumSize = settingsWindowMinimumSize;
    options.title = appTitle;
    std::function<void()> onReady = [this, launchedAtStartup] {
        spawn(_onWindowReady(launchedAtStartup));
    };
    co_await window.waitUntilReadyToShow(std::move(options), std::move(onReady));

    co_await _setUpTray();
    _startTrayCountdownTimer();

    _runtimeEvents =
        runtime.events().listen([this](const BreakRuntimeEvent& event) { _onRuntimeEvent(event); });

    if (runtime.isBreakDue())
        co_await showBreakReminder();

    const channels::MethodResult ready =
        co_await callMethod(_windowChannel, std::string(windowNames::kSettingsReady));
    successValueOrThrow(ready);
}

QCoro::Task<> DesktopAppCoordinator::_loadBehaviorSettings(bool isFirstLaunch) {
    PreferenceStore& store = *co_await _preferences.obtain();

    bool launchAtLogin = false;
    bool available = true;
    try {
        LaunchAtLoginRegistrar& registrar = _registrar();
        bool registered = co_await registrar.isEnabled();
        if (isFirstLaunch && !registered) {
            co_await registrar.enable();
            registered = co_await registrar.isEnabled();
        }
        launchAtLogin = registered;
    } catch (...) {
        // Without a readable state the switch is not offered at all.
        launchAtLogin = false;
        available = false;
    }

    const DesktopBehaviorSettings defaults;
    DesktopBehaviorSettings loaded;
    loaded.launchAtLogin = launchAtLogin;
    loaded.launchAtLoginAvailable = available;
    loaded.openWindowAtLaunch =
        store.getBool(keys::openWindowAtLaunch).value_or(defaults.openWindowAtLaunch);
    loaded.showTrayCountdown =
        store.getBool(keys::showTrayCountdown).value_or(defaults.showTrayCountdown);
    loaded.showAcrossWorkspaces =
        store.getBool(keys::showAcrossWorkspaces).value_or(defaults.showAcrossWorkspaces);
    loaded.updatingLaunchAtLogin = false;
    behaviorSettings.set(loaded);
}

QCoro::Task<> DesktopAppCoordinator::_onWindowReady(bool launchedAtStartup) {
    WindowManager& window = _windowManager();
    co_await window.setPreventClose(true);
    if (behaviorSettings->openWindowAtLaunch && !launchedAtStartup) {
        co_await window.show();
        co_await window.focus();
    } else {
        co_await _hideToTray();
    }
}

void DesktopAppCoordinator::_onRuntimeEvent(const BreakRuntimeEvent& event) {
    if (std::holds_alternative<BreakDue>(event))
        spawn(showBreakReminder());
    else if (std::holds_alternative<BreakWarningDue>(event))
        spawn(_showBreakWarning());
}

// ---- window channel ----

void DesktopAppCoordinator::_installWindowChannelHandler() {
    _windowChannel.setMethodCallHandler(
        [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
            _handleWindowCall(call, reply);
        });
    _channelHandlerInstalled = true;
}

void DesktopAppCoordinator::_handleWindowCall(const channels::MethodCall& call,
                                              const channels::MethodReply& reply) {
    if (call.method == windowNames::kShowSettings) {
        spawn(_answerShowSettings(reply));
        return;
    }
    if (call.method == windowNames::kResolveSecondaryBreak) {
        const auto* name = call.argument.getIf<std::string>();
        const std::optional<DesktopBreakAction> action =
            name ? actionFromName(*name) : std::nullopt;
        if (!action) {
            reply.success(channels::Value(false));
            return;
        }
        spawn(_answerResolveBreak(*action, reply));
        return;
    }
    // The channel answers this as not implemented.
    throw channels::MethodNotImplementedError(std::string(windowNames::kUnsupportedCallMessage));
}

QCoro::Task<> DesktopAppCoordinator::_answerShowSettings(channels::MethodReply reply) {
    std::optional<std::string> failure;
    try {
        co_await showSettings();
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (failure) {
        logDiagnostic("Showing the settings failed: " + *failure);
        reply.error(std::string(channels::names::protocol::kHandlerFailedCode), *failure);
        co_return;
    }
    reply.success();
}

QCoro::Task<> DesktopAppCoordinator::_answerResolveBreak(DesktopBreakAction action,
                                                         channels::MethodReply reply) {
    std::optional<bool> resolved;
    std::string failure;
    try {
        resolved = co_await resolveBreak(action);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!resolved) {
        reply.error(std::string(channels::names::protocol::kHandlerFailedCode), failure);
        co_return;
    }
    reply.success(channels::Value(*resolved));
}

// ---- window ----

QCoro::Task<> DesktopAppCoordinator::showSettings() {
    DesktopWindowTransitions::Transition transition = [this] { return _settingsTransition(); };
    const DesktopWindowTransitions::Completion done = _windowTransitions.run(std::move(transition));
    co_await done;
}

QCoro::Task<> DesktopAppCoordinator::_settingsTransition() {
    // A break cannot be interrupted by opening the settings.
    if (_breakShown())
        co_return;
    surface.set(DesktopSurface::settings);
    WindowManager& window = _windowManager();
    co_await window.setFullScreen(false);
    co_await window.setAlwaysOnTop(false);
    co_await window.setSkipTaskbar(false);
    co_await window.setClosable(true);
    co_await window.setMinimizable(true);
    co_await window.setResizable(true);
    co_await window.setTitleBarStyle(TitleBarStyle::normal, true);
    const Size size = settingsWindowSize;
    co_await window.setSize(size);
    co_await window.center();
    co_await window.show();
    co_await window.focus();
}

QCoro::Task<> DesktopAppCoordinator::_hideToTray() {
    WindowManager& window = _windowManager();
    co_await window.hide();
    co_await window.setSkipTaskbar(true);
}

void DesktopAppCoordinator::onWindowClose() {
    // The window is never destroyed by a close request; during a break it stays as it is.
    if (!_breakShown())
        spawn(_hideToTray());
}

// ---- breaks ----

namespace {

// seconds × 1 s, saturating instead of overflowing for absurd stored values.
Duration secondsToDuration(std::int64_t seconds) {
    constexpr std::int64_t perSecond = 1'000'000;
    constexpr std::int64_t limit = INT64_MAX / perSecond;
    if (seconds > limit)
        return Duration::max();
    if (seconds < -limit)
        return Duration::min();
    return Duration(seconds * perSecond);
}

// Called from a catch handler of a step group of the break transition: a failure the
// desktop can cause costs only the rest of the group; anything else is rethrown.
void dropGroupFailure(const char* group) {
    const std::exception_ptr error = std::current_exception();
    if (!isRecoverableFailure(error))
        throw;
    logDiagnostic(std::string("Break window: ") + group + " failed: " + describeException(error));
}

} // namespace

DisplayEnumerator& DesktopAppCoordinator::_displays() const {
    if (!_platform.displays)
        throw PlatformError("No display enumerator is available.");
    return *_platform.displays;
}

QCoro::Task<> DesktopAppCoordinator::showBreakReminder() {
    DesktopWindowTransitions::Transition transition = [this] { return _breakTransition(); };
    const DesktopWindowTransitions::Completion done = _windowTransitions.run(std::move(transition));
    co_await done;
}

QCoro::Task<> DesktopAppCoordinator::_breakTransition() {
    // A break already being set up or on screen is not set up again.
    if (_showingBreak || _breakShown())
        co_return;
    _showingBreak = true;
    if (!_runtime) {
        _showingBreak = false;
        co_return;
    }
    try {
        co_await _breakWindowSteps();
    } catch (...) {
        _showingBreak = false;
        throw;
    }
    _showingBreak = false;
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

QCoro::Task<> DesktopAppCoordinator::_breakWindowSteps() {
    // The record first: the break screen that `surface` brings up reads it at once.
    breakPresentation.set(_presentationFromRuntime());
    surface.set(DesktopSurface::breakReminder);

    try {
        WindowManager& window = _windowManager();
        co_await window.setSkipTaskbar(true);
        co_await window.setAlwaysOnTop(true);
        co_await window.setClosable(false);
        co_await window.setMinimizable(false);
        co_await window.setResizable(false);
        co_await _beginBreakEffects();
        co_await _applyDisplayLayout();
    } catch (...) {
        dropGroupFailure("preparing the window");
    }

    try {
        co_await _windowManager().setFullScreen(true);
    } catch (...) {
        dropGroupFailure("full screen");
    }

    try {
        co_await _refreshTrayMenu();
    } catch (...) {
        dropGroupFailure("the tray menu");
    }

    try {
        WindowManager& window = _windowManager();
        co_await window.show();
        co_await window.focus();
    } catch (...) {
        dropGroupFailure("showing the window");
    }
}

QCoro::Task<> DesktopAppCoordinator::_applyDisplayLayout() {
    DisplayEnumerator& displays = _displays();
    const Display primary = co_await displays.primaryDisplay();
    const std::vector<Display> all = co_await displays.allDisplays();
    const std::vector<DesktopDisplayFrame> frames = desktopDisplayFrames(primary, all);
    if (frames.empty()) {
        // The full-screen request that follows still covers the window's current screen.
        logDiagnostic("Break window: no display reported; the window keeps its screen.");
        co_return;
    }
    const DesktopDisplayLayout layout = DesktopDisplayLayout::fromFrames(frames);
    breakContentRect.set(layout.primaryBounds);
    const Rect bounds = layout.windowBounds;
    co_await _windowManager().setBounds(bounds);
}

QCoro::Task<> DesktopAppCoordinator::_waitBriefly(const char* what, QCoro::Task<> task) {
    const BoundedWaitResult result =
        co_await waitAtMost(_scheduler, breakEffectsLimit, std::move(task));
    if (result.timedOut)
        logDiagnostic(std::string(what) + " did not finish in time; the break goes on.");
    else if (result.error)
        logDiagnostic(std::string(what) + " failed: " + describeException(result.error));
}

namespace {

// Coroutines, so that even a service that throws before it has a task to give fails
// inside the wait rather than around it.
QCoro::Task<> beginBreakOn(DesktopSystemService* service) {
    co_await service->beginBreak();
}

QCoro::Task<> endBreakOn(DesktopSystemService* service) {
    co_await service->endBreak();
}

// Takes the player by value: the sound may still be starting when the coordinator has
// stopped waiting for it.
QCoro::Task<> startSound(std::shared_ptr<AudioPlayer> player, std::string asset) {
    co_await player->setReleaseMode(ReleaseMode::stopAndKeep);
    co_await player->stop();
    co_await player->playAsset(std::move(asset));
}

} // namespace

QCoro::Task<> DesktopAppCoordinator::_beginBreakEffects() {
    const bool sound = _runtime && _runtime->settings().playSoundOnBreakStart;
    QCoro::Task<> begin = beginBreakOn(_systemService);
    co_await _waitBriefly("Beginning the break", std::move(begin));
    if (sound)
        co_await _playBreakSound(breakStartSound);
}

QCoro::Task<> DesktopAppCoordinator::_endBreakEffects() {
    const bool sound = _runtime && _runtime->settings().playSoundOnBreakEnd;
    QCoro::Task<> end = endBreakOn(_systemService);
    co_await _waitBriefly("Ending the break", std::move(end));
    if (sound)
        co_await _playBreakSound(breakEndSound);
}

QCoro::Task<> DesktopAppCoordinator::_playBreakSound(const char* asset) {
    std::shared_ptr<AudioPlayer> player;
    try {
        if (!_audioPlayer) {
            if (!_platform.audio)
                throw PlatformError("No audio player is available.");
            _audioPlayer = _platform.audio->create();
        }
        player = _audioPlayer;
    } catch (...) {
        logDiagnostic("Break sound failed: " + describeException(std::current_exception()));
        co_return;
    }
    if (!player)
        co_return;
    QCoro::Task<> sound = startSound(std::move(player), std::string(asset));
    co_await _waitBriefly("Break sound", std::move(sound));
}

QCoro::Task<> DesktopAppCoordinator::hideAfterBreak() {
    DesktopWindowTransitions::Transition transition = [this] { return _takeDownTransition(); };
    const DesktopWindowTransitions::Completion done = _windowTransitions.run(std::move(transition));
    co_await done;
}

QCoro::Task<> DesktopAppCoordinator::_takeDownTransition() {
    std::exception_ptr failure;
    try {
        WindowManager& window = _windowManager();
        co_await window.setFullScreen(false);
        co_await window.setAlwaysOnTop(false);
        co_await window.setClosable(true);
        co_await window.setMinimizable(true);
        co_await window.setResizable(true);
        co_await window.setTitleBarStyle(TitleBarStyle::normal, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // The window goes to the tray and the break ends in our state whatever failed above.
    try {
        co_await _hideToTray();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    surface.set(DesktopSurface::settings);
    breakContentRect.set(std::nullopt);
    breakPresentation.set(std::nullopt);
    if (failure)
        std::rethrow_exception(failure);

    co_await _endBreakEffects();
    co_await _refreshTrayMenu();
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
    co_return true;
}

QCoro::Task<> DesktopAppCoordinator::_showBreakWarning() {
    if (!_runtime || !_runtime->settings().showWarningNotification)
        co_return;
    try {
        co_await _systemService->showBreakWarning(breakWarningSeconds);
    } catch (...) {
        // A warning that cannot be shown is dropped; the break still comes.
    }
}

void DesktopAppCoordinator::onDisplayEvent(DisplayEventKind, const Display&) {
    // Not queued: a re-layout may run while a transition waits.
    if (_breakShown())
        spawn(_applyDisplayLayout());
}

// ---- behaviour settings ----

QCoro::Task<> DesktopAppCoordinator::_writeBehaviorFlag(const char* key, bool value) {
    PreferenceStore& store = *co_await _preferences.obtain();
    const std::string name(key);
    co_await store.setBool(name, value);
}

QCoro::Task<> DesktopAppCoordinator::setShowAcrossWorkspaces(bool value) {
    co_await _writeBehaviorFlag(keys::showAcrossWorkspaces, value);
    behaviorSettings.set(behaviorSettings->copyWith({.showAcrossWorkspaces = value}));
}

QCoro::Task<> DesktopAppCoordinator::setOpenWindowAtLaunch(bool value) {
    co_await _writeBehaviorFlag(keys::openWindowAtLaunch, value);
    behaviorSettings.set(behaviorSettings->copyWith({.openWindowAtLaunch = value}));
}

QCoro::Task<> DesktopAppCoordinator::setShowTrayCountdown(bool value) {
    co_await _writeBehaviorFlag(keys::showTrayCountdown, value);
    behaviorSettings.set(behaviorSettings->copyWith({.showTrayCountdown = value}));
    _startTrayCountdownTimer();
    co_await _refreshTrayMenu();
}

QCoro::Task<> DesktopAppCoordinator::setLaunchAtLogin(bool enabled) {
    if (!behaviorSettings->launchAtLoginAvailable || behaviorSettings->updatingLaunchAtLogin)
        throw DesktopBehaviorException(launchAtLoginMessages::unavailable);
    behaviorSettings.set(behaviorSettings->copyWith({.updatingLaunchAtLogin = true}));

    std::optional<DesktopBehaviorException> failure;
    try {
        LaunchAtLoginRegistrar& registrar = _registrar();
        bool changed = false;
        if (enabled)
            changed = co_await registrar.enable();
        else
            changed = co_await registrar.disable();
        if (!changed)
            throw DesktopBehaviorException(launchAtLoginMessages::notUpdated);
        const bool registered = co_await registrar.isEnabled();
        if (registered == enabled) {
            behaviorSettings.set(behaviorSettings->copyWith(
                {.launchAtLogin = registered, .updatingLaunchAtLogin = false}));
            co_return;
        }
        throw DesktopBehaviorException(enabled ? launchAtLoginMessages::needsApproval
                                               : launchAtLoginMessages::keptEnabled);
    } catch (const DesktopBehaviorException& e) {
        failure = e;
    } catch (...) {
        failure = DesktopBehaviorException(launchAtLoginMessages::failedPrefix +
                                           describeException(std::current_exception()));
    }
    behaviorSettings.set(behaviorSettings->copyWith({.updatingLaunchAtLogin = false}));
    throw *failure;
}

// ---- quit ----

QCoro::Task<> DesktopAppCoordinator::quit() {
    // Whatever fails on the way, the process still ends: a program that cannot be closed
    // is worse than an untidy exit.
    auto attempt = [](const char* step, std::exception_ptr error) {
        if (error)
            logDiagnostic(std::string("Quit: ") + step + " failed: " + describeException(error));
    };

    std::exception_ptr error;
    if (_breakShown()) {
        try {
            co_await _systemService->endBreak();
        } catch (...) {
            error = std::current_exception();
        }
        attempt("ending the break", std::exchange(error, nullptr));
    }

    _runtimeEvents.cancel();
    _trayCountdownTimer.reset();

    if (_audioPlayer) {
        try {
            co_await _audioPlayer->release();
        } catch (...) {
            error = std::current_exception();
        }
        attempt("releasing the audio player", std::exchange(error, nullptr));
        _audioPlayer.reset();
    }

    if (_listening) {
        if (_platform.displays)
            _platform.displays->removeListener(this);
        if (_platform.tray)
            _platform.tray->removeListener(this);
        if (_platform.windowManager)
            _platform.windowManager->removeListener(this);
        _listening = false;
    }

    try {
        co_await _tray().destroy();
    } catch (...) {
        error = std::current_exception();
    }
    attempt("removing the tray icon", std::exchange(error, nullptr));

    try {
        co_await _windowManager().setPreventClose(false);
    } catch (...) {
        error = std::current_exception();
    }
    attempt("releasing the window's close", std::exchange(error, nullptr));

    if (_exitProcess)
        _exitProcess(0);
    else
        std::exit(0);
}

} // namespace lumivo
