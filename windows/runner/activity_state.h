#pragma once

#include <cstdint>
#include <optional>

namespace lumivo::windows {

struct ActivityState {
    std::int64_t idleSeconds = 0;
    bool sessionActive = true;
};

// Idle seconds from the last input and the tick count, and the session's lock state. Nothing
// when the system did not give the last input time (the session is then not queried).
std::optional<ActivityState> currentActivityState();

// False only when the system reports this logon session as locked; true when it reports it
// unlocked or cannot say.
bool sessionActive();

} // namespace lumivo::windows
