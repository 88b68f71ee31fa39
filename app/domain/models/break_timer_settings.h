#pragma once

#include <cstdint>

namespace lumivo {

// The timer settings in force; built whole, never changed in place.
struct BreakTimerSettings {
    std::int64_t intervalMinutes = 20;
    std::int64_t breakDurationSeconds = 30;
    std::int64_t postponeMinutes = 5;
    std::int64_t maxConsecutiveSkips = 2;
    bool strictMode = false;
    bool showWarningNotification = true;
    bool naturalBreaksEnabled = true;
    bool playSoundOnBreakStart = false;
    bool playSoundOnBreakEnd = true;

    bool operator==(const BreakTimerSettings&) const = default;
};

} // namespace lumivo
