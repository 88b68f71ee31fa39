#pragma once

#include "application/desktop_behavior.h"
#include "application/desktop_behavior_settings.h"
#include "application/desktop_break_effects.h"
#include "application/desktop_main_window.h"
#include "application/desktop_notices.h"
#include "application/desktop_surface.h"
#include "application/desktop_tray.h"
#include "application/desktop_window_transitions.h"
#include "channels/method_channel.h"
#include "core/async/broadcast.h"
#include "core/async/observable.h"
#include "core/time/clock.h"
#include "core/time/scheduler.h"
#include "domain/models/break_refusal.h"
#include "domain/models/break_runtime_event.h"
#include "domain/models/desktop_break_presentation.h"
#include "domain/services/break_runtime.h"
#include "domain/services/desktop_system_service.h"
#include "platform/geometry.h"
#include "platform/platform_components.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

class PreferenceStore;

// A break came on screen (no action) or left it, resolved by `endedBy`.
struct DesktopBreakEvent {
    std::optional<DesktopBreakAction> endedBy;
    bool operator==(const DesktopBreakEvent&) const = default;
};

// Ties the break runtime to the desktop: the main window (settings or break), the tray icon
// with its countdown and menu, the displays, the launch-at-login entry and the host's window
// channel. One per process, owned by the module's object graph (module/module.h).
//
// It follows the road of a break and owns the state the screens watch; the parts it drives
// live in classes of their own: DesktopMainWindow (the window's steps and the display
// layout), DesktopBreakEffects (the system's begin and end of a break, sounds, the
// warning), DesktopTray (icon, tooltip countdown, menu) and DesktopBehavior (the behaviour
// switches and their setters).
//
// Everything runs on the module's event loop. Window transitions (settings, break, take-down,
// and the placement of the window when it first becomes ready) are serialised; hiding on a
// close request and event handlers are started without waiting and may interleave with them.
class DesktopAppCoordinator final : public WindowListener,
                                    public TrayListener,
                                    public DisplayListener {
public:
    // Ends the process with the given exit code; tests pass a recorder.
    using ExitFunction = std::function<void(int)>;

    static constexpr const char* appTitle = "Lumivo Desktop";
    // How long a login start waits for a tray host before it opens the window instead.
    static constexpr std::chrono::milliseconds loginTrayHostWait{15000};
    // How long the icon's tray host may be gone (a panel restarting) before the window opens.
    static constexpr std::chrono::milliseconds trayHostLossGrace{3000};

    // `windowMessenger` carries the window channel; `executablePath` is what the
    // launch-at-login entry runs; `trayIconPath` is the tray icon's image file.
    DesktopAppCoordinator(PreferenceStore& preferences, Clock& clock, Scheduler& scheduler,
                          const PlatformComponents& platform,
                          channels::BinaryMessenger& windowMessenger, std::string executablePath,
                          std::string trayIconPath, ExitFunction exitProcess);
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
    // reaches the caller (see desktop_failure_kind.h). A break whose window cannot be made
    // (WindowUnavailableError) is let go at once, counted as neither taken nor skipped, and
    // the user is told (once per run).
    QCoro::Task<> showBreakReminder();
    // Queues the take-down transition: restores the window, hides it to the tray (minimises
    // it while no tray host shows the icon), returns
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
    // Why postponeNextBreak() would refuse now; nothing when it would go ahead.
    std::optional<BreakRefusal> postponeRefusal() const;
    // Why resolveBreak() would refuse to skip or postpone the break on screen now.
    std::optional<BreakRefusal> resolutionRefusal() const;
    // Makes the coming break due now, which shows it as a scheduled break is shown. Refused
    // while a break is on screen or being set up, or without a runtime.
    QCoro::Task<std::optional<BreakRefusal>> takeBreakNow();
    // Turns the timer off for `duration`, or until resumed when it is zero, and refreshes the
    // tray menu. Refused while a break is on screen or due.
    QCoro::Task<std::optional<BreakRefusal>> pauseTimer(Duration duration);
    // Turns the timer back on with a fresh interval; a running timer is left as it is.
    // Refused while a break is on screen or due.
    QCoro::Task<std::optional<BreakRefusal>> resumeTimer();
    // A break shown (once its window steps ran) and a break resolved (once its window was
    // taken down), on the event loop after the step.
    Stream<DesktopBreakEvent> breakEvents() { return Stream(_breakEvents); }

    // ---- platform events ----

    void onWindowClose() override;
    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(const TrayMenuItem& item) override;
    // A host that goes away opens the settings window if it was hidden in the tray and the
    // host is not back within trayHostLossGrace; one that comes back gets the current menu.
    void onTrayHostChanged(bool iconShown) override;
    // During a break, lays the break window out again over the displays as they are now.
    void onDisplayEvent(DisplayEventKind kind, const Display& display) override;
    // A display's own break window cannot be made: the user is told (once per run).
    void onDisplayUncovered(const std::string& display);

    // ---- inspection ----

    bool isInitialized() const { return _initialized; }
    bool isShowingBreak() const { return _showingBreak; }
    bool isResolvingBreak() const { return _resolvingBreak; }
    bool isListeningToRuntime() const { return static_cast<bool>(_runtimeEvents); }
    bool isTrayCountdownRunning() const { return _tray.isCountdownRunning(); }
    const DesktopNotices& notices() const { return _notices; }
    BreakRuntime* runtime() const { return _runtime; }
    DesktopSystemService& systemService() const { return _effects.systemService(); }
    bool windowTransitionsIdle() const { return _windowTransitions.isIdle(); }
    bool hasAudioPlayer() const { return _effects.hasAudioPlayer(); }

private:
    // Start-up.
    QCoro::Task<> _onWindowReady(bool launchedAtStartup);
    QCoro::Task<> _placeWindowAtLaunch(bool launchedAtStartup);
    void _installWindowChannelHandler();
    void _listenToPlatform();
    void _stopListeningToPlatform();
    void _onRuntimeEvent(const BreakRuntimeEvent& event);

    // Window transitions, each run by _windowTransitions.
    QCoro::Task<> _queue(DesktopWindowTransitions::Transition transition);
    QCoro::Task<> _settingsTransition();
    QCoro::Task<> _breakTransition();
    QCoro::Task<> _breakWindowSteps();
    // `endSound`: the break-end sound as the settings say; not for a break never shown.
    QCoro::Task<> _takeDownTransition(bool endSound = true);
    QCoro::Task<> _letUnshownBreakGo(const std::string& reason);
    QCoro::Task<> _tellWindowUnavailable(const std::string& reason);
    QCoro::Task<> _layOutBreakWindow();
    DesktopBreakPresentation _presentationFromRuntime() const;
    QCoro::Task<> _showBreakWarning(int secondsBeforeBreak);

    // Tray.
    QCoro::Task<> _setUpTray(bool launchedAtStartup);
    // Out of sight after a close request: hidden in the tray while a tray host shows the
    // icon, else minimised, so that the taskbar or dock keeps a way back.
    QCoro::Task<> _putAway();
    QCoro::Task<> _hideToTray();
    QCoro::Task<> _trayHostGoneTransition();
    DesktopTrayState _trayState() const;

    bool _breakShown() const { return surface.value() == DesktopSurface::breakReminder; }
    bool _activityPaused() const;

    PreferenceStore& _preferences;
    Clock& _clock;
    Scheduler& _scheduler;
    PlatformComponents _platform;
    channels::MethodChannel _windowChannel;
    std::string _executablePath;
    ExitFunction _exitProcess;

    DesktopBehavior _behavior;
    DesktopMainWindow _window;
    DesktopBreakEffects _effects;
    DesktopTray _tray;
    DesktopNotices _notices;

    Subscription _runtimeEvents;
    Broadcast<DesktopBreakEvent> _breakEvents;
    // The tooltip follows the store's save problem.
    Subscription _saveProblemWatch;
    BreakRuntime* _runtime = nullptr;
    bool _initialized = false;
    bool _showingBreak = false;
    bool _resolvingBreak = false;
    // A window transition has placed the window; the placement at launch then leaves it.
    bool _windowPlaced = false;
    // A tray host shows the icon.
    bool _trayIconShown = false;
    // The window was last hidden to the tray (not shown, minimised or a break).
    bool _windowInTray = false;
    // Runs out trayHostLossGrace after the icon's host went away.
    Timer _trayHostLoss;
    DesktopWindowTransitions _windowTransitions;

    bool _listening = false;
    bool _channelHandlerInstalled = false;
};

} // namespace lumivo
