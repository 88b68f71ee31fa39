#include "module/secondary_break_main.h"

#include "core/time/qt_scheduler.h"
#include "engine/module_api.h"
#include "module/views_module.h"
#include "presentation/screens/secondary_break_app.h"

#include <QQmlApplicationEngine>
#include <QQmlEngine>

namespace lumivo {
namespace {

// The wall clock and Qt timers of one secondary break, owned with its app by the QML engine.
class OwnTime final : public QObject {
public:
    using QObject::QObject;
    SystemClock clock;
    QtScheduler scheduler;
};

} // namespace

SecondaryBreakApp& secondaryBreakMain(ModuleContext& context, Clock& clock, Scheduler& scheduler) {
    if (!context.qml)
        context.qml = &context.makeQml();
    QQmlApplicationEngine& qml = *context.qml;
    auto* app = new SecondaryBreakApp(*context.messenger, clock, scheduler, &qml);
    QQmlEngine::setObjectOwnership(app, QQmlEngine::CppOwnership);
    registerViews(qml);
    qml.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(app)}});
    qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/SecondaryBreak.qml")));
    app->start();
    return *app;
}

SecondaryBreakApp& secondaryBreakMain(ModuleContext& context) {
    auto* time = new OwnTime(nullptr);
    SecondaryBreakApp& app = secondaryBreakMain(context, time->clock, time->scheduler);
    // A child of the app: deleted after the app's own destructor has stopped its tick.
    time->setParent(&app);
    return app;
}

} // namespace lumivo
