/*
 * Converts a break presentation and its theme to and from the channel's map form, and works out
 * how many seconds a break has left. The readers go through the map key by key, using requiredInt,
 * requiredBool and requiredColor. The first missing or wrongly typed value throws
 * PresentationFormatError, so a partly filled result never reaches the caller. The writers put
 * every required key into the map, and add "theme" only when a theme is set.
 */
#include "domain/models/desktop_break_presentation.h"

#include "channels/names.h"
#include "channels/value.h"

namespace lumivo {

namespace keys = channels::names::secondaryBreak;
using channels::Value;
using channels::ValueMap;

namespace {

// Map keys are Values, so the name is wrapped in one before the search; nullptr stands for an
// absent key.
const Value* lookUp(const ValueMap& map, std::string_view key) {
    const auto it = map.find(Value(key));
    return it == map.end() ? nullptr : &it->second;
}

// Marked noreturn so each caller can dereference its looked-up value right after the check.
[[noreturn]] void missingOrInvalid(std::string_view key) {
    throw PresentationFormatError(keys::missingOrInvalidMessage(key));
}

std::uint32_t requiredColor(const ValueMap& map, std::string_view key) {
    // Keeps only the low 32 bits: -1 gives 0xFFFFFFFF, and 0x1FF000000 gives 0xFF000000.
    return static_cast<std::uint32_t>(requiredInt(map, key) & 0xFFFFFFFF);
}

} // namespace

std::int64_t requiredInt(const ValueMap& map, std::string_view key) {
    const Value* value = lookUp(map, key);
    const std::optional<std::int64_t> integer = value ? value->asInteger() : std::nullopt;
    if (!integer)
        missingOrInvalid(key);
    return *integer;
}

bool requiredBool(const ValueMap& map, std::string_view key) {
    const Value* value = lookUp(map, key);
    const bool* flag = value ? value->getIf<bool>() : nullptr;
    if (!flag)
        missingOrInvalid(key);
    return *flag;
}

DesktopBreakTheme DesktopBreakTheme::fromMap(const ValueMap& map) {
    DesktopBreakTheme theme;
    theme.isDark = requiredBool(map, keys::kIsDark);
    theme.primary = requiredColor(map, keys::kPrimary);
    theme.onPrimary = requiredColor(map, keys::kOnPrimary);
    theme.surface = requiredColor(map, keys::kSurface);
    theme.onSurface = requiredColor(map, keys::kOnSurface);
    theme.onSurfaceVariant = requiredColor(map, keys::kOnSurfaceVariant);
    theme.outline = requiredColor(map, keys::kOutline);
    theme.outlineVariant = requiredColor(map, keys::kOutlineVariant);
    return theme;
}

ValueMap DesktopBreakTheme::toMap() const {
    // The unsigned colour becomes a non-negative 64-bit integer, so 0xFF000000 travels as
    // 4278190080 and requiredColor reads it back unchanged.
    const auto color = [](std::uint32_t argb) { return Value(std::int64_t(argb)); };
    return ValueMap{
        {Value(keys::kIsDark), Value(isDark)},
        {Value(keys::kPrimary), color(primary)},
        {Value(keys::kOnPrimary), color(onPrimary)},
        {Value(keys::kSurface), color(surface)},
        {Value(keys::kOnSurface), color(onSurface)},
        {Value(keys::kOnSurfaceVariant), color(onSurfaceVariant)},
        {Value(keys::kOutline), color(outline)},
        {Value(keys::kOutlineVariant), color(outlineVariant)},
    };
}

DesktopBreakPresentation DesktopBreakPresentation::fromMap(const ValueMap& map) {
    DesktopBreakPresentation presentation;
    const std::int64_t endsAt = requiredInt(map, keys::kEndsAtMilliseconds);
    // Checked before the conversion, so fromEpochMilliseconds only sees values within 100 million
    // days of the epoch. Note that this failure is std::out_of_range, not PresentationFormatError.
    if (endsAt < -maxEpochMilliseconds || endsAt > maxEpochMilliseconds)
        throw std::out_of_range(std::string(keys::kEndsAtMilliseconds) + " " +
                                std::to_string(endsAt) +
                                " is outside the range of representable points in time.");
    presentation.endsAt = fromEpochMilliseconds(endsAt);
    presentation.postponeMinutes = requiredInt(map, keys::kPostponeMinutes);
    presentation.maxConsecutiveSkips = requiredInt(map, keys::kMaxConsecutiveSkips);
    presentation.consecutiveSkipsOrPostpones = requiredInt(map, keys::kConsecutiveSkipsOrPostpones);
    presentation.strictMode = requiredBool(map, keys::kStrictMode);
    presentation.skipLimitReached = requiredBool(map, keys::kSkipLimitReached);
    // An absent key or a value that is not a map leaves the theme empty, but a theme map with a
    // missing or bad colour still throws.
    if (const Value* theme = lookUp(map, keys::kTheme))
        if (const auto* themeMap = theme->getIf<ValueMap>())
            presentation.theme = DesktopBreakTheme::fromMap(*themeMap);
    return presentation;
}

ValueMap DesktopBreakPresentation::toMap() const {
    ValueMap map{
        {Value(keys::kEndsAtMilliseconds), Value(toEpochMilliseconds(endsAt))},
        {Value(keys::kPostponeMinutes), Value(postponeMinutes)},
        {Value(keys::kMaxConsecutiveSkips), Value(maxConsecutiveSkips)},
        {Value(keys::kConsecutiveSkipsOrPostpones), Value(consecutiveSkipsOrPostpones)},
        {Value(keys::kStrictMode), Value(strictMode)},
        {Value(keys::kSkipLimitReached), Value(skipLimitReached)},
    };
    if (theme)
        map.emplace(Value(keys::kTheme), Value(theme->toMap()));
    return map;
}

std::int64_t DesktopBreakPresentation::remainingSecondsAt(DateTime now) const {
    const Duration left = saturatingSub(endsAt, now);
    // Truncated to whole milliseconds, then rounded up to whole seconds.
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    if (ms <= 0)
        return 0;
    // Rounds up to whole seconds: 1500 ms gives 2, 1000 ms gives 1, and 1 ms gives 1.
    return ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
}

} // namespace lumivo
