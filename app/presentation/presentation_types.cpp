#include "presentation/presentation_types.h"

// Generated with the module; registers its types.
void qml_register_types_Lumivo_Presentation(); // NOLINT(readability-identifier-naming)

namespace lumivo {

void registerPresentationTypes() {
    // The module lives in a static library. Naming its registration keeps that part linked,
    // and the part registers the module by itself when the program loads it.
    [[maybe_unused]] volatile auto keep = &qml_register_types_Lumivo_Presentation;
}

} // namespace lumivo
