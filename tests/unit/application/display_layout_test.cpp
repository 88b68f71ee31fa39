/*
 * Tests the two steps that turn displays into the bounds of a window spanning the desktop.
 * desktopDisplayFrames maps each Display to a frame from its position and size, and flags the one
 * that matches the primary. DesktopDisplayLayout::fromFrames unites those frames into windowBounds
 * and gives the primary's rect relative to the union's top-left corner. The table cases pin down
 * how the primary is chosen, what happens with empty or zero-sized input, and how missing
 * positions are treated. The last test chains both steps.
 */
#include "application/desktop_display_frames.h"
#include "domain/models/display_layout.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace lumivo {
// Readable failures.
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    // These printers let gtest show a failing Rect or frame as coordinates instead of raw bytes.
    return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}
inline std::ostream& operator<<(std::ostream& out, const DesktopDisplayFrame& f) {
    return out << f.bounds << (f.isPrimary ? " primary" : "");
}
} // namespace lumivo

using namespace lumivo;

namespace {

DesktopDisplayFrame frame(double left, double top, double right, double bottom,
                          bool isPrimary = false) {
    return {Rect{left, top, right, bottom}, isPrimary};
}

Display display(std::string id, std::string name, Size size, std::optional<Point> position) {
    return Display{std::move(id), std::move(name), size, position};
}

// ---- DesktopDisplayLayout::fromFrames ----

TEST(DisplayLayoutTest, UnitesTheFramesAndPlacesTheContentOnThePrimary) {
    // windowBounds is the union of all frames. primaryBounds is the primary frame shifted so the
    // union's top-left is (0, 0). For "a display to the left", the union is (-1280, 0)-(1920,
    // 1080), so the primary moves right by 1280 to (1280, 0)-(3200, 1080).
    struct Case {
        const char* name;
        std::vector<DesktopDisplayFrame> frames;
        Rect windowBounds;
        Rect primaryBounds;
    };
    // Which frame is primary: with no flag set, the first frame is used; with several flags set,
    // the last flagged frame is used. In "a taller display", the union top is -200, so the primary
    // shifts down by 200 to (0, 200)-(1920, 1280).
    const Case cases[] = {
        {"one display", {frame(0, 0, 1920, 1080, true)}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"one display away from the origin",
         {frame(100, 50, 1380, 850, true)},
         {100, 50, 1380, 850},
         {0, 0, 1280, 800}},
        {"a display to the left of the primary",
         {frame(0, 0, 1920, 1080, true), frame(-1280, 0, 0, 1024)},
         {-1280, 0, 1920, 1080},
         {1280, 0, 3200, 1080}},
        {"a display above and to the left",
         {frame(-800, -600, 0, 0), frame(0, 0, 1920, 1080, true)},
         {-800, -600, 1920, 1080},
         {800, 600, 2720, 1680}},
        {"a taller display on the right",
         {frame(0, 0, 1920, 1080, true), frame(1920, -200, 3360, 2360)},
         {0, -200, 3360, 2360},
         {0, 200, 1920, 1280}},
        {"no frame flagged: the first",
         {frame(1920, 0, 3840, 1080), frame(0, 0, 1920, 1080)},
         {0, 0, 3840, 1080},
         {1920, 0, 3840, 1080}},
        {"two flagged: the later one",
         {frame(0, 0, 1920, 1080, true), frame(1920, 0, 3840, 1080, true),
          frame(3840, 0, 5120, 1024)},
         {0, 0, 5120, 1080},
         {1920, 0, 3840, 1080}},
        {"a frame inside another changes nothing",
         {frame(0, 0, 2560, 1440, true), frame(100, 100, 1380, 900)},
         {0, 0, 2560, 1440},
         {0, 0, 2560, 1440}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopDisplayLayout layout = DesktopDisplayLayout::fromFrames(c.frames);
        EXPECT_EQ(layout.windowBounds, c.windowBounds);
        EXPECT_EQ(layout.primaryBounds, c.primaryBounds);
    }
}

TEST(DisplayLayoutTest, AnEmptyListIsAnArgumentError) {
    try {
        // fromFrames rejects an empty list by throwing, rather than returning an empty layout.
        DesktopDisplayLayout::fromFrames({});
        FAIL() << "expected an argument error";
    } catch (const DisplayLayoutArgumentError& e) {
        // what() joins the fixed prefix, the argument name in parentheses and the message.
        EXPECT_EQ(e.name(), "frames");
        EXPECT_EQ(e.message(), "must not be empty");
        EXPECT_STREQ(e.what(), "Invalid argument (frames): must not be empty");
    }
    // A programming error, not a failure of the desktop.
    EXPECT_THROW(DesktopDisplayLayout::fromFrames({}), std::invalid_argument);
}

// ---- frames from the display enumerator ----

TEST(DisplayFramesTest, OneFramePerDisplayWithTheMatchingPrimary) {
    const Display left = display("2", "Left", {1280, 1024}, Point{-1280, 0});
    const Display main = display("1", "Main", {1920, 1080}, Point{0, 0});
    // How the primary is matched: when both it and a display have identifiers, only the
    // identifiers are compared. When either identifier is empty, name, size and position must all
    // be equal. With no match, the first display is flagged; with several matches, only the first
    // is flagged.
    struct Case {
        const char* name;
        Display primary;
        std::vector<Display> displays;
        std::vector<DesktopDisplayFrame> frames;
    };
    // A frame is the position plus the size, and a display with no position is placed at the
    // origin. An empty display list yields the primary alone, for example (-100, 20) plus
    // 2560x1440 gives (-100, 20)-(2460, 1460). If the primary has zero width or height, the result
    // is empty.
    const Case cases[] = {
        {"matched by identifier",
         main,
         {left, main},
         {frame(-1280, 0, 0, 1024), frame(0, 0, 1920, 1080, true)}},
        {"identifiers decide even when everything else differs",
         display("1", "Renamed", {800, 600}, Point{5, 5}),
         {left, main},
         {frame(-1280, 0, 0, 1024), frame(0, 0, 1920, 1080, true)}},
        {"both identified, different identifiers: no match, the first",
         display("9", "Main", {1920, 1080}, Point{0, 0}),
         {left, main},
         {frame(-1280, 0, 0, 1024, true), frame(0, 0, 1920, 1080)}},
        {"primary without identifier: name, size and position",
         display("", "Main", {1920, 1080}, Point{0, 0}),
         {left, main},
         {frame(-1280, 0, 0, 1024), frame(0, 0, 1920, 1080, true)}},
        {"display without identifier: name, size and position",
         main,
         {display("", "Left", {1280, 1024}, Point{-1280, 0}),
          display("", "Main", {1920, 1080}, Point{0, 0})},
         {frame(-1280, 0, 0, 1024), frame(0, 0, 1920, 1080, true)}},
        {"no identifiers, the size differs: no match, the first",
         display("", "Main", {1920, 1200}, Point{0, 0}),
         {left, display("", "Main", {1920, 1080}, Point{0, 0})},
         {frame(-1280, 0, 0, 1024, true), frame(0, 0, 1920, 1080)}},
        {"no identifiers, the position differs: no match, the first",
         display("", "Main", {1920, 1080}, Point{10, 0}),
         {left, display("", "Main", {1920, 1080}, Point{0, 0})},
         {frame(-1280, 0, 0, 1024, true), frame(0, 0, 1920, 1080)}},
        {"two identical displays: the first that matches",
         display("", "Twin", {1920, 1080}, std::nullopt),
         {display("", "Twin", {1920, 1080}, std::nullopt),
          display("", "Twin", {1920, 1080}, std::nullopt)},
         {frame(0, 0, 1920, 1080, true), frame(0, 0, 1920, 1080)}},
        {"no visible position: at the origin",
         main,
         {display("3", "Floating", {1024, 768}, std::nullopt), main},
         {frame(0, 0, 1024, 768), frame(0, 0, 1920, 1080, true)}},
        {"the enumerator reports none: the primary alone",
         display("1", "Main", {2560, 1440}, Point{-100, 20}),
         {},
         {frame(-100, 20, 2460, 1460, true)}},
        {"the enumerator reports none, primary without position",
         display("", "", {1366, 768}, std::nullopt),
         {},
         {frame(0, 0, 1366, 768, true)}},
        {"none reported and the primary has no area: nothing to lay out",
         display("", "", {0, 0}, std::nullopt),
         {},
         {}},
        {"none reported and the primary has no height: nothing to lay out",
         display("1", "Main", {1920, 0}, Point{0, 0}),
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktopDisplayFrames(c.primary, c.displays), c.frames);
    }
}

// The primary is listed first here, yet the layout matches the left-to-right case above. The union
// is 3200 wide, and the primary is offset by the left display's 1280.
TEST(DisplayFramesTest, FramesOfTwoDisplaysGiveTheExpectedBreakWindow) {
    const Display main = display("1", "Main", {1920, 1080}, Point{0, 0});
    const Display left = display("2", "Left", {1280, 1024}, Point{-1280, 0});
    const DesktopDisplayLayout layout =
        DesktopDisplayLayout::fromFrames(desktopDisplayFrames(main, {main, left}));
    EXPECT_EQ(layout.windowBounds, (Rect{-1280, 0, 1920, 1080}));
    EXPECT_EQ(layout.windowBounds.width(), 3200);
    EXPECT_EQ(layout.primaryBounds, (Rect{1280, 0, 3200, 1080}));
}

} // namespace
