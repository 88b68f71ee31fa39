#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace lumivo {

// The user's presence: whether the session is unlocked and awake, and the time since the
// last keyboard or mouse input in whole seconds.
struct DesktopActivityState {
    bool sessionActive = true;
    std::chrono::seconds idleTime{0};

    bool operator==(const DesktopActivityState&) const = default;
};

} // namespace lumivo

template <> struct std::hash<lumivo::DesktopActivityState> {
    std::size_t operator()(const lumivo::DesktopActivityState& s) const noexcept {
        const std::size_t idle = std::hash<long long>{}(s.idleTime.count());
        return idle ^ (std::hash<bool>{}(s.sessionActive) + 0x9e3779b97f4a7c15ULL + (idle << 6) +
                       (idle >> 2));
    }
};
