/*
 * Gives the one process-wide appearance, created on first use.
 */
#include "core/theme/windows_appearance.h"

namespace lumivo {

WindowsAppearance& WindowsAppearance::instance() {
    static WindowsAppearance appearance;
    return appearance;
}

} // namespace lumivo
