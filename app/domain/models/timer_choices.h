#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumivo::timerChoices {

// The values the settings page offers for the timer settings kept as numbers. Nothing else
// is ever used: a stored value outside its list is taken as its nearest choice.
inline constexpr std::array<std::int64_t, 9> intervalMinutes{1, 5, 10, 15, 20, 25, 30, 45, 60};
inline constexpr std::array<std::int64_t, 7> breakDurationSeconds{10, 20, 30, 45, 60, 90, 120};
inline constexpr std::array<std::int64_t, 5> maxConsecutiveSkips{1, 2, 3, 4, 5};
inline constexpr std::array<std::int64_t, 5> postponeMinutes{1, 2, 5, 10, 15};

// The choice nearest to `value`; of two equally near, the larger. `choices` is ascending and
// not empty. Any value is taken, the ends of the 64-bit range too.
constexpr std::int64_t nearestChoice(std::span<const std::int64_t> choices, std::int64_t value) {
    if (value <= choices.front())
        return choices.front();
    if (value >= choices.back())
        return choices.back();
    // Between two choices: the differences are small.
    std::size_t upper = 1;
    while (choices[upper] < value)
        ++upper;
    const std::int64_t above = choices[upper];
    const std::int64_t below = choices[upper - 1];
    return value - below < above - value ? below : above;
}

} // namespace lumivo::timerChoices
