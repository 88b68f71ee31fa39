#include "module/views_module.h"

#include "presentation/presentation_types.h"

#include <QQmlEngine>

// Generated with the module; registers it.
void qml_register_types_Lumivo(); // NOLINT(readability-identifier-naming)

namespace lumivo {

void registerViews(QQmlEngine& engine) {
    registerPresentationTypes();
    // Keeps the views' registration linked out of the static library.
    [[maybe_unused]] volatile auto keep = &qml_register_types_Lumivo;
    // Where qt_add_qml_module puts the modules' qmldir files.
    const QString modules = QStringLiteral("qrc:/qt/qml");
    if (!engine.importPathList().contains(modules))
        engine.addImportPath(modules);
}

} // namespace lumivo
