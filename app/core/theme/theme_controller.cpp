/*
 * Keeps the one process-wide theme mode and passes each loaded change to the single registered
 * listener.
 */
#include "core/theme/theme_controller.h"

namespace lumivo {

ThemeController& ThemeController::instance() {
    static ThemeController controller;
    return controller;
}

QCoro::Task<> ThemeController::load(PreferenceStore& store) {
    const ThemeMode loaded = co_await AppPreferences::loadThemeMode(store);
    // An unchanged mode returns without calling the listener.
    if (loaded == _mode)
        co_return;
    _mode = loaded;
    if (_listener)
        _listener(_mode);
}

} // namespace lumivo
