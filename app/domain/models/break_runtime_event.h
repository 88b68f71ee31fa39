#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <variant>

namespace lumivo {

// How long before a break its warning comes. The warning's text counts these seconds.
inline constexpr std::chrono::seconds breakWarningLead{10};

struct BreakWarningDue {
    int secondsBeforeBreak = static_cast<int>(breakWarningLead.count());
    bool operator==(const BreakWarningDue&) const = default;
};

struct BreakDue {
    bool operator==(const BreakDue&) const = default;
};

// The runtime's state may have changed: its flags, times, hold or counters.
struct BreakStateChanged {
    bool operator==(const BreakStateChanged&) const = default;
};

// The runtime's events: exactly these two kinds.
using BreakRuntimeEvent = std::variant<BreakWarningDue, BreakDue>;

// How a break on screen is resolved. The names are the text form used on channels.
enum class DesktopBreakAction { complete, postpone, skip };

constexpr std::string_view actionName(DesktopBreakAction action) {
    switch (action) {
    case DesktopBreakAction::complete:
        return "complete";
    case DesktopBreakAction::postpone:
        return "postpone";
    case DesktopBreakAction::skip:
        return "skip";
    }
    return {};
}

// Exact, case-sensitive match of a name.
constexpr std::optional<DesktopBreakAction> actionFromName(std::string_view name) {
    for (auto action :
         {DesktopBreakAction::complete, DesktopBreakAction::postpone, DesktopBreakAction::skip})
        if (actionName(action) == name)
            return action;
    return std::nullopt;
}

} // namespace lumivo
