#pragma once

#include "application/desktop_app_coordinator.h"
#if LUMIVO_CONTROL_BUS
#include "control/control_service.h"
#endif
#include "core/async/broadcast.h"
#include "core/theme/windows_dynamic_color_builder.h"
#include "core/time/qt_scheduler.h"
#include "data/services/desktop_break_runtime.h"
#include "data/services/windows_desktop_system_service.h"
#include "module/scene_window_manager.h"
#include "data/services/windows_updater.h"
#include "presentation/desktop_coordinator_bridge.h"
#include "presentation/secondary_display_feed.h"
#include "presentation/screens/settings_screen_services.h"
#include "services/app_environment.h"
#include "services/preference_store.h"

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QQmlApplicationEngine;

namespace lumivo {

struct ModuleContext;

// The application module's object graph, built in one place: the environment (clock,
// scheduler, preference store), the system service over the activity channel, the break
// runtime, the desktop coordinator and the views' bridge to it. start() brings them up in
// start-up order; the process-wide accessors (BreakRuntimeProvider::desktop() and
// system(), DesktopAppCoordinator::instance()) are lookups into the one Module that
// exists, and fail with std::logic_error before it has made what they ask for.
//
// The engine's entry point makes one Module for the life of the process; tests make one at a
// time over their own environment, and let the views (the context's QML engine) go before
// the module, since they hold its bridge.
class Module {
public:
    // Production: the wall clock, Qt timers, the user's preference file, and a quit that
    // ends the process at once.
    explicit Module(ModuleContext& context);
    // Over the given environment; `exitProcess` is what quitting and an update's install
    // call; `updateFeedUrl` is the feed the updater hands its component.
    Module(ModuleContext& context, AppEnvironment environment,
           DesktopAppCoordinator::ExitFunction exitProcess,
           std::string updateFeedUrl = buildUpdateFeedUrl());
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The module that exists; std::logic_error when there is none.
    static Module& current();

    // The update feed this build was configured with (CMake's LUMIVO_UPDATE_FEED_URL);
    // empty when it has none.
    static std::string buildUpdateFeedUrl();
    // Ends the process at once with `code`, after flushing buffered output: what quitting
    // and an update's install do in production.
    [[noreturn]] static void endProcess(int code);

    // Starts the module as the arguments say: with "--lumivo-secondary-break" only the
    // secondary-display break view; otherwise the error hooks, the theme load, the shell on
    // screen, then (asynchronously) the runtime, the coordinator and "--settings".
    void start();

    // Each throws std::logic_error while start-up has not made it.
    WindowsDesktopSystemService& system() const;
    DesktopBreakRuntime& runtime() const;
    DesktopAppCoordinator& coordinator() const;
    DesktopCoordinatorBridge& bridge() const;
    SettingsScreenServices& settingsServices() const;
    WindowsDynamicColorBuilder& accentColors() const;
    // The main window while its scene exists, else null.
    QObject* window() const { return _window; }

    // How long the window stays hidden before its scene is let go.
    static constexpr Duration sceneReleaseDelay = std::chrono::seconds(60);
    WindowsUpdater& updater() const;

private:
    // The production environment, when the module owns it.
    struct OwnEnvironment {
        SystemClock clock;
        QtScheduler scheduler;
        PreferenceStore preferences{PreferenceStore::defaultPath()};
    };

    Module(ModuleContext& context, std::unique_ptr<OwnEnvironment> own,
           std::optional<AppEnvironment> environment,
           DesktopAppCoordinator::ExitFunction exitProcess, std::string updateFeedUrl);

    void _showSecondaryBreak();
    void _installErrorHooks();
    QQmlApplicationEngine& _qml();
    QCoro::Task<> _startDesktop();
    void _renderShell();
    void _makeScene();
    void _releaseScene();
    QCoro::Task<> _prepareWindow();
    void _followSystemAppearance();
    QCoro::Task<> _readDarkPreference();
    QCoro::Task<> _initializeDesktop();

    ModuleContext& _context;
    std::unique_ptr<OwnEnvironment> _ownEnvironment;
    AppEnvironment _environment;
    DesktopAppCoordinator::ExitFunction _exitProcess;
    std::string _updateFeedUrl;

    // The updater, made by start() in the main engine; the system service uses it.
    std::unique_ptr<WindowsUpdater> _updater;

    // Made by start(): the coordinator and the bridge with the shell, then the system service
    // and the runtime; none of them in a secondary-display engine. Declared so that each
    // goes before what it uses.
    std::unique_ptr<SceneWindowManager> _windows;
    QPointer<QObject> _window;
    bool _fontsRegistered = false;
    bool _qmlReady = false;
    bool _settingsServicesReady = false;
    Subscription _breakWarnings;
    std::unique_ptr<WindowsDesktopSystemService> _system;
    std::unique_ptr<DesktopBreakRuntime> _runtime;
    std::unique_ptr<DesktopAppCoordinator> _coordinator;
    // The control interface on the session bus: only in the program, whose environment is
    // its own (tests build the graph over theirs and publish nothing on the user's bus).
#if LUMIVO_CONTROL_BUS
    std::unique_ptr<ControlService> _control;
#endif
    std::unique_ptr<DesktopCoordinatorBridge> _bridge;
    std::unique_ptr<SettingsScreenServices> _settingsServices;
    // The break on the other displays, where the engine shows it in windows of their own.
    std::unique_ptr<SecondaryDisplayFeed> _secondaryDisplays;
    // The themes' accent colour and light/dark preference, followed while the shell is up.
    std::unique_ptr<WindowsDynamicColorBuilder> _accentColors;
    Subscription _appearanceSubscription;
    QMetaObject::Connection _applicationStateConnection;
    // The number of the newest light/dark preference read.
    std::shared_ptr<std::uint64_t> _darkPreferenceRead = std::make_shared<std::uint64_t>(0);
    bool _errorHooksInstalled = false;
};

} // namespace lumivo
