/*
 * Turns the break timer's state into the short countdown text, checking the off, paused, due and
 * unknown cases before it formats the time left.
 */
#include "application/desktop_tray_countdown.h"

#include <cstdint>
#include <cstdio>

namespace lumivo {

namespace {
std::string twoDigits(std::int64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
    return text;
}
} // namespace

std::string desktopTrayCountdownTitle(bool enabled, bool timerActive, bool paused, bool breakDue,
                                      std::optional<DateTime> nextBreakAt, DateTime now) {
    if (!enabled)
        return {};
    if (!timerActive || paused)
        return "Paused";
    if (breakDue)
        return "Now";
    if (!nextBreakAt)
        return "\u2026";

    std::int64_t leftUs = 0;
    // The difference saturates instead of wrapping, so times far apart still give the right sign.
    if (__builtin_sub_overflow(nextBreakAt->time_since_epoch().count(),
                               now.time_since_epoch().count(), &leftUs))
        leftUs = *nextBreakAt > now ? INT64_MAX : INT64_MIN;
    // Whole milliseconds, truncated toward zero; then whole seconds, rounded up.
    const std::int64_t ms = leftUs / 1000;
    if (ms <= 0)
        return "Now";
    // Example: 1,500,000 left gives 1500 ms and 2 s, shown as 0:02; 3,600,500 gives 3601 s, shown
    // as 1:00; anything under one millisecond has already returned Now.
    const std::int64_t s = (ms + 999) / 1000;
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s % 3600) / 60;
    const std::int64_t sec = s % 60;
    if (h >= 1)
        return std::to_string(h) + ":" + twoDigits(m);
    return std::to_string(m) + ":" + twoDigits(sec);
}

} // namespace lumivo
