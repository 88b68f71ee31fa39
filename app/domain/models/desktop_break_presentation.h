#pragma once

#include "channels/value_fwd.h"
#include "core/time/clock.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumivo {

// A map that does not have the form of a break presentation: a key is missing or holds a
// value of the wrong kind. The message names the key ("Missing or invalid strictMode.").
class PresentationFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The integer under `key` (either width; a real number such as 5.0 is not one), else
// PresentationFormatError.
std::int64_t requiredInt(const channels::ValueMap& map, std::string_view key);
// The boolean under `key`, else PresentationFormatError.
bool requiredBool(const channels::ValueMap& map, std::string_view key);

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

    // Reads the map form ("isDark", "primary", ... "outlineVariant", in that order, all
    // required); the first bad key ends it with PresentationFormatError. A colour is the low
    // 32 bits of its integer.
    static DesktopBreakTheme fromMap(const channels::ValueMap& map);
    channels::ValueMap toMap() const;

    bool operator==(const DesktopBreakTheme&) const = default;
};

// A break as it is shown: when it ends and what the break screen may offer. The break
// transition fills it in from the runtime as the break begins; the break screens read it.
// Its map form is what the channel "lumivo/secondary_break" carries to the break on another
// display.
struct DesktopBreakPresentation {
    // The range of points a map may name: 100 million days either side of the epoch.
    static constexpr std::int64_t maxEpochMilliseconds = 100'000'000LL * 86'400'000LL;

    DateTime endsAt;
    std::int64_t postponeMinutes = 0;
    std::int64_t maxConsecutiveSkips = 0;
    std::int64_t consecutiveSkipsOrPostpones = 0;
    bool strictMode = false;
    // The consecutive limit was already reached when the break began.
    bool skipLimitReached = false;
    // Only for additional displays; the main window uses the application's theme.
    std::optional<DesktopBreakTheme> theme;

    // Reads "endsAtMilliseconds", "postponeMinutes", "maxConsecutiveSkips",
    // "consecutiveSkipsOrPostpones", "strictMode", "skipLimitReached" in that order, then the
    // theme when "theme" holds a map (any other value means no theme). The first bad key
    // ends it with PresentationFormatError; an end beyond maxEpochMilliseconds either side of
    // the epoch with std::out_of_range.
    static DesktopBreakPresentation fromMap(const channels::ValueMap& map);
    // The map form; "endsAtMilliseconds" rounded toward negative infinity, "theme" only when
    // there is one.
    channels::ValueMap toMap() const;

    // Whole seconds from `now` to the end: the difference truncated to milliseconds, divided
    // by 1000 and rounded up; never below 0.
    std::int64_t remainingSecondsAt(DateTime now) const;

    bool operator==(const DesktopBreakPresentation&) const = default;
};

} // namespace lumivo
