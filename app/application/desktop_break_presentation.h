#pragma once

#include "core/time/clock.h"

#include <cstdint>

namespace lumivo {

// A break as it is shown: when it ends and what the break screen may offer. The break
// transition fills it in from the runtime; the break screens read it.
struct DesktopBreakPresentation {
    DateTime endsAt;
    std::int64_t postponeMinutes = 0;
    std::int64_t maxConsecutiveSkips = 0;
    std::int64_t consecutiveSkipsOrPostpones = 0;
    bool strictMode = false;
    bool skipLimitReached = false;

    bool operator==(const DesktopBreakPresentation&) const = default;
};

} // namespace lumivo
