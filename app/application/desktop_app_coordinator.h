#pragma once

#include "application/desktop_behavior_settings.h"
#include "application/desktop_surface.h"
#include "application/desktop_window_transitions.h"
#include "channels/method_channel.h"
#include "core/async/broadcast.h"
#include "core/async/observable.h"
#include "core/time/clock.h"
#include "core/time/scheduler.h"
#include "domain/models/break_runtime_event.h"
#include "domain/models/desktop_break_presentation.h"
#include "domain/services/break_runtime.h"
#include "domain/services/desktop_system_service.h"
#include "platform/geometry.h"
#include "platform/platform_components.h"

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

class PreferenceStore;

// The keys of the tray menu's items.
namespace trayMenuKeys {
inline constexpr const char* nextBreak = "next_break";
inline constexpr const char* showSettings = "show_settings";
inline constexpr const char* postponeNextBreak = "postpone_next_break";
inline constexpr const char* breakInProgress = "break_in_progress";
inline constexpr const char* quit = "quit";
} // namespace trayMenuKeys

// Ties the break runtime to the desktop: the main window (settings or break), the tray icon
// with its countdown and menu, the displays, the launch-at-login entry and the host's window
// channel. One per process, owned by the module's object graph (module/module.h).
//
// Everything runs on the module's event loop. Window transitions (settings, break, take-down)
// are serialised; hiding on a close request, the window's ready action and event handlers
// are started without waiting and may interleave with them.
class DesktopAppCoordinator final : public WindowListener,
                                    public TrayListener,
                                    public DisplayListener {
public:
    // Ends the process with the given exit code; tests pass a recorder.
    using ExitFunction = std::function<void(int)>;

    static constexpr const char* appTitle = "Lumivo Desktop";
    static constexpr Size settingsWindowSize{920, 760};
    static constexpr Size settingsWindowMinimumSize{760, 620};
    static constexpr Duration trayCountdownPeriod = std::chrono::seconds(1);
    // The longest a break waits for the system's break effects, and for each sound.
    static constexpr Duration breakEffectsLimit = std::chrono::seconds(2);
    static constexpr const char* breakStartSound = "audio/break_start.wav";
    static constexpr const char* breakEndSound = "audio/break_end.wav";
    // The warning comes this many seconds ahead of the break.
    static constexpr int breakWarningSeconds = 10;

    // `windowMessenger` carries the window channel; `executablePath` is what the
    // launch-at-login entry runs; `trayIconPath` is the tray icon's image file.
    DesktopAppCoordinator(PreferenceStore& preferences, Clock& clock, Scheduler& scheduler,
                          PlatformComponents platform, channels::BinaryMessenger& windowMessenger,
                          std::string executablePath, std::string trayIconPath,
                          ExitFunction exitProcess);
    ~DesktopAppCoordinator() override;
    DesktopAppCoordinator(const DesktopAppCoordinator&) = delete;
    DesktopAppCoordinator& operator=(const DesktopAppCoordinator&) = delete;

    // The process-wide coordinator: a lookup into the module's object graph, defined there.
    // Throws std::logic_error before start-up has made it.
    static DesktopAppCoordinator& instance();

    // ---- observable state; only the coordinator changes it ----

    Observable<DesktopSurface> surface{DesktopSurface::settings};
    Observable<DesktopBehaviorSettings> behaviorSettings;
    // Where the break content sits inside the break window.
    Observable<std::optional<Rect>> breakContentRect;
    // The break being shown.
    Observable<std::optional<DesktopBreakPresentation>> breakPresentation;

    // ---- operations ----

    // Start-up: behaviour settings, window, tray, runtime events, then "settingsReady" to
    // the host. Runs once; later calls return at once. A failing step ends it with that
    // error and leaves the earlier steps done.
    QCoro::Task<> initialize(BreakRuntime& runtime, bool isFirstLaunch, bool launchedAtStartup,
                             DesktopSystemService& systemService);

    // Queues the settings transition: the window as a normal, focused settings window.
    // Does nothing while a break is shown. Fails with the transition's error.
    QCoro::Task<> showSettings();

    QCoro::Task<> setShowAcrossWorkspaces(bool value);
    QCoro::Task<> setShowTrayCountdown(bool value);
    QCoro::Task<> setOpenWindowAtLaunch(bool value);
    // Registers or removes the launch-at-login entry. Fails only with
    // DesktopBehaviorException.
    QCoro::Task<> setLaunchAtLogin(bool enabled);

    // Removes the tray icon and ends the process with exit code 0.
    QCoro::Task<> quit();

    // Queues the break transition: publishes the presentation, switches `surface` to the
    // break and turns the window into the break window over every display. Does nothing
    // while a break is being set up or shown, or without a runtime. The desktop's failures
    // cost only the rest of their step group; a programming error ends the transition and
    // reaches the caller (see desktop_failure_kind.h).
    QCoro::Task<> showBreakReminder();
    // Queues the take-down transition: restores the window, hides it to the tray, returns
    // `surface` to the settings and clears the presentation (also when the window steps
    // fail, whose error then ends it), ends the break effects and refreshes the tray menu.
    QCoro::Task<> hideAfterBreak();
    // Hands the user's decision to the runtime and takes the break window down once it is
    // accepted. False without a runtime, while another resolution runs, or when the runtime
    // refuses (strict mode, the consecutive limit); the break then stays on screen.
    QCoro::Task<bool> resolveBreak(DesktopBreakAction action);

    // Postpones the coming break by the configured minutes; false when the timer is off,
    // held by inactivity, a break is shown, or the runtime refuses.
    QCoro::Task<bool> postponeNextBreak();

    // ---- platform events ----

    void onWindowClose() override;
    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(const TrayMenuItem& item) override;
    // During a break, lays the break window out again over the displays as they are now.
    void onDisplayEvent(DisplayEventKind kind, const Display& display) override;

    // ---- inspection ----

    bool isInitialized() const { return _initialized; }
    bool isShowingBreak() const { return _showingBreak; }
    bool isResolvingBreak() const { return _resolvingBreak; }
    bool isListeningToRuntime() const { return static_cast<bool>(_runtimeEvents); }
    bool isTrayCountdownRunning() const {
        return _trayCountdownTimer && _trayCountdownTimer->isActive();
    }
    BreakRuntime* runtime() const { return _runtime; }
    DesktopSystemService& systemService() const { return *_systemService; }
    bool windowTransitionsIdle() const { return _windowTransitions.isIdle(); }
    bool hasAudioPlayer() const { return static_cast<bool>(_audioPlayer); }

private:
    // Start-up steps.
    QCoro::Task<> _loadBehaviorSettings(bool isFirstLaunch);
    QCoro::Task<> _onWindowReady(bool launchedAtStartup);
    void _installWindowChannelHandler();
    void _handleWindowCall(const channels::MethodCall& call, const channels::MethodReply& reply);
    QCoro::Task<> _answerShowSettings(channels::MethodReply reply);
    QCoro::Task<> _answerResolveBreak(DesktopBreakAction action, channels::MethodReply reply);
    void _onRuntimeEvent(const BreakRuntimeEvent& event);

    // Window.
    QCoro::Task<> _settingsTransition();
    QCoro::Task<> _hideToTray();
    QCoro::Task<> _breakTransition();
    QCoro::Task<> _breakWindowSteps();
    QCoro::Task<> _takeDownTransition();
    QCoro::Task<> _showBreakWarning();
    DesktopBreakPresentation _presentationFromRuntime() const;
    QCoro::Task<> _applyDisplayLayout();

    // Break effects: the system's and the sounds. They never fail and never hold a break
    // up for longer than breakEffectsLimit each.
    QCoro::Task<> _beginBreakEffects();
    QCoro::Task<> _endBreakEffects();
    QCoro::Task<> _playBreakSound(const char* asset);
    QCoro::Task<> _waitBriefly(const char* what, QCoro::Task<> task);

    // Tray.
    QCoro::Task<> _setUpTray();
    QCoro::Task<> _refreshTrayMenu();
    QCoro::Task<> _refreshTrayTitle();
    QCoro::Task<std::string> _nextBreakLabel();
    void _startTrayCountdownTimer();
    QCoro::Task<> _popUpTrayMenu();
    QCoro::Task<> _postponeFromTray();

    QCoro::Task<> _writeBehaviorFlag(const char* key, bool value);
    bool _breakShown() const { return surface.value() == DesktopSurface::breakReminder; }
    bool _activityPaused() const;

    // Each throws PlatformError when the engine did not provide the component.
    WindowManager& _windowManager() const;
    TrayComponent& _tray() const;
    LaunchAtLoginRegistrar& _registrar() const;
    DisplayEnumerator& _displays() const;

    PreferenceStore& _preferences;
    Clock& _clock;
    Scheduler& _scheduler;
    PlatformComponents _platform;
    channels::MethodChannel _windowChannel;
    std::string _executablePath;
    std::string _trayIconPath;
    ExitFunction _exitProcess;
    NoopDesktopSystemService _noSystemService;

    Subscription _runtimeEvents;
    Timer _trayCountdownTimer;
    // Shared with a sound that is still starting after its wait ran out.
    std::shared_ptr<AudioPlayer> _audioPlayer;
    BreakRuntime* _runtime = nullptr;
    DesktopSystemService* _systemService = &_noSystemService;
    bool _initialized = false;
    bool _showingBreak = false;
    bool _resolvingBreak = false;
    DesktopWindowTransitions _windowTransitions;

    bool _listening = false;
    bool _channelHandlerInstalled = false;
};

} // namespace lumivo
