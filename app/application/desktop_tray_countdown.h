#pragma once

#include "core/time/clock.h"

#include <optional>
#include <string>

namespace lumivo {

// The time to the next break as the tray shows it: "" when the countdown is off, "Paused",
// "Now", "…" while no time is known, else minutes:seconds under an hour and hours:minutes
// from an hour on, rounded up to the second ("19:42", "1:00", "2:05").
std::string desktopTrayCountdownTitle(bool enabled, bool timerActive, bool paused, bool breakDue,
                                      std::optional<DateTime> nextBreakAt, DateTime now);

} // namespace lumivo
