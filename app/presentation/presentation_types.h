#pragma once

namespace lumivo {

// Makes the QML module Lumivo.Presentation (the screens' state objects, the theme, the
// glyph item) known to QML. Call before loading a view that imports it.
void registerPresentationTypes();

} // namespace lumivo
