#include "core/theme/theme_controller.h"

namespace lumivo {

ThemeController& ThemeController::instance() {
    static ThemeController controller;
    return controller;
}

QCoro::Task<> ThemeController::load(PreferenceStore& store) {
    const ThemeMode loaded = co_await AppPreferences::loadThemeMode(store);
    if (loaded == mode_)
        co_return;
    mode_ = loaded;
    if (listener_)
        listener_(mode_);
}

} // namespace lumivo
