#pragma once

#include <qcoro/qcorotask.h>

namespace lumivo {

class PreferenceStore;

enum class ThemeMode { system = 0, light = 1, dark = 2 };

struct AppPreferences {
    // The stored theme mode; an absent key or an unknown number gives system.
    static QCoro::Task<ThemeMode> loadThemeMode(PreferenceStore& store);
};

} // namespace lumivo
