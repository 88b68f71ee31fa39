// The tray's texts for states the real runtime passes through only briefly, if at all.

#include "application/desktop_tray_menu.h"

#include <gtest/gtest.h>

using namespace lumivo;
using namespace std::chrono;

namespace {

const DateTime now = DateTime(seconds(1'800'000'000));

// A running state with a runtime, an active timer, a break 3 minutes away, 5-minute postponements
// and a limit of 2. Each case copies it and changes only what it tests.
DesktopTrayState running() {
    DesktopTrayState state;
    state.hasRuntime = true;
    state.timerActive = true;
    state.nextBreakAt = now + minutes(3);
    state.now = now;
    state.postponeMinutes = 5;
    state.maxConsecutiveSkips = 2;
    return state;
}

TEST(DesktopTrayMenuTest, NextBreakLineAndTooltip) {
    struct Case {
        const char* name;
        DesktopTrayState state;
        const char* label;
        const char* tooltip;
    };
    DesktopTrayState scheduling = running();
    // Without a next time the label says the break is being scheduled and the tooltip shows an
    // ellipsis.
    scheduling.nextBreakAt.reset();
    DesktopTrayState dueWhileHeld = running();
    dueWhileHeld.paused = true;
    dueWhileHeld.breakDue = true;
    // Paused and due at once: the label reports the break as due, while the tooltip still reads
    // Paused.
    dueWhileHeld.nextBreakAt.reset();
    DesktopTrayState heldWithATime = running();
    heldWithATime.paused = true;
    DesktopTrayState unsaved = running();
    // A save problem adds a second tooltip line with its message but leaves the label alone.
    unsaved.saveProblem = "Cannot create a temporary file in /c: Read-only file system";
    const Case cases[] = {
        {"running", running(), "Next break in 3:00", "Lumivo Desktop \u00B7 3:00"},
        {"no time known yet", scheduling, "Next break is being scheduled",
         "Lumivo Desktop \u00B7 \u2026"},
        {"due while held", dueWhileHeld, "Break due now", "Lumivo Desktop \u00B7 Paused"},
        {"held with a time", heldWithATime, "Break timer paused", "Lumivo Desktop \u00B7 Paused"},
        {"no runtime", DesktopTrayState{}, "Break timer paused", "Lumivo Desktop \u00B7 Paused"},
        {"settings cannot be saved", unsaved, "Next break in 3:00",
         "Lumivo Desktop \u00B7 3:00\nSettings cannot be saved: Cannot create a temporary file in "
         "/c: Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktopTrayNextBreakLabel(c.state), c.label);
        EXPECT_EQ(desktopTrayToolTip("Lumivo Desktop", c.state), c.tooltip);
        // The menu is built from the same state, so its first item must carry the label the test
        // just checked.
        const std::vector<TrayMenuItem> menu = desktopTrayMenu(c.state);
        ASSERT_FALSE(menu.empty());
        EXPECT_EQ(menu.front().label, c.label);
        // Numbering is the tray's: the same state gives the same menu.
        for (const auto& item : menu)
            EXPECT_EQ(item.id, 0);
    }
}

} // namespace
