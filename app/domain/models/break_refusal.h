#pragma once

#include <string_view>

namespace lumivo {

// Why a decision about a break (skip, postpone, a break now) was refused. The decision then
// changes nothing.
enum class BreakRefusal {
    // Strict mode: breaks cannot be skipped or postponed.
    strictMode,
    // The limit of consecutive skips or postponements is reached.
    consecutiveLimit,
    // The timer is off (paused or stopped): there is no coming break to postpone.
    timerOff,
    // The countdown is held while the user is away or the session is locked.
    held,
    // The decision needs a break on screen and there is none.
    noBreak,
    // A break is on screen (or being set up) already.
    breakInProgress,
    // Another decision about the break on screen is being carried out.
    busy,
};

// The user's text for a refusal.
constexpr std::string_view refusalMessage(BreakRefusal refusal) {
    switch (refusal) {
    case BreakRefusal::strictMode:
        return "Strict mode is on: breaks cannot be skipped or postponed.";
    case BreakRefusal::consecutiveLimit:
        return "The limit of consecutive skips and postponements is reached.";
    case BreakRefusal::timerOff:
        return "The break timer is paused.";
    case BreakRefusal::held:
        return "The break timer is held while you are away or the session is locked.";
    case BreakRefusal::noBreak:
        return "No break is in progress.";
    case BreakRefusal::breakInProgress:
        return "A break is in progress.";
    case BreakRefusal::busy:
        return "The break is being ended already.";
    }
    return {};
}

} // namespace lumivo
