// Displays as Qt reports the X server's screens, checked against the server's own answer;
// monitors made, changed and removed on the server with xrandr (RandR 1.5 monitors, which
// Xvfb keeps) come and go as displays.

#include "display_test_support.h"
#include "engine/platform/qt/qt_display_enumerator.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <sstream>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

std::string describe(const lumivo::Display& display) {
    std::ostringstream out;
    out << display.name << " (id " << display.id << ") " << display.size.width << "x"
        << display.size.height;
    if (display.visiblePosition)
        out << "+" << display.visiblePosition->x << "+" << display.visiblePosition->y;
    return out.str();
}

std::string describe(DisplayEventKind kind, const lumivo::Display& display) {
    const char* names[] = {"added", "removed", "changed"};
    return std::string(names[int(kind)]) + " " + describe(display);
}

int xrandr(const QStringList& arguments) {
    return runTool(QStringLiteral("xrandr"), arguments).exitCode;
}

struct Recorder : DisplayListener {
    void onDisplayEvent(DisplayEventKind kind, const lumivo::Display& display) override {
        events.push_back(describe(kind, display));
    }
    std::vector<std::string> events;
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

TEST(DisplayEnumeratorTest, MonitorsComingAndGoingOnTheServerReachTheListenersUntilRemoved) {
    IsolatedEnvironment env;
    QtDisplayEnumerator displays;
    Recorder recorder, removed;
    displays.addListener(&recorder);
    displays.addListener(&removed);
    displays.removeListener(&removed);
    const lumivo::Display first = await(displays.primaryDisplay());
    const std::string screen = describe(first);
    ASSERT_EQ(await(displays.allDisplays()).size(), 1u) << screen;
    // The server's one output, whose automatic monitor is the one screen.
    const std::string output = first.name;
    const QString outputName = QString::fromStdString(output);

    // A monitor of no output beside the screen's; the output's own monitor replaced by a
    // primary one of another name and size, which Qt makes a new screen (added, made primary,
    // the old one removed); the first monitor removed; the output's own monitor back. (This
    // server refuses to change a monitor in place: one of the same name cannot be set again.)
    struct Step {
        QStringList xrandr;
        std::vector<std::string> events;
        std::vector<std::string> all;
    };
    const std::string side = "SIDE (id SIDE) 640x480+1280+600";
    const std::string main = "MAIN (id MAIN) 1280x1080+0+0";
    const std::vector<Step> steps = {
        {{"--setmonitor", "SIDE", "640/170x480/127+1280+600", "none"},
         {"added " + side},
         {screen, side}},
        {{"--setmonitor", "*MAIN", "1280/339x1080/286+0+0", outputName},
         {"added " + main, "changed " + main, "removed " + screen},
         {main, side}},
        {{"--delmonitor", "SIDE"}, {"removed " + side}, {main}},
        {{"--delmonitor", "MAIN"},
         {"added " + screen, "changed " + screen, "removed " + main},
         {screen}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("xrandr " + step.xrandr.join(' ').toStdString());
        recorder.events.clear();
        ASSERT_EQ(xrandr(step.xrandr), 0);
        waitUntil([&] { return recorder.events.size() >= step.events.size(); });
        spin(std::chrono::milliseconds(200)); // and nothing more
        EXPECT_EQ(recorder.events, step.events);
        std::vector<std::string> all;
        for (const auto& display : await(displays.allDisplays()))
            all.push_back(describe(display));
        EXPECT_EQ(all, step.all);
        EXPECT_EQ(describe(await(displays.primaryDisplay())), step.all.front());
    }
    EXPECT_TRUE(removed.events.empty());
}

} // namespace
