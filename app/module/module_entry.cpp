// The application module's entry point, run by the engine once it has loaded the module.

#include "application/desktop_app_coordinator.h"
#include "application/startup.h"
#include "core/async/task.h"
#include "core/diagnostics/desktop_diagnostics.h"
#include "core/diagnostics/diagnostics.h"
#include "core/theme/theme_controller.h"
#include "core/theme/windows_appearance.h"
#include "data/services/break_runtime_provider.h"
#include "data/services/windows_desktop_system_service.h"
#include "engine/module_api.h"
#include "module/framework_errors.h"
#include "module/views_module.h"
#include "presentation/desktop_coordinator_bridge.h"
#include "presentation/theme/app_fonts.h"
#include "services/app_environment.h"

#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QVariantMap>
#include <cstdlib>

namespace lumivo {
namespace {

ModuleContext* context = nullptr;

void installErrorHooks(QQmlApplicationEngine& qml) {
    // Errors the toolkit catches while loading and running the views.
    qml.setOutputWarningsToStandardError(false);
    QObject::connect(&qml, &QQmlEngine::warnings, &qml, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            FrameworkErrors::instance().report(warning.toString().toStdString());
    });
    // Failures the screens catch at a user action's boundary are reported the same way.
    FrameworkErrors::installAsErrorReporting();
    // Errors that reach the root of the asynchronous machinery: not handled here, so the
    // default handling (a log line) applies.
    setGlobalErrorHandler([](std::exception_ptr error) {
        logDiagnostic("Unhandled asynchronous error: " + describeException(error));
    });
}

// The views, the fonts and the window: the root view shows what the coordinator decides.
void renderShell() {
    AppEnvironment& env = appEnvironment();
    DesktopAppCoordinator& coordinator = DesktopAppCoordinator::instance();
    registerViews(*context->qml);
    registerAppFonts(QString::fromStdString(context->assetFolder + "/assets/fonts"));
    // Lives for the whole process, like the coordinator.
    auto* bridge = new DesktopCoordinatorBridge(
        coordinator, []() -> const BreakRuntime& { return BreakRuntimeProvider::desktop(); },
        env.clock, env.scheduler, context->qml);
    context->qml->setInitialProperties(
        {{QStringLiteral("coordinator"), QVariant::fromValue(bridge)}});
    context->qml->load(QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/Main.qml")));
}

QCoro::Task<> noUpdater() {
    // No update feed is configured for this build, so there is nothing to start.
    co_return;
}

QCoro::Task<> runMain(std::vector<std::string> arguments) {
    AppEnvironment& env = appEnvironment();
    BreakRuntimeProvider::setSystemServiceFactory([&env] {
        return std::make_unique<WindowsDesktopSystemService>(*context->messenger, env.scheduler,
                                                             *context->components.notifications,
                                                             WindowsAppearance::instance());
    });
    // Lives for the whole process; the process ends without tearing it down.
    auto& coordinator = *new DesktopAppCoordinator(
        env.preferences, env.clock, env.scheduler, context->components, *context->messenger,
        context->executablePath, context->assetFolder + "/assets/icons/png/lumivo-64.png",
        [](int code) {
            // At once: every store write is already on disk; only buffered output remains.
            std::fflush(nullptr);
            std::_Exit(code);
        });
    DesktopAppCoordinator::setInstance(&coordinator);

    DesktopStartup startup{
        .preferences = env.preferences,
        .runtime = []() -> DesktopBreakRuntime& { return BreakRuntimeProvider::desktop(); },
        .system = []() -> DesktopSystemService& { return BreakRuntimeProvider::system(); },
        .initializeCoordinator =
            [&coordinator](DesktopBreakRuntime& runtime, bool first, bool atStartup,
                           DesktopSystemService& system) {
                return coordinator.initialize(runtime, first, atStartup, system);
            },
        .showSettings = [&coordinator] { return coordinator.showSettings(); },
    };
    // The steps are locals, not temporaries of the co_await expression: GCC 12 destroys
    // such temporaries twice.
    std::function<void()> render = renderShell;
    AsyncStep desktop = [arguments, startup] { return initializeDesktop(arguments, startup); };
    AsyncStep updater = noUpdater;
    ErrorReporter report = [](std::exception_ptr error) {
        FrameworkErrors::instance().report(describeException(error));
    };
    co_await startDesktopAfterRendering(std::move(render), std::move(desktop), std::move(updater),
                                        std::move(report));
}

} // namespace
} // namespace lumivo

extern "C" __attribute__((visibility("default"))) int
lumivo_module_main(lumivo::ModuleContext* ctx) {
    using namespace lumivo;
    if (!ctx || ctx->abiVersion != moduleAbiVersion || !ctx->qml || !ctx->messenger)
        return 2;
    context = ctx;

    if (hasFlag(ctx->arguments, flags::secondaryBreak)) {
        registerViews(*ctx->qml);
        ctx->qml->load(QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/SecondaryBreak.qml")));
        return 0;
    }
    installErrorHooks(*ctx->qml);
    AnalyticsService::initialize();
    spawn(ThemeController::instance().load(appEnvironment().preferences));
    spawn(runMain(ctx->arguments));
    return 0;
}
