/*
 * Tests how DesktopCoordinatorBridge mirrors a coordinator, using the bridge, coordinator, clock
 * and runtime that CoordinatorFixture supplies. Each test sets the coordinator's surface,
 * breakPresentation or breakContentRect and then checks the bridge's matching properties and how
 * many change signals fired. The bridge holds a DesktopBreakScreenState only while the surface is
 * the break reminder and a presentation is set. A screen it drops is hidden and stops ticking at
 * once, but it is deleted only after flushDeletes runs the pending deletions. Skip and quit go
 * from the bridge to the coordinator and complete once the clock runs its pending tasks.
 */
#include "coordinator_fixture.h"

#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::seconds;
using Surface = DesktopCoordinatorBridge::Surface;

namespace {

// gtest builds a new fixture for each TEST_F, so every test starts from the settings surface with
// nothing published.
class BridgeTest : public ::testing::Test, public CoordinatorFixture {};

TEST_F(BridgeTest, MirrorsTheCoordinatorsValuesAndNotifies) {
    // The spies count only from this point on, so any signals sent while the fixture was built are
    // not included.
    QSignalSpy surface(&bridge, &DesktopCoordinatorBridge::surfaceChanged);
    QSignalSpy presentationSpy(&bridge, &DesktopCoordinatorBridge::breakPresentationChanged);
    QSignalSpy rect(&bridge, &DesktopCoordinatorBridge::breakContentRectChanged);
    EXPECT_EQ(bridge.surface(), Surface::Settings);
    EXPECT_FALSE(bridge.isBreakSurface());
    EXPECT_FALSE(bridge.hasBreakPresentation());
    EXPECT_FALSE(bridge.hasBreakContentRect());

    coordinator.surface.set(DesktopSurface::breakReminder);
    EXPECT_EQ(bridge.surface(), Surface::BreakReminder);
    EXPECT_TRUE(bridge.isBreakSurface());
    coordinator.breakPresentation.set(presentation(seconds(30)));
    EXPECT_TRUE(bridge.hasBreakPresentation());
    coordinator.breakContentRect.set(Rect::fromLTWH(1920, 0, 1280, 1024));
    EXPECT_TRUE(bridge.hasBreakContentRect());
    // Rect::fromLTWH(left, top, width, height) arrives as QRectF(x, y, width, height) with the
    // same four numbers.
    EXPECT_EQ(bridge.breakContentRect(), QRectF(1920, 0, 1280, 1024));

    // Each of the three values changed once above, so each signal fired exactly once.
    EXPECT_EQ(surface.count(), 1);
    EXPECT_EQ(presentationSpy.count(), 1);
    EXPECT_EQ(rect.count(), 1);
    // Clearing the rect is a change too: it sends a second signal, and the getter falls back to an
    // empty QRectF.
    coordinator.breakContentRect.set(std::nullopt);
    EXPECT_FALSE(bridge.hasBreakContentRect());
    EXPECT_EQ(bridge.breakContentRect(), QRectF());
    EXPECT_EQ(rect.count(), 2);
}

TEST_F(BridgeTest, BreakScreenExistsWhileTheBreakSurfaceHasAPresentation) {
    QSignalSpy screens(&bridge, &DesktopCoordinatorBridge::breakScreenChanged);
    coordinator.breakPresentation.set(presentation(seconds(30)));
    // A presentation alone is not enough. The surface must also be the break reminder.
    EXPECT_EQ(bridge.breakScreen(), nullptr) << "the settings surface shows no break";
    coordinator.surface.set(DesktopSurface::breakReminder);
    // Both conditions now hold. The clock has not moved, so the new screen shows all 30 seconds.
    ASSERT_NE(bridge.breakScreen(), nullptr);
    EXPECT_EQ(bridge.breakScreen()->remainingSeconds(), 30);
    EXPECT_EQ(screens.count(), 1);

    // The QPointer becomes null when the QObject is destroyed, which lets the test see the
    // deferred deletion.
    QPointer<DesktopBreakScreenState> screen = bridge.breakScreen();
    coordinator.breakPresentation.set(std::nullopt);
    EXPECT_EQ(bridge.breakScreen(), nullptr) << "an empty break surface";
    EXPECT_EQ(screens.count(), 2);
    // The dropped screen survives until pending deletions run, so views that still hold it can let
    // go.
    ASSERT_TRUE(screen) << "deleted only once the views let go";
    EXPECT_FALSE(screen->isShown());
    EXPECT_FALSE(screen->isTicking());
    flushDeletes();
    EXPECT_FALSE(screen);
}

TEST_F(BridgeTest, RepublishedPresentationKeepsTheScreenAndItsEndTime) {
    showBreak(seconds(30));
    DesktopBreakScreenState* screen = bridge.breakScreen();
    ASSERT_NE(screen, nullptr);
    const DateTime endsAt = screen->endsAt();
    // Three seconds later the bridge receives a 60-second presentation. The screen keeps its first
    // end time, so 30 − 3 = 27 seconds remain instead of a fresh 60.
    clock.advance(seconds(3));
    coordinator.breakPresentation.set(presentation(seconds(60)));
    EXPECT_EQ(bridge.breakScreen(), screen);
    EXPECT_EQ(screen->endsAt(), endsAt);
    EXPECT_EQ(screen->remainingSeconds(), 27);
}

TEST_F(BridgeTest, LeavingTheBreakSurfaceDismissesTheScreenAndANewBreakGetsANewOne) {
    showBreak(seconds(30));
    QPointer<DesktopBreakScreenState> first = bridge.breakScreen();
    coordinator.surface.set(DesktopSurface::settings);
    EXPECT_EQ(bridge.breakScreen(), nullptr);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isShown());
    // The presentation is cleared so the next showBreak starts a new break rather than
    // republishing the old one.
    coordinator.breakPresentation.set(std::nullopt);
    flushDeletes();
    EXPECT_FALSE(first);

    // This is a new screen that counts from its own 10 seconds.
    showBreak(seconds(10));
    ASSERT_NE(bridge.breakScreen(), nullptr);
    EXPECT_EQ(bridge.breakScreen()->remainingSeconds(), 10);
}

TEST_F(BridgeTest, BreakScreenReadsTheRuntimeTheRootWasGiven) {
    BreakTimerSettings settings = runtime.settings();
    settings.postponeMinutes = 12;
    // run drives the settings update to completion on the fixture's clock before the break is
    // shown.
    run(runtime.updateSettings(settings), clock);
    showBreak();
    ASSERT_NE(bridge.breakScreen(), nullptr);
    EXPECT_EQ(bridge.breakScreen()->postponeLabel().toStdString(), "Postpone 12 min");
}

TEST_F(BridgeTest, ScreensResolutionGoesToTheCoordinator) {
    // The coordinator is not initialised, so it has no runtime and refuses: the buttons come
    // back, as with any refusal.
    showBreak();
    DesktopBreakScreenState* screen = bridge.breakScreen();
    ASSERT_NE(screen, nullptr);
    // Skip is sent to the coordinator. The refusal arrives only after the clock runs its pending
    // tasks.
    screen->skip();
    clock.runPending();
    EXPECT_FALSE(screen->isResolving());
    EXPECT_TRUE(screen->actionsEnabled());
    // The refusal is an ordinary outcome, so nothing reaches the collected unhandled failures.
    EXPECT_TRUE(unhandled.empty());
}

TEST_F(BridgeTest, QuitEndsTheApplicationThroughTheCoordinator) {
    bridge.quit();
    // The quit completes on the clock, which records a single exit code of 0.
    clock.runPending();
    EXPECT_EQ(exitCodes, (std::vector<int>{0}));
}

} // namespace
