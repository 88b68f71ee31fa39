/*
 * Tests DesktopRootState, the model behind the settings sidebar. It has four destinations with
 * labels, keys and page titles, a selection clamped to 0..3, and wheel scrolling that moves one
 * destination per event whatever the delta's size. A sidebar toggle flips both the expanded state
 * and its tool tip. QSignalSpy checks that each actual change sends exactly one notification and
 * that a no-op sends none.
 */
#include "presentation/screens/desktop_root_state.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace lumivo;

namespace {

TEST(DesktopRootStateTest, OpensOnTimerWithTheSidebarExpanded) {
    DesktopRootState state;
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_EQ(state.section(), DesktopSettingsSection::timer);
    EXPECT_TRUE(state.isSidebarExpanded());
    EXPECT_EQ(state.toggleToolTip().toStdString(), "Collapse sidebar");
    EXPECT_EQ(state.destinationCount(), 4);
}

TEST(DesktopRootStateTest, DestinationsHaveTheirLabelsKeysAndPageTitles) {
    struct Case {
        int index;
        const char* label;
        const char* key;
        const char* pageTitle;
    };
    // A destination's label and its page title can differ: Routine opens a page titled Timing.
    const Case cases[] = {
        {0, "Timer", "desktop-sidebar-destination-timer", "Timer"},
        {1, "Routine", "desktop-sidebar-destination-routine", "Timing"},
        {2, "Behavior", "desktop-sidebar-destination-behavior", "Behavior"},
        {3, "System", "desktop-sidebar-destination-system", "System"},
    };
    DesktopRootState state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(state.label(c.index).toStdString(), c.label);
        EXPECT_EQ(state.key(c.index).toStdString(), c.key);
        // The page title follows the selection, so the destination is selected before its title is
        // read.
        state.select(c.index);
        EXPECT_EQ(state.pageTitle().toStdString(), c.pageTitle);
        EXPECT_EQ(state.selectedSection(), state.sectionAt(c.index));
    }
    // The `all` section is not one of the four destinations, but it still has a page title and a
    // name.
    EXPECT_EQ(sectionPageTitle(DesktopSettingsSection::all).toStdString(), "Lumivo");
    EXPECT_EQ(sectionName(DesktopSettingsSection::all).toStdString(), "all");
}

TEST(DesktopRootStateTest, WheelMovesOneDestinationPerNotchWithinTheList) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int from;
        double delta;
        int expected;
    };
    // Only the sign of the delta counts. 2400 and 0.5 each move one step; 0, -0.0 and NaN move
    // none; moving past either end stays put.
    const Case cases[] = {
        {"down from Timer", 0, 120, 1},
        {"a big notch still moves one", 0, 2400, 1},
        {"a tiny touchpad step moves one", 1, 0.5, 2},
        {"up from Behavior", 2, -120, 1},
        {"down from System stays", 3, 120, 3},
        {"up from Timer stays", 0, -120, 0},
        {"horizontal only (vertical 0)", 2, 0, 2},
        {"negative zero", 2, -0.0, 2},
        {"not a number", 2, nan, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The static wheelTarget and the instance's scrollBy must agree for every case.
        EXPECT_EQ(DesktopRootState::wheelTarget(c.from, c.delta), c.expected);
        DesktopRootState state;
        state.select(c.from);
        QSignalSpy changes(&state, &DesktopRootState::selectedIndexChanged);
        state.scrollBy(c.delta);
        EXPECT_EQ(state.selectedIndex(), c.expected);
        // When the target equals the start, for example scrolling down from 3, no signal is sent.
        EXPECT_EQ(changes.count(), c.expected == c.from ? 0 : 1) << "one update per change";
    }
}

TEST(DesktopRootStateTest, ToggleInvertsTheSidebarAndItsToolTip) {
    DesktopRootState state;
    QSignalSpy changes(&state, &DesktopRootState::sidebarExpandedChanged);
    state.toggleSidebar();
    EXPECT_FALSE(state.isSidebarExpanded());
    EXPECT_EQ(state.toggleToolTip().toStdString(), "Expand sidebar");
    state.toggleSidebar();
    EXPECT_TRUE(state.isSidebarExpanded());
    EXPECT_EQ(state.toggleToolTip().toStdString(), "Collapse sidebar");
    EXPECT_EQ(changes.count(), 2);
}

TEST(DesktopRootStateTest, SelectionOutsideTheListIsClampedWhereItIsUsed) {
    DesktopRootState state;
    // 9 clamps to 3 and -4 clamps to 0. The following scroll starts from the clamped 0 and lands
    // on 1.
    state.select(9);
    EXPECT_EQ(state.selectedIndex(), 3);
    EXPECT_EQ(state.pageTitle().toStdString(), "System");
    state.select(-4);
    EXPECT_EQ(state.selectedIndex(), 0);
    state.scrollBy(1);
    EXPECT_EQ(state.selectedIndex(), 1);
}

TEST(DesktopRootStateTest, SelectingTheSameDestinationIsNoChange) {
    DesktopRootState state;
    QSignalSpy changes(&state, &DesktopRootState::selectedIndexChanged);
    // Selecting the current index is not a change, and neither is selecting 2 a second time.
    state.select(0);
    EXPECT_EQ(changes.count(), 0);
    state.select(2);
    state.select(2);
    EXPECT_EQ(changes.count(), 1);
}

} // namespace
