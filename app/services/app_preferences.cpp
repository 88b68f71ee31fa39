/*
 * Turns the stored theme-mode number into a ThemeMode after awaiting the store's obtain(): 1 gives
 * light, 2 gives dark, and an absent key or any other number gives system.
 */
#include "services/app_preferences.h"

#include "domain/models/preference_keys.h"
#include "services/preference_store.h"

namespace lumivo {

QCoro::Task<ThemeMode> AppPreferences::loadThemeMode(PreferenceStore& store) {
    PreferenceStore& loaded = *co_await store.obtain();
    switch (loaded.getInt(keys::themeMode).value_or(0)) {
    case 1:
        co_return ThemeMode::light;
    case 2:
        co_return ThemeMode::dark;
    default:
        co_return ThemeMode::system;
    }
}

} // namespace lumivo
