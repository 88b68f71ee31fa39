/*
 * Pure functions that build the tray's texts and menu from one DesktopTrayState. The tooltip joins
 * the title, the countdown and any save problem; the next-break label and the menu items choose
 * their wording from the same flags, and both reuse desktopTrayCountdownTitle for the time.
 */
#include "application/desktop_tray_menu.h"

#include "application/desktop_tray_countdown.h"

namespace lumivo {

namespace {

TrayMenuItem item(std::string key, std::string label, bool disabled = false) {
    TrayMenuItem made;
    made.key = std::move(key);
    made.label = std::move(label);
    made.disabled = disabled;
    return made;
}

TrayMenuItem separator() {
    TrayMenuItem made;
    made.separator = true;
    // Separators also carry the disabled flag, like the other lines that cannot be chosen.
    made.disabled = true;
    return made;
}

} // namespace

std::string desktopSaveProblemText(std::string_view reason) {
    return "Settings cannot be saved: " + std::string(reason);
}

std::string desktopTrayToolTip(std::string_view title, const DesktopTrayState& state) {
    std::string tooltip;
    writeDesktopTrayToolTip(tooltip, title, state);
    return tooltip;
}

void writeDesktopTrayToolTip(std::string& tooltip, std::string_view title,
                             const DesktopTrayState& state) {
    // The countdown's few characters stay within the string's own buffer.
    const std::string countdown =
        desktopTrayCountdownTitle(state.showCountdown, state.timerActive, state.paused,
                                  state.breakDue, state.nextBreakAt, state.now);
    // assign overwrites rather than appends, so the same string can be rewritten every second.
    tooltip.assign(title);
    if (!countdown.empty()) {
        tooltip += " \u00B7 ";
        tooltip += countdown;
    }
    if (state.saveProblem) {
        tooltip += '\n';
        tooltip += desktopSaveProblemText(*state.saveProblem);
    }
}

std::string desktopTrayNextBreakLabel(const DesktopTrayState& state) {
    if (state.timerActive) {
        if (state.breakDue)
            return "Break due now";
        if (!state.nextBreakAt)
            return "Next break is being scheduled";
        // A paused timer falls through to the paused label, and so does a stopped one.
        if (!state.paused) {
            const std::string countdown =
                desktopTrayCountdownTitle(true, true, false, false, state.nextBreakAt, state.now);
            return (state.postponed ? "Postponed break" : "Next break") + std::string(" in ") +
                   countdown;
        }
    }
    return "Break timer paused";
}

std::vector<TrayMenuItem> desktopTrayMenu(const DesktopTrayState& state) {
    std::vector<TrayMenuItem> items;
    // During a break the menu offers neither settings nor postponing.
    if (state.breakShown) {
        items.push_back(item(trayMenuKeys::breakInProgress, "Break in progress", true));
        items.push_back(separator());
        items.push_back(item(trayMenuKeys::quit, "Close application"));
        return items;
    }
    if (state.showCountdown) {
        items.push_back(item(trayMenuKeys::nextBreak, desktopTrayNextBreakLabel(state), true));
        items.push_back(separator());
    }
    items.push_back(item(trayMenuKeys::showSettings, "Open Lumivo"));
    if (state.hasRuntime) {
        // Example: with 2 skips or postpones in a row and a maximum of 3 the item is enabled; at 3
        // it is disabled, as it is in strict mode or while paused.
        const bool allowed = state.timerActive && !state.paused && !state.strictMode &&
                             state.consecutiveSkipsOrPostpones < state.maxConsecutiveSkips;
        items.push_back(item(
            trayMenuKeys::postponeNextBreak,
            "Postpone next break by " + std::to_string(state.postponeMinutes) + " min", !allowed));
    }
    items.push_back(separator());
    items.push_back(item(trayMenuKeys::quit, "Close application"));
    return items;
}

} // namespace lumivo
