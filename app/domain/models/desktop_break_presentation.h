#pragma once

#include "core/time/clock.h"

#include <cstdint>
#include <optional>

namespace lumivo {

// Colours of a break shown on an additional display. Each colour is 0xAARRGGBB.
struct DesktopBreakTheme {
    bool isDark = false;
    std::uint32_t primary = 0;
    std::uint32_t onPrimary = 0;
    std::uint32_t surface = 0;
    std::uint32_t onSurface = 0;
    std::uint32_t onSurfaceVariant = 0;
    std::uint32_t outline = 0;
    std::uint32_t outlineVariant = 0;

    bool operator==(const DesktopBreakTheme&) const = default;
};

// A break as it is shown: when it ends and what the break screen may offer. The break
// transition fills it in from the runtime as the break begins; the break screens read it.
struct DesktopBreakPresentation {
    DateTime endsAt;
    std::int64_t postponeMinutes = 0;
    std::int64_t maxConsecutiveSkips = 0;
    std::int64_t consecutiveSkipsOrPostpones = 0;
    bool strictMode = false;
    // The consecutive limit was already reached when the break began.
    bool skipLimitReached = false;
    // Only for additional displays; the main window uses the application's theme.
    std::optional<DesktopBreakTheme> theme;

    bool operator==(const DesktopBreakPresentation&) const = default;
};

} // namespace lumivo
