#pragma once

#include <QString>
#include <cstdint>

namespace lumivo {

// What the break content shows, fixed for one build: the countdown, the allowances read
// from the runtime and whether a resolution is in flight. The break screen on the primary
// display and the one on other displays both draw from it, so the two read alike.
struct DesktopBreakContent {
    std::int64_t remainingSeconds = 0;
    std::int64_t postponeMinutes = 0;
    std::int64_t maxConsecutiveSkips = 0;
    std::int64_t consecutiveSkipsOrPostpones = 0;
    bool strictMode = false;
    bool skipLimitReached = false;
    bool isResolving = false;

    // Postpone and Skip are offered only outside strict mode and below the limit.
    bool actionsVisible() const { return !strictMode && !skipLimitReached; }
    // Both buttons are disabled while a resolution is in flight.
    bool actionsEnabled() const { return !isResolving; }
    // "Postpone 5 min".
    QString postponeLabel() const;
    // Strict mode first, then the limit, then how much of the allowance is used.
    QString note() const;
    // The countdown as a screen reader says it: "17 seconds remaining".
    QString accessibilityLabel() const;

    bool operator==(const DesktopBreakContent&) const = default;
};

} // namespace lumivo
