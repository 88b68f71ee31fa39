#pragma once

class QQmlEngine;

namespace lumivo {

// Makes the views (the QML module Lumivo, with Lumivo.Presentation under it) loadable by
// the engine: qrc:/qt/qml/Lumivo/Main.qml and the rest.
void registerViews(QQmlEngine& engine);

} // namespace lumivo
