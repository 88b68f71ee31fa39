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

    ThemeMode mode() const { return mode_; }
    // Loads the stored theme mode and applies it.
    QCoro::Task<> load(PreferenceStore& store);
    // Called whenever the mode changes.
    void onChanged(std::function<void(ThemeMode)> listener) { listener_ = std::move(listener); }

private:
    ThemeMode mode_ = ThemeMode::system;
    std::function<void(ThemeMode)> listener_;
};

} // namespace lumivo
