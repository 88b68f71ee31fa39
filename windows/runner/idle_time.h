#pragma once

#include <cstdint>

namespace lumivo::windows {

// Whole seconds between the last input and now, both as the system's 32-bit millisecond
// tick count. The difference is taken modulo 2^32, so a count that wrapped since the input
// still gives the true idle time (below about 49.7 days); the division drops the remainder.
constexpr std::int64_t idleSecondsBetween(std::uint32_t lastInputTick, std::uint32_t nowTick) {
    const std::uint32_t elapsed = nowTick - lastInputTick;
    return static_cast<std::int64_t>(elapsed / 1000U);
}

} // namespace lumivo::windows
