#include "module/module.h"

#include "application/startup.h"
#include "core/async/task.h"
#include "core/diagnostics/desktop_diagnostics.h"
#include "core/diagnostics/diagnostics.h"
#include "core/theme/theme_controller.h"
#include "core/theme/windows_appearance.h"
#include "data/services/break_runtime_provider.h"
#include "engine/module_api.h"
#include "module/framework_errors.h"
#include "module/secondary_break_main.h"
#include "module/views_module.h"
#include "platform/accent_color_reader.h"
#include "presentation/desktop_coordinator_bridge.h"
#include "presentation/theme/app_fonts.h"
#include "presentation/theme/app_theme.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QVariantMap>
#include <QWindow>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdlib>
#include <stdexcept>

namespace lumivo {
namespace {

Module*& currentSlot() {
    static Module* module = nullptr;
    return module;
}

template <typename T> T& made(const std::unique_ptr<T>& object, const char* what) {
    if (!object)
        throw std::logic_error(std::string(what) +
                               " was asked for before start-up made it (see Module::start)");
    return *object;
}

// Hands memory that malloc keeps free back to the system.
void releaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

// ---- the process-wide accessors: lookups into the module ----

DesktopSystemService& BreakRuntimeProvider::system() {
    return Module::current().system();
}

DesktopBreakRuntime& BreakRuntimeProvider::desktop() {
    return Module::current().runtime();
}

DesktopAppCoordinator& DesktopAppCoordinator::instance() {
    return Module::current().coordinator();
}

WindowsUpdater& WindowsUpdater::instance() {
    return Module::current().updater();
}

// ---- the module ----

Module::Module(ModuleContext& context)
    : Module(context, std::make_unique<OwnEnvironment>(), std::nullopt, &Module::endProcess,
             buildUpdateFeedUrl()) {}

Module::Module(ModuleContext& context, AppEnvironment environment,
               DesktopAppCoordinator::ExitFunction exitProcess, std::string updateFeedUrl)
    : Module(context, nullptr, environment, std::move(exitProcess), std::move(updateFeedUrl)) {}

Module::Module(ModuleContext& context, std::unique_ptr<OwnEnvironment> own,
               std::optional<AppEnvironment> environment,
               DesktopAppCoordinator::ExitFunction exitProcess, std::string updateFeedUrl)
    : _context(context), _ownEnvironment(std::move(own)),
      _environment(environment ? *environment
                               : AppEnvironment{_ownEnvironment->clock, _ownEnvironment->scheduler,
                                                _ownEnvironment->preferences}),
      _exitProcess(std::move(exitProcess)), _updateFeedUrl(std::move(updateFeedUrl)) {
    if (currentSlot())
        throw std::logic_error("A module exists already; there is one per process");
    currentSlot() = this;
}

Module::~Module() {
    if (_secondaryDisplays)
        _context.components.secondaryBreaks->setUncoveredListener({});
    QObject::disconnect(_applicationStateConnection);
    _appearanceSubscription.cancel();
    ++*_darkPreferenceRead; // a read still in flight drops its answer
    if (_accentColors)
        _accentColors->unmount();
    if (_errorHooksInstalled)
        setGlobalErrorHandler(nullptr);
    currentSlot() = nullptr;
}

std::string Module::buildUpdateFeedUrl() {
#if LUMIVO_UPDATE_TEST_OVERRIDES
    // A test build: the environment may name another feed (see CMakeLists.txt).
    if (const char* url = std::getenv("LUMIVO_TEST_UPDATE_FEED_URL"))
        return url;
#endif
    return LUMIVO_UPDATE_FEED_URL;
}

void Module::endProcess(int code) {
    // At once: every store write that can reach the disk is there already; only buffered
    // output remains.
    std::fflush(nullptr);
    std::_Exit(code);
}

Module& Module::current() {
    if (!currentSlot())
        throw std::logic_error("The application module has not been made yet");
    return *currentSlot();
}

WindowsDesktopSystemService& Module::system() const {
    return made(_system, "The system service");
}

DesktopBreakRuntime& Module::runtime() const {
    return made(_runtime, "The break runtime");
}

DesktopAppCoordinator& Module::coordinator() const {
    return made(_coordinator, "The desktop app coordinator");
}

DesktopCoordinatorBridge& Module::bridge() const {
    return made(_bridge, "The coordinator's bridge to the views");
}

SettingsScreenServices& Module::settingsServices() const {
    return made(_settingsServices, "The settings page's services");
}

WindowsDynamicColorBuilder& Module::accentColors() const {
    return made(_accentColors, "The accent-colour builder");
}

WindowsUpdater& Module::updater() const {
    return made(_updater, "The updater");
}

void Module::start() {
    // An engine started for an additional display shows the break there and nothing else:
    // no error hooks, no theme, no runtime, no coordinator, no tray.
    if (hasFlag(_context.arguments, flags::secondaryBreak)) {
        _showSecondaryBreak();
        return;
    }
    _installErrorHooks();
    AnalyticsService::initialize();
    _updater = std::make_unique<WindowsUpdater>(_context.components.updater, _updateFeedUrl,
                                                _environment.scheduler, _exitProcess,
                                                _context.components.externalUpdatesMessage);
    // Not waited for: the first frames use the initial theme mode.
    spawn(ThemeController::instance().load(_environment.preferences));
    spawn(_startDesktop());
}

void Module::_showSecondaryBreak() {
    secondaryBreakMain(_context, _environment.clock, _environment.scheduler);
    // Started on its own, the break shows in a window of its own size.
    for (QObject* root : _context.qml->rootObjects())
        if (auto* window = qobject_cast<QWindow*>(root))
            window->show();
}

// The QML engine, made with the first view (the engine may make it only when asked), with the
// views registered and the toolkit's errors going to the framework error hook.
QQmlApplicationEngine& Module::_qml() {
    if (!_context.qml)
        _context.qml = &_context.makeQml();
    QQmlApplicationEngine& qml = *_context.qml;
    if (!_qmlReady) {
        _qmlReady = true;
        registerViews(qml);
        // Errors the toolkit catches while loading and running the views.
        qml.setOutputWarningsToStandardError(false);
        QObject::connect(&qml, &QQmlEngine::warnings, &qml, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                FrameworkErrors::instance().report(warning.toString().toStdString());
        });
    }
    return qml;
}

void Module::_installErrorHooks() {
    // Errors the toolkit catches in the views: see _qml(), which hooks them up as soon as the
    // QML engine exists (at once when the engine handed one over).
    if (_context.qml)
        _qml();
    // Failures the screens catch at a user action's boundary are reported the same way.
    FrameworkErrors::installAsErrorReporting();
    // Errors that reach the root of the asynchronous machinery: not handled here, so the
    // default handling (a log line) applies.
    setGlobalErrorHandler([](const std::exception_ptr& error) {
        logDiagnostic("Unhandled asynchronous error: " + describeException(error));
    });
    _errorHooksInstalled = true;
}

// The shell on screen first, then the desktop side; the updater last, in the background.
QCoro::Task<> Module::_startDesktop() {
    // Locals, not temporaries of the co_await expression: GCC 12 destroys those twice.
    std::function<void()> render = [this] { _renderShell(); };
    AsyncStep desktop = [this] { return _initializeDesktop(); };
    AsyncStep updater = [this] { return _updater->initialize(); };
    ErrorReporter report = [](const std::exception_ptr& error) {
        FrameworkErrors::instance().report(describeException(error));
    };
    co_await startDesktopAfterRendering(std::move(render), std::move(desktop), std::move(updater),
                                        std::move(report));
}

// The coordinator and the views' bridge to it. The window and its views (the shell) are made
// when the window is first shown or prepared for a break, and let go again once it has been
// hidden for a while (SceneWindowManager): until then the program is its tray icon and timers.
void Module::_renderShell() {
    PlatformComponents components = _context.components;
    if (components.windowManager) {
        _windows = std::make_unique<SceneWindowManager>(
            *components.windowManager,
            SceneWindowManager::Scene{[this] { _makeScene(); }, [this] { _releaseScene(); }},
            _environment.scheduler, sceneReleaseDelay);
        components.windowManager = _windows.get();
    }
    _coordinator = std::make_unique<DesktopAppCoordinator>(
        _environment.preferences, _environment.clock, _environment.scheduler, components,
        *_context.messenger, _context.executablePath,
        _context.assetFolder + "/assets/icons/png/lumivo-64.png", _exitProcess);
    // A break screen reads the runtime, which exists by the time a break is shown.
    _bridge = std::make_unique<DesktopCoordinatorBridge>(
        *_coordinator, [this]() -> const BreakRuntime& { return runtime(); }, _environment.clock,
        _environment.scheduler);
    QQmlEngine::setObjectOwnership(_bridge.get(), QQmlEngine::CppOwnership);
    if (_context.components.secondaryBreaks) {
        _secondaryDisplays = std::make_unique<SecondaryDisplayFeed>(
            _coordinator->breakPresentation, *_context.components.secondaryBreaks);
        _context.components.secondaryBreaks->setUncoveredListener(
            [this](const std::string& display) { _coordinator->onDisplayUncovered(display); });
    }
    // The settings page works with the runtime and the system service: the window gets its
    // services once they exist (see _initializeDesktop).
    _settingsServices = std::make_unique<SettingsScreenServices>(
        [this]() -> BreakRuntime& { return runtime(); }, *_coordinator,
        [this]() -> DesktopSystemService& { return system(); }, _environment.preferences,
        _environment.clock, _environment.scheduler);
    QQmlEngine::setObjectOwnership(_settingsServices.get(), QQmlEngine::CppOwnership);
    _followSystemAppearance();
}

void Module::_makeScene() {
    if (!_fontsRegistered) {
        registerAppFonts(QString::fromStdString(_context.assetFolder + "/assets/fonts"));
        _fontsRegistered = true;
    }
    QVariantMap properties{{QStringLiteral("coordinator"), QVariant::fromValue(_bridge.get())}};
    // The settings page loads as soon as it has its services.
    if (_settingsServicesReady)
        properties.insert(QStringLiteral("settingsServices"),
                          QVariant::fromValue(_settingsServices.get()));
    QQmlApplicationEngine& qml = _qml();
    qml.setInitialProperties(properties);
    qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/Main.qml")));
    const QList<QObject*> roots = qml.rootObjects();
    _window = roots.isEmpty() ? nullptr : roots.last();
    if (!_window)
        throw WindowUnavailableError("The window could not be made: its views did not load.");
}

// The break window ahead of the break. One that cannot be made is the break's to report.
QCoro::Task<> Module::_prepareWindow() {
    try {
        co_await _windows->prepare();
    } catch (const WindowUnavailableError&) {
    }
}

void Module::_releaseScene() {
    delete _window.data();
    // What the views compiled and allocated goes back to the system too.
    _qml().trimComponentCache();
    _qml().collectGarbage();
    releaseFreeMemory();
}

// The themes grow from the system's accent colour and follow its light/dark preference: both
// are read now, again at each appearance change the host reports, and the accent colour again
// when the application returns to the foreground. Until a read answers, the themes use the
// fallback seed and the toolkit palette's brightness.
void Module::_followSystemAppearance() {
    _accentColors = std::make_unique<WindowsDynamicColorBuilder>(
        _context.components.accentColor, WindowsAppearance::instance(),
        [](const AccentSchemes& schemes) { AppTheme::applyAccentSchemes(schemes); });
    _accentColors->mount();
    _appearanceSubscription = WindowsAppearance::instance().listen(
        [this](std::uint64_t) { spawn(_readDarkPreference()); });
    spawn(_readDarkPreference());
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        _applicationStateConnection =
            QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                             [this](Qt::ApplicationState state) {
                                 if (state == Qt::ApplicationActive)
                                     _accentColors->onResumed();
                             });
}

// Only the newest read applies; a read that fails counts as no stated preference. (The
// accent colour needs no second read here: the builder refreshes on the same appearance
// change.)
QCoro::Task<> Module::_readDarkPreference() {
    const std::shared_ptr<std::uint64_t> newest = _darkPreferenceRead;
    AccentColorReader* reader = _context.components.accentColor;
    const std::uint64_t read = ++*newest;
    std::optional<bool> dark;
    if (reader) {
        try {
            dark = co_await reader->prefersDark();
        } catch (...) {
            dark.reset();
        }
    }
    if (*newest == read)
        AppTheme::applySystemDarkPreference(dark);
}

// The first launch, the system service and the runtime, the coordinator, "--settings".
QCoro::Task<> Module::_initializeDesktop() {
    const bool launchedAtStartup = hasFlag(_context.arguments, flags::autostart);
    // Read before the runtime writes anything: empty only on a fresh installation.
    PreferenceStore& store = *co_await _environment.preferences.obtain();
    const bool isFirstLaunch = store.keys().empty();

    if (!_context.components.notifications)
        throw PlatformError("No notification component is available.");
    _system = std::make_unique<WindowsDesktopSystemService>(
        *_context.messenger, _environment.scheduler, *_context.components.notifications,
        WindowsAppearance::instance());
    _system->setUpdater(_updater.get());
    _runtime = std::make_unique<DesktopBreakRuntime>(*_system, _environment.preferences,
                                                     _environment.clock, _environment.scheduler);
    co_await _runtime->initialize();
    // The settings page loads as soon as it has its services.
    _settingsServicesReady = true;
    if (_window)
        _window->setProperty("settingsServices", QVariant::fromValue(_settingsServices.get()));
    // The break windows are made ahead of the break, with the warning, so that they show on
    // time: the main one and, where each display has its own, those of the other displays.
    if (_windows)
        _breakWarnings = _runtime->events().listen([this](const BreakRuntimeEvent& event) {
            if (!std::holds_alternative<BreakWarningDue>(event))
                return;
            // After the warning's own listener has sent it: making the windows blocks the
            // UI thread for a while, and the warning is due now.
            _environment.scheduler.post([this] {
                spawn(_prepareWindow());
                if (_context.components.secondaryBreaks)
                    _context.components.secondaryBreaks->prepare();
            });
        });

    co_await _coordinator->initialize(*_runtime, isFirstLaunch, launchedAtStartup, *_system);
    // Asked of the notification server now, so that no round trip stands between a warning's
    // time and its notification.
    _system->prepareBreakWarning();
#if LUMIVO_CONTROL_BUS
    if (_ownEnvironment) {
        _control = std::make_unique<ControlService>(*_coordinator, *_runtime,
                                                    _environment.preferences);
        if (!_control->publish(QDBusConnection::sessionBus())) {
            logDiagnostic("Control interface unavailable: " + _control->error().toStdString());
            _control.reset();
        }
    }
#endif
    if (hasFlag(_context.arguments, flags::settings) && !launchedAtStartup)
        co_await _coordinator->showSettings();
}

} // namespace lumivo
