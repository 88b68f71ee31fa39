// Displays as Qt reports the X server's screens, checked against the server's own answer.

#include "display_test_support.h"
#include "engine/platform/qt/qt_display_enumerator.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

struct Recorder : DisplayListener {
    void onDisplayEvent(DisplayEventKind kind, const lumivo::Display& display) override {
        events.emplace_back(kind, display);
    }
    std::vector<std::pair<DisplayEventKind, lumivo::Display>> events;
};

TEST(DisplayEnumeratorTest, PrimaryDisplayIsTheXScreenInLogicalPixels) {
    IsolatedEnvironment env;
    XClient x;
    QtDisplayEnumerator displays;
    const lumivo::Display primary = await(displays.primaryDisplay());
    const QRect root = x.geometry(x.root());
    EXPECT_EQ(primary.size, (Size{double(root.width()), double(root.height())}));
    ASSERT_TRUE(primary.visiblePosition.has_value());
    EXPECT_EQ(*primary.visiblePosition, (Point{0, 0}));
    EXPECT_EQ(primary.name, QGuiApplication::primaryScreen()->name().toStdString());
    EXPECT_FALSE(primary.id.empty());

    const auto all = await(displays.allDisplays());
    ASSERT_EQ(all.size(), std::size_t(QGuiApplication::screens().size()));
    EXPECT_NE(std::find(all.begin(), all.end(), primary), all.end());
}

TEST(DisplayEnumeratorTest, ScreenChangesReachTheListenersUntilRemoved) {
    IsolatedEnvironment env;
    QtDisplayEnumerator displays;
    Recorder recorder, removed;
    displays.addListener(&recorder);
    displays.addListener(&removed);
    displays.removeListener(&removed);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Xvfb cannot change its screens at run time; the screen's own change signal stands in.
    emit screen->geometryChanged(screen->geometry());
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].first, DisplayEventKind::changed);
    EXPECT_EQ(recorder.events[0].second, QtDisplayEnumerator::toDisplay(*screen));
    EXPECT_TRUE(removed.events.empty());
}

} // namespace
