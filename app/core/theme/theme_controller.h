#pragma once

#include "services/app_preferences.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace lumivo {

class PreferenceStore;

// The theme mode in force. It starts as `system` and takes the stored mode once loaded.
class ThemeController {
public:
    static ThemeController& instance();

    ThemeMode mode() const { return _mode; }
    // Loads the stored theme mode and applies it.
    QCoro::Task<> load(PreferenceStore& store);
    // Called whenever the mode changes.
    void onChanged(std::function<void(ThemeMode)> listener) { _listener = std::move(listener); }

private:
    ThemeMode _mode = ThemeMode::system;
    std::function<void(ThemeMode)> _listener;
};

} // namespace lumivo
