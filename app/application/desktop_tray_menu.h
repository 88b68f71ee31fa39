#pragma once

#include "core/time/clock.h"
#include "platform/platform_components.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivo {

// The keys of the tray menu's items.
namespace trayMenuKeys {
inline constexpr const char* nextBreak = "next_break";
inline constexpr const char* showSettings = "show_settings";
inline constexpr const char* postponeNextBreak = "postpone_next_break";
inline constexpr const char* breakInProgress = "break_in_progress";
inline constexpr const char* quit = "quit";
} // namespace trayMenuKeys

// Everything the tray shows, read at one moment from the coordinator and the runtime.
struct DesktopTrayState {
    // The break window is on screen.
    bool breakShown = false;
    // The behaviour switch for the countdown in the tray.
    bool showCountdown = true;
    // The rest comes from the runtime; without one the timer counts as off.
    bool hasRuntime = false;
    bool timerActive = false;
    // Held while the user is away or the session is locked.
    bool paused = false;
    bool breakDue = false;
    bool postponed = false;
    // Asked only while the timer runs and no break is due.
    std::optional<DateTime> nextBreakAt;
    DateTime now;
    std::int64_t postponeMinutes = 0;
    bool strictMode = false;
    std::int64_t consecutiveSkipsOrPostpones = 0;
    std::int64_t maxConsecutiveSkips = 0;
    // Why the settings cannot be saved, while they cannot (the preference store's problem).
    std::optional<std::string> saveProblem;
};

// What the tray and the System section say while the settings cannot be saved:
// "Settings cannot be saved: <reason>".
std::string desktopSaveProblemText(std::string_view reason);

// The tooltip: the title, followed by " · " and the countdown when there is one
// ("Lumivo Desktop · 19:42"); while the settings cannot be saved, a second line says so
// ("Settings cannot be saved: <reason>").
std::string desktopTrayToolTip(std::string_view title, const DesktopTrayState& state);
// The same, written over `tooltip`: once its capacity holds the text, without allocating.
void writeDesktopTrayToolTip(std::string& tooltip, std::string_view title,
                             const DesktopTrayState& state);

// The first, disabled line of the menu: "Next break in 19:42", "Postponed break in 4:10",
// "Break due now", "Next break is being scheduled" or "Break timer paused".
std::string desktopTrayNextBreakLabel(const DesktopTrayState& state);

// The context menu, top to bottom: during a break only "Break in progress" and "Close
// application"; otherwise the next-break line (while the countdown is on), "Open Lumivo",
// the postpone item (with a runtime; disabled unless the timer runs freely and the runtime
// could allow it) and "Close application". The items carry no identifier yet (0): the tray
// numbers them when it hands a menu over.
std::vector<TrayMenuItem> desktopTrayMenu(const DesktopTrayState& state);

} // namespace lumivo
