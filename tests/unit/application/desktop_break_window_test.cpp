// The break on the desktop: the break transition, the break effects and sounds, resolving a
// break, the take-down transition and the display-change handler, over fake platform
// components, the real runtime and a real preference file, on virtual time.

#include "coordinator_harness.h"
#include "data/services/windows_desktop_system_service.h"
#include "domain/models/preference_keys.h"
#include "platform/user_files.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>

using namespace lumivo;
using namespace lumivo::testing;
using channels::MethodResult;
using channels::Value;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Log = std::vector<std::string>;
namespace names = channels::names;

namespace {

// Joins the parts in the order given, so an expected log can be written as a run of the named
// groups below.
Log concat(std::initializer_list<Log> parts) {
    Log out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Keeps the first n entries, with n clamped to the log's size so that a count past the end yields
// the whole log. A failing fake call is still logged, as the failure cases show. So
// firstOf(groupA, 8) cuts the nine-entry groupA just after "displays.allDisplays": the failing
// call stays and only "window.setBounds" is lost.
Log firstOf(const Log& log, std::size_t n) {
    return Log(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(n, log.size())));
}

// rfind with a start position of 0 can only match at the front, so this keeps the lines that begin
// with the prefix, such as every "audio." call, in their original order.
Log withPrefix(const Log& log, const std::string& prefix) {
    Log out;
    for (const auto& line : log)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// Prints left, top, right, bottom in the same comma form the fake window logs for setBounds, so a
// published content rect reads like a bounds entry in the log.
std::string rectText(const Rect& r) {
    std::ostringstream out;
    out << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom;
    return out.str();
}

// The per-second tooltip is off so that the log holds only what a test causes.
std::string quietStore(const std::string& more = "") {
    // With no extra text this yields {"desktop_show_tray_countdown": false}. With more set to
    // "strict_mode": true it yields {"desktop_show_tray_countdown": false, "strict_mode": true}.
    // The extra text must therefore be JSON members without their own braces.
    return std::string(R"({"desktop_show_tray_countdown": false)") +
           (more.empty() ? "" : ", " + more) + "}";
}

// The five window flags set first in every break transition; together with beginEffects and layOut
// they make up groupA.
const Log prepareWindow = {
    "window.setSkipTaskbar(true)",  "window.setAlwaysOnTop(true)", "window.setClosable(false)",
    "window.setMinimizable(false)", "window.setResizable(false)",
};
// The system service's break effects, started right after the window flags and before any display
// is queried.
const Log beginEffects = {"system.beginBreak"};
// The layout for the default fake displays: one query of each kind, then the bounds of a single
// 1920 by 1080 screen at the origin.
const Log layOut = {"displays.primaryDisplay", "displays.allDisplays",
                    "window.setBounds(0, 0, 1920, 1080)"};
// The four groups the break transition runs in order. The failure cases show that an ordinary
// platform error drops only the rest of its own group. groupA has nine entries, so firstOf(groupA,
// n) cuts inside it while B, C and D still follow.
const Log groupA = concat({prepareWindow, beginEffects, layOut});
const Log groupB = {"window.setFullScreen(true)"};
const Log groupC = {"tray.setToolTip(Lumivo Desktop)", "tray.setContextMenu"};
const Log groupD = {"window.show", "window.focus"};
// The whole platform log of one undisturbed break transition, without any state lines.
const Log breakSteps = concat({groupA, groupB, groupC, groupD});

// Undoes prepareWindow and the full screen during take-down. A failing step here drops the later
// restore steps, but hideToTray is still tried, as the take-down failure cases show.
const Log restoreWindow = {
    "window.setFullScreen(false)", "window.setAlwaysOnTop(false)",
    "window.setClosable(true)",    "window.setMinimizable(true)",
    "window.setResizable(true)",   "window.setTitleBarStyle(normal, true)",
};
const Log hideToTray = {"window.hide", "window.setSkipTaskbar(true)"};
// Starts with "audio.create" because under the defaults the end sound is the first sound played,
// so the player is made here.
const Log endBreakSound = {"audio.create", "audio.setReleaseMode", "audio.stop",
                           "audio.playAsset(audio/break_end.wav)"};
const Log trayRefresh = {"tray.setToolTip(Lumivo Desktop)", "tray.setContextMenu"};
// The complete take-down log when nothing fails: first the window, then the system's effects, the
// end sound and last the tray.
const Log takeDownSteps =
    concat({restoreWindow, hideToTray, {"system.endBreak"}, endBreakSound, trayRefresh});

// Writes every change of the coordinator's observable state into the shared log, so that
// its order against the platform calls can be checked.
class StateRecorder {
public:
    // Each listener pushes into the harness's platform log, which it captures by reference, so the
    // harness must outlive the recorder. The tests create it after taking their log mark, so its
    // state lines fall into the slice they compare.
    explicit StateRecorder(CoordinatorHarness& h) {
        PlatformLog& log = h.platform.log;
        _surface = h.coordinator->surface.listen([&log](DesktopSurface s) {
            log.push_back(std::string("state.surface(") +
                          (s == DesktopSurface::breakReminder ? "breakReminder" : "settings") +
                          ")");
        });
        _rect = h.coordinator->breakContentRect.listen([&log](const std::optional<Rect>& r) {
            log.push_back("state.contentRect(" + (r ? rectText(*r) : std::string("none")) + ")");
        });
        _presentation = h.coordinator->breakPresentation.listen(
            [&log](const std::optional<DesktopBreakPresentation>& p) {
                log.push_back(std::string("state.presentation(") + (p ? "set" : "none") + ")");
            });
    }

private:
    // The handles returned by listen, kept as members rather than discarded.
    Subscription _surface, _rect, _presentation;
};

// The presentation is published before the surface switches, so a screen reacting to the switch
// already has its data.
const Log publishBreak = {"state.presentation(set)", "state.surface(breakReminder)"};
// The state reset of the take-down: the surface goes back to settings, then the content rect and
// the presentation are cleared, in this order.
const Log resetState = {"state.surface(settings)", "state.contentRect(none)",
                        "state.presentation(none)"};

// Starts up and runs the clock to one second before the first deadline (the warning at
// 19:50 included); returns where the log stands.
std::size_t startUpBeforeTheDeadline(CoordinatorHarness& h, const std::string& stored) {
    // Preferences are written before startUp, so the runtime starts from them.
    h.givenStored(stored);
    h.startUp();
    // 19 minutes 59 seconds stays one second short of the 20-minute deadline of the default cycle.
    // The returned size lets a test compare only the calls made from here on.
    h.clock.advance(minutes(19) + seconds(59));
    return h.platform.log.size();
}

void reachTheDeadline(CoordinatorHarness& h) {
    // The single second that crosses the deadline and so starts the break transition.
    h.clock.advance(seconds(1));
}

// Starts up and lets the first break come on screen; returns where the log stands after.
std::size_t startUpIntoABreak(CoordinatorHarness& h, const std::string& stored = quietStore()) {
    startUpBeforeTheDeadline(h, stored);
    reachTheDeadline(h);
    // Checked inside the helper, so every test that enters a break fails early if the break never
    // reached the screen.
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
    return h.platform.log.size();
}

// Reads the most recent context menu set on the fake tray and writes each separator as "---". The
// result is empty when no menu has been set yet.
Log lastMenuKeys(const CoordinatorHarness& h) {
    Log keys;
    if (!h.platform.tray.menus.empty())
        for (const auto& item : h.platform.tray.menus.back())
            keys.push_back(item.separator ? "---" : item.key);
    return keys;
}

// The tray menu during a break: one in-progress item, a separator and quit.
const Log breakMenu = {"break_in_progress", "---", "quit"};

void expectBreakStillShown(CoordinatorHarness& h) {
    // A refused or ignored request must leave the coordinator's state and the runtime's due break
    // as they were, with no resolution left running.
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
    EXPECT_TRUE(h.coordinator->breakPresentation.value().has_value());
    EXPECT_TRUE(h.runtime->isBreakDue());
    EXPECT_FALSE(h.coordinator->isResolvingBreak());
}

// ---- the break transition ----

TEST(BreakTransitionTest, PublishesTheBreakThenRunsItsFourGroupsInOrder) {
    CoordinatorHarness h;
    const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
    // Created after the mark, so its state lines interleave with the platform calls in the
    // compared slice.
    StateRecorder states(h);
    reachTheDeadline(h);

    // The presentation and the surface come before any platform call. The content rect is
    // published between the display queries and setBounds, so the screen knows where to draw
    // before the window moves.
    const Log expected =
        concat({publishBreak,
                prepareWindow,
                beginEffects,
                {"displays.primaryDisplay", "displays.allDisplays",
                 "state.contentRect(0, 0, 1920, 1080)", "window.setBounds(0, 0, 1920, 1080)"},
                groupB,
                groupC,
                groupD});
    EXPECT_EQ(h.logSince(mark), expected);
    EXPECT_EQ(lastMenuKeys(h), breakMenu);
    EXPECT_TRUE(h.platform.window.visible);
    EXPECT_TRUE(h.platform.window.skipTaskbar);
    // isShowingBreak is true only while the transition runs. Once groupD is done it is false again
    // and the transition queue is idle.
    EXPECT_FALSE(h.coordinator->isShowingBreak());
    EXPECT_TRUE(h.coordinator->windowTransitionsIdle());
    EXPECT_EQ(h.platform.audio.created, 0) << "the start sound is off by default";
}

TEST(BreakTransitionTest, ThePresentationComesFromTheRuntimeAsTheBreakBegins) {
    struct Case {
        const char* name;
        std::string stored;
        DesktopBreakPresentation expected; // endsAt relative to the deadline
    };
    // The cases show what the fields carry. The second follows postpone_minutes and the third
    // maxConsecutiveSkips. The fourth is the consecutive count, the fifth is strict mode, and the
    // sixth says whether the count has reached the limit. For example, a stored count of 2 against
    // the default limit of 2 sets that flag; a count of 1 does not.
    const Case cases[] = {
        {"defaults", quietStore(), {DateTime(seconds(30)), 5, 2, 0, false, false, std::nullopt}},
        {"strict, longer break, other limits",
         quietStore(R"("strict_mode": true, "break_duration": 45, "postpone_minutes": 10,
                       "maxConsecutiveSkips": 3)"),
         {DateTime(seconds(45)), 10, 3, 0, true, false, std::nullopt}},
        {"one short of the limit",
         quietStore(R"("consecutiveSkipsOrPostpones": 1)"),
         {DateTime(seconds(30)), 5, 2, 1, false, false, std::nullopt}},
        {"at the limit",
         quietStore(R"("consecutiveSkipsOrPostpones": 2)"),
         {DateTime(seconds(30)), 5, 2, 2, false, true, std::nullopt}},
        {"past the limit",
         quietStore(R"("consecutiveSkipsOrPostpones": 3)"),
         {DateTime(seconds(30)), 5, 2, 3, false, true, std::nullopt}},
        {"a stored limit of zero counts as the smallest choice, one",
         quietStore(R"("maxConsecutiveSkips": 0)"),
         {DateTime(seconds(30)), 5, 1, 0, false, false, std::nullopt}},
        {"a limit of one, used",
         quietStore(R"("maxConsecutiveSkips": 1, "consecutiveSkipsOrPostpones": 1)"),
         {DateTime(seconds(30)), 5, 1, 1, false, true, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        startUpBeforeTheDeadline(h, c.stored);
        reachTheDeadline(h);
        DesktopBreakPresentation expected = c.expected;
        // The table holds endsAt as an offset from the epoch. Adding it to the clock at the
        // deadline gives the expected end: now plus 30 seconds by default, or now plus 45 seconds
        // with break_duration 45.
        expected.endsAt = h.clock.now() + c.expected.endsAt.time_since_epoch();
        EXPECT_EQ(h.coordinator->breakPresentation.value(), std::optional(expected));
    }
}

TEST(BreakTransitionTest, TheBreakScreenFindsThePresentationWhenTheSurfaceSwitches) {
    CoordinatorHarness h;
    startUpBeforeTheDeadline(h, quietStore());
    std::vector<bool> presentationSetAtSwitch;
    // Records, at the moment the surface becomes the break, whether the presentation is already
    // set. A single true entry proves one switch, with the data already in place.
    auto subscription = h.coordinator->surface.listen([&](DesktopSurface s) {
        if (s == DesktopSurface::breakReminder)
            presentationSetAtSwitch.push_back(h.coordinator->breakPresentation->has_value());
    });
    reachTheDeadline(h);
    EXPECT_EQ(presentationSetAtSwitch, std::vector<bool>{true});
}

TEST(BreakTransitionTest, AFailingComponentLosesOnlyTheRestOfItsGroup) {
    struct Case {
        const char* name;
        std::function<void(CoordinatorHarness&)> breakIt;
        Log expected;
        // Whether the break content rect was published before the failure stopped its group.
        bool contentPlaced;
    };
    // Removing a component before startUp makes the coordinator run without it, so that
    // component's calls are simply absent from the log.
    auto noDisplays = [](CoordinatorHarness& h) {
        PlatformComponents components = h.platform.components();
        components.displays = nullptr;
        h.useComponents(components);
    };
    auto noTray = [](CoordinatorHarness& h) {
        PlatformComponents components = h.platform.components();
        components.tray = nullptr;
        h.useComponents(components);
    };
    auto fail = [](const char* component, const char* operation, std::exception_ptr error) {
        // Any name other than "window" or "tray" maps to the displays fake. The error is stored
        // per operation, so only that one call throws.
        return [=](CoordinatorHarness& h) {
            FakeComponent& target = std::string(component) == "window"
                                        ? static_cast<FakeComponent&>(h.platform.window)
                                    : std::string(component) == "tray"
                                        ? static_cast<FakeComponent&>(h.platform.tray)
                                        : static_cast<FakeComponent&>(h.platform.displays);
            target.errors[operation] = error;
        };
    };
    auto platformError = [](const char* text) {
        return std::make_exception_ptr(PlatformError(text));
    };
    // Errors of these platform-level kinds are absorbed. contentPlaced is true only when the
    // failure comes after the rect is published. A failing setBounds still leaves the rect, while
    // a failing display query or an earlier window flag leaves none.
    const Case cases[] = {
        {"the display enumerator fails",
         fail("displays", "allDisplays", platformError("displays gone")),
         concat({firstOf(groupA, 8), groupB, groupC, groupD}), false},
        {"no display enumerator", noDisplays,
         concat({prepareWindow, beginEffects, groupB, groupC, groupD}), false},
        {"always-on-top fails", fail("window", "setAlwaysOnTop", platformError("no")),
         concat({firstOf(groupA, 2), groupB, groupC, groupD}), false},
        {"setting the bounds fails with a state error",
         fail("window", "setBounds", std::make_exception_ptr(StateError("not mapped"))),
         concat({groupA, groupB, groupC, groupD}), true},
        {"the primary display fails with a file error",
         fail("displays", "primaryDisplay",
              std::make_exception_ptr(FileWriteError("disk full"))),
         concat({firstOf(groupA, 7), groupB, groupC, groupD}), false},
        {"closable is not implemented by the platform",
         fail("window", "setClosable",
              std::make_exception_ptr(channels::MethodNotImplementedError("setClosable"))),
         concat({firstOf(groupA, 3), groupB, groupC, groupD}), false},
        {"full screen fails", fail("window", "setFullScreen", platformError("no")),
         concat({groupA, groupB, groupC, groupD}), true},
        {"the tray menu fails", fail("tray", "setContextMenu", platformError("no")),
         concat({groupA, groupB, groupC, groupD}), true},
        {"the tooltip fails", fail("tray", "setToolTip", platformError("no")),
         concat({groupA, groupB, firstOf(groupC, 1), groupD}), true},
        {"no tray", noTray, concat({groupA, groupB, groupD}), true},
        {"show fails", fail("window", "show", platformError("no")),
         concat({groupA, groupB, groupC, firstOf(groupD, 1)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.givenStored(quietStore());
        c.breakIt(h);
        // The mark is taken after startUp, so only the transition's own calls are compared.
        const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
        reachTheDeadline(h);
        EXPECT_EQ(h.logSince(mark), c.expected);
        EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
        EXPECT_TRUE(h.coordinator->breakPresentation->has_value());
        EXPECT_EQ(h.coordinator->breakContentRect->has_value(), c.contentPlaced);
        EXPECT_FALSE(h.coordinator->isShowingBreak());
        // Nothing reached the global error handler (the harness fails the test otherwise).
    }
}

TEST(BreakTransitionTest, AProgrammingErrorEndsTheTransitionAndReachesTheCaller) {
    struct Case {
        const char* name;
        FakeComponent* (*component)(CoordinatorHarness&);
        const char* operation;
        std::exception_ptr error;
        Log expected;
    };
    auto window = [](CoordinatorHarness& h) -> FakeComponent* { return &h.platform.window; };
    auto displays = [](CoordinatorHarness& h) -> FakeComponent* { return &h.platform.displays; };
    auto tray = [](CoordinatorHarness& h) -> FakeComponent* { return &h.platform.tray; };
    // These standard library error types count as programming errors. The transition stops at the
    // failing step and runs none of the later groups, unlike the platform errors above. For
    // example, a throw in groupB logs all of groupA and setFullScreen, and then nothing more.
    const Case cases[] = {
        {"argument error in group A", window, "setClosable",
         std::make_exception_ptr(std::invalid_argument("bad flag")), firstOf(groupA, 3)},
        {"range error from the displays", displays, "allDisplays",
         std::make_exception_ptr(std::out_of_range("display 3")), firstOf(groupA, 8)},
        {"logic error in group B", window, "setFullScreen",
         std::make_exception_ptr(std::logic_error("full screen twice")), concat({groupA, groupB})},
        {"logic error in group C", tray, "setContextMenu",
         std::make_exception_ptr(std::logic_error("menu")), concat({groupA, groupB, groupC})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        // Tells the harness that the global error handler will be reached, so such errors are
        // recorded in unhandledErrors.
        h.expectUnhandledErrors = true;
        const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
        // Installed after startUp, so only the break transition can meet the error.
        c.component(h)->errors[c.operation] = c.error;
        reachTheDeadline(h);
        EXPECT_EQ(h.logSince(mark), c.expected);
        // The event handler started the transition; its caller is the global error handler.
        EXPECT_EQ(h.unhandledErrors, Log{describeException(c.error)});
        // The surface and the presentation stay as published before the failing step, so the break
        // still counts as on screen.
        EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
        EXPECT_TRUE(h.coordinator->breakPresentation->has_value());
        EXPECT_FALSE(h.coordinator->isShowingBreak());
        EXPECT_TRUE(h.coordinator->windowTransitionsIdle()) << "the queue goes on";
    }
}

TEST(BreakTransitionTest, ShowBreakReminderPassesAProgrammingErrorOn) {
    CoordinatorHarness h;
    h.givenStored(quietStore());
    h.startUp();
    // Installed on a step of groupA after startUp; the request below starts the transition
    // directly.
    h.platform.window.errors["setMinimizable"] =
        std::make_exception_ptr(std::invalid_argument("minimisable"));
    // Called directly, the programming error reaches the awaiting caller instead of the global
    // handler.
    EXPECT_THROW(h.perform(h.coordinator->showBreakReminder()), std::invalid_argument);
    EXPECT_FALSE(h.coordinator->isShowingBreak());
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
    // Once the surface is the break, another request does nothing.
    const std::size_t mark = h.platform.log.size();
    h.perform(h.coordinator->showBreakReminder());
    EXPECT_TRUE(h.logSince(mark).empty());
}

TEST(BreakTransitionTest, ASecondRequestWhileABreakIsSetUpOrShownIsIgnored) {
    CoordinatorHarness h;
    Gate gate;
    const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
    // The transition waits inside setBounds until the gate opens, so isShowingBreak can be seen
    // true meanwhile.
    h.platform.window.holds["setBounds"] = &gate;
    reachTheDeadline(h);
    EXPECT_TRUE(h.coordinator->isShowingBreak());
    // Started while the first transition is held, so it waits in the queue instead of returning at
    // once.
    auto again = start(h.coordinator->showBreakReminder());
    EXPECT_FALSE(again->done) << "queued behind the running transition";

    // Clearing the holds first keeps later setBounds calls from waiting on the gate again.
    h.platform.window.holds.clear();
    gate.open();
    ASSERT_TRUE(again->done);
    EXPECT_FALSE(again->error) << errorText(again->error);
    // Exactly one transition's calls appear: the queued request ran after the first one and found
    // the break already up.
    EXPECT_EQ(h.logSince(mark), breakSteps);
    EXPECT_FALSE(h.coordinator->isShowingBreak());

    const std::size_t shown = h.platform.log.size();
    h.perform(h.coordinator->showBreakReminder());
    EXPECT_EQ(h.platform.log.size(), shown);
}

TEST(BreakTransitionTest, WithoutARuntimeNothingHappens) {
    CoordinatorHarness h;
    // Without startUp there is no runtime, so the request returns without touching the platform or
    // the state.
    h.perform(h.coordinator->showBreakReminder());
    EXPECT_TRUE(h.platform.log.empty());
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
    EXPECT_FALSE(h.coordinator->breakPresentation->has_value());
    EXPECT_FALSE(h.coordinator->isShowingBreak());
}

TEST(BreakTransitionTest, ABreakDueAtStartUpIsShownBeforeTheHostHearsReady) {
    CoordinatorHarness h;
    h.givenStored(quietStore());
    // Only the runtime starts here. Advancing 20 minutes makes the break due before the
    // coordinator is initialised.
    h.startRuntime();
    h.clock.advance(minutes(20));
    ASSERT_TRUE(h.runtime->isBreakDue());
    // Cleared so that the tail check below sees only what initialize causes.
    h.platform.log.clear();
    h.initialize();
    const Log log = h.platform.log;
    // The window's ready action, a turn of the event loop later, only intercepts closing:
    // the break window stays.
    const Log tail = concat({breakSteps, {"window.setPreventClose(true)", "host.settingsReady"}});
    // Only the tail is compared, because initialize makes other calls before the break steps.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(Log(log.end() - static_cast<std::ptrdiff_t>(tail.size()), log.end()), tail);
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
    EXPECT_TRUE(h.platform.window.visible);
}

// ---- laying the break window out ----

TEST(BreakLayoutTest, TheWindowSpansEveryDisplayWithTheContentOnThePrimary) {
    struct Case {
        const char* name;
        Display primary;
        std::vector<Display> all;
        std::optional<std::string> bounds; // none: not set
        std::optional<Rect> content;
        bool diagnostic;
    };
    // Main sits at the origin and left lies wholly to its left, so together they span x from -1280
    // to 1920.
    const Display main{"1", "Main", {1920, 1080}, Point{0, 0}};
    const Display left{"2", "Left", {1280, 1024}, Point{-1280, 0}};
    // Bounds and rects are left, top, right, bottom. The content rect is the primary's area
    // relative to the window origin. With the window's left at -1280, the main display's 0 to 1920
    // becomes 1280 to 3200. When the reported primary is not among the displays, the first listed
    // one takes its place, here left at 0 to 1280. A primary with an empty id, zero size and no
    // position leads to no bounds, no rect and a diagnostic.
    const Case cases[] = {
        {"a display to the left",
         main,
         {main, left},
         "-1280, 0, 1920, 1080",
         Rect{1280, 0, 3200, 1080},
         false},
        {"the primary not among them: the first is",
         Display{"9", "Gone", {800, 600}, Point{}},
         {left, main},
         "-1280, 0, 1920, 1080",
         Rect{0, 0, 1280, 1024},
         false},
        {"no display reported: the primary alone",
         Display{"1", "Main", {2560, 1440}, Point{}},
         {},
         "0, 0, 2560, 1440",
         Rect{0, 0, 2560, 1440},
         false},
        {"no display and no usable primary: the window keeps its screen",
         Display{"", "", {0, 0}, std::nullopt},
         {},
         std::nullopt,
         std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made per case, so each case sees only the diagnostics of its own layout.
        LogCapture diagnostics;
        CoordinatorHarness h;
        h.platform.displays.primary = c.primary;
        h.platform.displays.all = c.all;
        const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
        reachTheDeadline(h);
        const Log log = h.logSince(mark);
        const Log expectedLayout = c.bounds
                                       ? Log{"displays.primaryDisplay", "displays.allDisplays",
                                             "window.setBounds(" + *c.bounds + ")"}
                                       : Log{"displays.primaryDisplay", "displays.allDisplays"};
        EXPECT_EQ(log,
                  concat({prepareWindow, beginEffects, expectedLayout, groupB, groupC, groupD}));
        EXPECT_EQ(h.coordinator->breakContentRect.value(), c.content);
        EXPECT_EQ(diagnostics.contains("no display reported"), c.diagnostic);
    }
}

// Where the other displays get break windows of their own, the main one covers the
// primary display alone, also when the displays change during the break.
TEST(BreakLayoutTest, WithBreakWindowsOfTheirOwnTheWindowCoversThePrimaryAlone) {
    struct Case {
        const char* name;
        Display primary;
        std::vector<Display> all;
        std::string bounds;
        Rect content;
    };
    const Display main{"1", "Main", {1920, 1080}, Point{0, 0}};
    const Display left{"2", "Left", {1280, 1024}, Point{-1280, 0}};
    // With the primary missing from the list, the first display, left, is covered. Its bounds run
    // from -1280 to 0, while the content rect stays relative to the window at 0 to 1280.
    const Case cases[] = {
        {"a display to the left", main, {left, main}, "0, 0, 1920, 1080",
         Rect{0, 0, 1920, 1080}},
        {"the primary not among them: the first is", Display{"9", "Gone", {800, 600}, Point{}},
         {left, main}, "-1280, 0, 0, 1024", Rect{0, 0, 1280, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        PlatformComponents components = h.platform.components();
        // Supplying secondaryBreaks makes the layout cover the primary display alone.
        components.secondaryBreaks = &h.platform.secondaryBreaks;
        h.useComponents(components);
        h.platform.displays.primary = c.primary;
        h.platform.displays.all = c.all;
        const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
        reachTheDeadline(h);
        EXPECT_EQ(h.logSince(mark),
                  concat({prepareWindow, beginEffects,
                          {"displays.primaryDisplay", "displays.allDisplays",
                           "window.setBounds(" + c.bounds + ")"},
                          groupB, groupC, groupD}));
        EXPECT_EQ(h.coordinator->breakContentRect.value(), c.content);
        EXPECT_TRUE(h.platform.secondaryBreaks.presented.empty())
            << "the coordinator only lays out; the module's feed presents";

        // A display added during the break: the window stays on the primary.
        const Display right{"3", "Right", {2560, 1440}, Point{1920, 0}};
        // This only changes the list the fake reports; the report below is what triggers the
        // re-layout.
        h.platform.displays.all.push_back(right);
        const std::size_t changed = h.platform.log.size();
        h.platform.displays.report(DisplayEventKind::added, right);
        h.settle();
        // The re-layout queries both again and sets the same bounds, so the new display leaves the
        // main window where it was.
        EXPECT_EQ(h.logSince(changed), (Log{"displays.primaryDisplay", "displays.allDisplays",
                                            "window.setBounds(" + c.bounds + ")"}));
    }
}

TEST(BreakLayoutTest, DisplayChangesReLayOutOnlyDuringABreak) {
    const Display main{"1", "Main", {1920, 1080}, Point{0, 0}};
    const Display left{"2", "Left", {1280, 1024}, Point{-1280, 0}};
    // Above sits over main. Adding it moves the window's top to -1200 and pushes the content down
    // by 1200, giving {0, 1200, 1920, 2280}.
    const Display above{"3", "Above", {1920, 1200}, Point{0, -1200}};
    struct Case {
        const char* name;
        DisplayEventKind kind;
        Display display;
        std::vector<Display> before;
        std::vector<Display> after;
        const char* bounds;
        Rect content;
    };
    // A changed event re-reads the displays too: the primary growing to 2560 by 1440 changes the
    // bounds and the rect together.
    const Case cases[] = {
        {"added on the left",
         DisplayEventKind::added,
         left,
         {main},
         {main, left},
         "-1280, 0, 1920, 1080",
         {1280, 0, 3200, 1080}},
        {"added above",
         DisplayEventKind::added,
         above,
         {main},
         {main, above},
         "0, -1200, 1920, 1080",
         {0, 1200, 1920, 2280}},
        {"removed",
         DisplayEventKind::removed,
         left,
         {main, left},
         {main},
         "0, 0, 1920, 1080",
         {0, 0, 1920, 1080}},
        {"resized",
         DisplayEventKind::changed,
         main,
         {main},
         {Display{"1", "Main", {2560, 1440}, Point{0, 0}}},
         "0, 0, 2560, 1440",
         {0, 0, 2560, 1440}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.givenStored(quietStore());
        h.startUp();

        // Before any break: nothing.
        h.platform.displays.all = c.after;
        // The list already holds the after state, so any re-layout here would show up in the log.
        std::size_t mark = h.platform.log.size();
        h.platform.displays.report(c.kind, c.display);
        h.settle();
        EXPECT_TRUE(h.logSince(mark).empty());

        // During the break: laid out again over the displays as they are now.
        h.platform.displays.all = c.before;
        // Put back before the break, so the break starts on the before layout and the report below
        // is the only change.
        h.clock.advance(minutes(20));
        ASSERT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
        // Switched only after the break's own layout, so the next report is what lays the window
        // out over the new set.
        h.platform.displays.all = c.after;
        mark = h.platform.log.size();
        h.platform.displays.report(c.kind, c.display);
        h.settle();
        EXPECT_EQ(h.logSince(mark), (Log{"displays.primaryDisplay", "displays.allDisplays",
                                         std::string("window.setBounds(") + c.bounds + ")"}));
        EXPECT_EQ(h.coordinator->breakContentRect.value(), std::optional(c.content));

        // After the break: nothing again.
        ASSERT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
        // Resolving ended the break and cleared the rect; from here on, reports are ignored again.
        mark = h.platform.log.size();
        h.platform.displays.report(c.kind, c.display);
        h.settle();
        EXPECT_TRUE(h.logSince(mark).empty());
        EXPECT_FALSE(h.coordinator->breakContentRect->has_value());
    }
}

TEST(BreakLayoutTest, ADisplayChangeIsNotQueuedBehindARunningTransition) {
    CoordinatorHarness h;
    Gate gate;
    const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
    // Holding show keeps the transition running inside groupD.
    h.platform.window.holds["show"] = &gate;
    reachTheDeadline(h);
    ASSERT_TRUE(h.coordinator->isShowingBreak());

    h.platform.displays.all.push_back(Display{"2", "Right", {1280, 1024}, Point{1920, 0}});
    // The report is handled while the transition is held, so its calls follow "window.show"
    // instead of waiting for focus.
    h.platform.displays.report(DisplayEventKind::added, h.platform.displays.all.back());
    h.settle();
    // Main plus a 1280-wide display at x 1920 gives bounds from 0 to 3200.
    EXPECT_EQ(h.logSince(mark), concat({groupA,
                                        groupB,
                                        groupC,
                                        {"window.show"},
                                        {"displays.primaryDisplay", "displays.allDisplays",
                                         "window.setBounds(0, 0, 3200, 1080)"}}));
    h.platform.window.holds.clear();
    gate.open();
    // The held transition then finishes with focus, after the re-layout.
    EXPECT_EQ(h.platform.log.back(), "window.focus");
    EXPECT_FALSE(h.coordinator->isShowingBreak());
}

// ---- break effects and sounds ----

TEST(BreakEffectsTest, ASlowOrFailingSystemServiceDelaysABreakByTwoSecondsAtMost) {
    struct Case {
        const char* name;
        bool hang;
        Duration delay;
    };
    // A hang is cut off after two seconds; a failure lets the transition go on at once.
    const Case cases[] = {
        {"beginBreak hangs", true, seconds(2)},
        {"beginBreak fails", false, Duration::zero()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        Gate gate;
        if (c.hang)
            h.system.holds["beginBreak"] = &gate;
        else
            h.system.failing.insert("beginBreak");
        const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
        reachTheDeadline(h);
        if (c.delay > Duration::zero()) {
            // One millisecond short of the cap, the transition is still waiting right after
            // beginBreak.
            h.clock.advance(c.delay - milliseconds(1));
            EXPECT_EQ(h.logSince(mark), concat({prepareWindow, beginEffects}));
            EXPECT_TRUE(h.coordinator->isShowingBreak());
            h.clock.advance(milliseconds(1));
        }
        EXPECT_EQ(h.logSince(mark), breakSteps);
        EXPECT_FALSE(h.coordinator->isShowingBreak());
        // A late answer from the service changes nothing.
        gate.open();
        // The gate opened after the cap, and the log is unchanged.
        EXPECT_EQ(h.logSince(mark), breakSteps);
    }
}

TEST(BreakEffectsTest, SoundsPlayOnlyWhenSwitchedOnFromOnePlayerMadeOnFirstUse) {
    struct Case {
        const char* stored;
        Log atStart;
        Log atEnd;
        int playersMade;
    };
    // Without "audio.create": the player already exists when this sound plays after the start
    // sound.
    const Log startSound = {"audio.setReleaseMode", "audio.stop",
                            "audio.playAsset(audio/break_start.wav)"};
    const Log endSound = {"audio.setReleaseMode", "audio.stop",
                          "audio.playAsset(audio/break_end.wav)"};
    // The defaults play only the end sound. Where the start sound plays, it makes the player and
    // the end sound reuses it, so "audio.create" appears once and playersMade stays 1.
    const Case cases[] = {
        {"", {}, concat({{"audio.create"}, endSound}), 1}, // the defaults
        {R"("play_sound_break_end": false)", {}, {}, 0},
        {R"("play_sound_break_start": true, "play_sound_break_end": false)",
         concat({{"audio.create"}, startSound}),
         {},
         1},
        {R"("play_sound_break_start": true)", concat({{"audio.create"}, startSound}), endSound, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CoordinatorHarness h;
        std::size_t mark = startUpBeforeTheDeadline(h, quietStore(c.stored));
        reachTheDeadline(h);
        Log log = h.logSince(mark);
        EXPECT_EQ(withPrefix(log, "audio."), c.atStart);
        if (!c.atStart.empty()) {
            // After the system's break effects, before the layout.
            const Log expected =
                concat({prepareWindow, beginEffects, c.atStart, layOut, groupB, groupC, groupD});
            EXPECT_EQ(log, expected);
        }

        mark = h.platform.log.size();
        ASSERT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
        log = h.logSince(mark);
        EXPECT_EQ(withPrefix(log, "audio."), c.atEnd);
        // created counts the players the fake made over the whole case, start and end together.
        EXPECT_EQ(h.platform.audio.created, c.playersMade);
        EXPECT_EQ(h.coordinator->hasAudioPlayer(), c.playersMade > 0);
    }
}

TEST(BreakEffectsTest, ASoundThatHangsOrFailsNeverHoldsTheBreakUp) {
    struct Case {
        const char* name;
        const char* operation;
        bool hang;
        Log soundCalls;
    };
    // The failing or hanging call is still logged. After a failure the remaining sound calls are
    // skipped and the transition goes on at once; after a hang it waits two seconds at most.
    const Case cases[] = {
        {"playback hangs",
         "playAsset",
         true,
         {"audio.create", "audio.setReleaseMode", "audio.stop",
          "audio.playAsset(audio/break_start.wav)"}},
        {"stopping hangs", "stop", true, {"audio.create", "audio.setReleaseMode", "audio.stop"}},
        {"the release mode fails",
         "setReleaseMode",
         false,
         {"audio.create", "audio.setReleaseMode"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        Gate gate;
        if (c.hang)
            h.platform.audio.holds[c.operation] = &gate;
        else
            h.platform.audio.failing.insert(c.operation);
        const std::size_t mark =
            startUpBeforeTheDeadline(h, quietStore(R"("play_sound_break_start": true)"));
        reachTheDeadline(h);
        if (c.hang) {
            // At 1999 ms the transition is still held inside the sound call.
            h.clock.advance(milliseconds(1999));
            EXPECT_EQ(h.logSince(mark), concat({prepareWindow, beginEffects, c.soundCalls}));
            h.clock.advance(milliseconds(1));
        }
        EXPECT_EQ(h.logSince(mark), concat({prepareWindow, beginEffects, c.soundCalls, layOut,
                                            groupB, groupC, groupD}));
        EXPECT_FALSE(h.coordinator->isShowingBreak());
        // Holds may sit on the audio component or on the player it made. Both are cleared before
        // the gate opens, so no later call waits on it.
        h.platform.audio.holds.clear();
        if (h.platform.audio.player)
            h.platform.audio.player->holds.clear();
        gate.open();
    }
}

TEST(BreakEffectsTest, WithoutAnAudioPlayerTheBreakGoesOnSilently) {
    CoordinatorHarness h;
    PlatformComponents components = h.platform.components();
    // With no audio component both sounds are skipped: the log equals breakSteps and no player
    // exists.
    components.audio = nullptr;
    h.useComponents(components);
    const std::size_t mark =
        startUpBeforeTheDeadline(h, quietStore(R"("play_sound_break_start": true)"));
    reachTheDeadline(h);
    EXPECT_EQ(h.logSince(mark), breakSteps);
    EXPECT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
    EXPECT_FALSE(h.coordinator->hasAudioPlayer());
}

// ---- resolving a break ----

TEST(ResolveBreakTest, TheRuntimeDecidesAndAnAcceptedDecisionTakesTheWindowDown) {
    struct Case {
        const char* name;
        std::string stored;
        DesktopBreakAction action;
        bool answer;
        std::int64_t consecutive;
        const char* counter; // the counter the decision adds to, if any
    };
    // complete resets the consecutive count to 0, here from 1; skip and postpone raise it to 1.
    // Strict mode refuses both. So does a count already at the default limit of 2, which is then
    // left unchanged.
    const Case cases[] = {
        {"complete", quietStore(R"("consecutiveSkipsOrPostpones": 1)"),
         DesktopBreakAction::complete, true, 0, keys::breaks},
        {"skip", quietStore(), DesktopBreakAction::skip, true, 1, keys::skipped},
        {"postpone", quietStore(), DesktopBreakAction::postpone, true, 1, keys::postponed},
        {"complete in strict mode", quietStore(R"("strict_mode": true)"),
         DesktopBreakAction::complete, true, 0, keys::breaks},
        {"skip in strict mode", quietStore(R"("strict_mode": true)"), DesktopBreakAction::skip,
         false, 0, nullptr},
        {"postpone in strict mode", quietStore(R"("strict_mode": true)"),
         DesktopBreakAction::postpone, false, 0, nullptr},
        {"skip at the limit", quietStore(R"("consecutiveSkipsOrPostpones": 2)"),
         DesktopBreakAction::skip, false, 2, nullptr},
        {"postpone at the limit", quietStore(R"("consecutiveSkipsOrPostpones": 2)"),
         DesktopBreakAction::postpone, false, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        // The mark is taken after the break is up, so only the resolution's calls are compared.
        const std::size_t mark = startUpIntoABreak(h, c.stored);
        // Copied before resolving, so that a refusal can be shown to leave it identical.
        const auto presentation = h.coordinator->breakPresentation.value();

        EXPECT_EQ(h.perform(h.coordinator->resolveBreak(c.action)), c.answer);
        EXPECT_EQ(h.runtime->consecutiveSkipsOrPostpones(), c.consecutive);
        EXPECT_FALSE(h.coordinator->isResolvingBreak());
        if (c.answer) {
            EXPECT_EQ(h.logSince(mark), takeDownSteps);
            EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
            EXPECT_FALSE(h.coordinator->breakPresentation->has_value());
            EXPECT_FALSE(h.runtime->isBreakDue());
            // An accepted action adds one to its own counter in the preference store.
            EXPECT_EQ(h.storedInt(c.counter), std::optional<std::int64_t>(1));
        } else {
            // Refused: the break window stays exactly as it was.
            EXPECT_TRUE(h.logSince(mark).empty());
            expectBreakStillShown(h);
            EXPECT_EQ(h.coordinator->breakPresentation.value(), presentation);
            // A refusal stores none of the three counters.
            for (const char* counter : {keys::breaks, keys::skipped, keys::postponed})
                EXPECT_EQ(h.storedInt(counter), std::nullopt) << counter;
        }
    }
}

TEST(ResolveBreakTest, PostponingUsesTheConfiguredMinutes) {
    CoordinatorHarness h;
    startUpIntoABreak(h, quietStore(R"("postpone_minutes": 10)"));
    const DateTime now = h.clock.now();
    ASSERT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::postpone)));
    // Postponing sets the next break at the moment of resolution plus postpone_minutes, here ten
    // minutes.
    EXPECT_EQ(h.runtime->nextBreakAt(), std::optional(now + minutes(10)));
}

TEST(ResolveBreakTest, OneResolutionAtATime) {
    CoordinatorHarness h;
    const std::size_t mark = startUpIntoABreak(h);
    // The take-down waits at its first step, so the first resolution stays busy.
    Gate gate;
    // Holding the first take-down step keeps the first resolution busy.
    h.platform.window.holds["setFullScreen"] = &gate;
    auto first = start(h.coordinator->resolveBreak(DesktopBreakAction::skip));
    EXPECT_FALSE(first->done);
    EXPECT_TRUE(h.coordinator->isResolvingBreak());

    // Answered false at once, without reaching the runtime.
    auto second = start(h.coordinator->resolveBreak(DesktopBreakAction::complete));
    ASSERT_TRUE(second->done);
    EXPECT_EQ(second->value, std::optional<bool>(false));
    EXPECT_EQ(h.storedInt(keys::breaks), std::nullopt) << "the second reached no runtime";
    // Only the first request's skip was counted.
    EXPECT_EQ(h.runtime->consecutiveSkipsOrPostpones(), 1);

    h.platform.window.holds.clear();
    gate.open();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value, std::optional<bool>(true));
    EXPECT_FALSE(h.coordinator->isResolvingBreak());
    // A single take-down ran, from the first resolution.
    EXPECT_EQ(h.logSince(mark), takeDownSteps);
}

TEST(ResolveBreakTest, AnswersFalseWithoutARuntime) {
    CoordinatorHarness h;
    // With no runtime the answer is false and nothing is touched.
    EXPECT_FALSE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
    EXPECT_TRUE(h.platform.log.empty());
    EXPECT_FALSE(h.coordinator->isResolvingBreak());
}

TEST(ResolveBreakTest, AskTheRuntimeEvenWithoutABreakOnScreen) {
    // The screens decide when to resolve; the coordinator checks only the runtime and
    // whether a resolution is already running.
    CoordinatorHarness h;
    h.givenStored(quietStore());
    h.startUp();
    const std::size_t mark = h.platform.log.size();
    // The skip is accepted and the take-down runs, although no break was shown.
    EXPECT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::skip)));
    EXPECT_EQ(h.runtime->consecutiveSkipsOrPostpones(), 1);
    EXPECT_EQ(h.logSince(mark), takeDownSteps);
}

TEST(ResolveBreakTest, ABreakResolvedWhileTheFileCannotBeWrittenStillEnds) {
    CoordinatorHarness h;
    const std::size_t mark = startUpIntoABreak(h);
    // No folder can be made where a plain file is.
    std::filesystem::remove_all(h.preferencesFile().parent_path());
    // A file where the preference folder should be makes every save fail.
    writeFile(h.preferencesFile().parent_path(), "not a folder");
    EXPECT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
    EXPECT_FALSE(h.coordinator->isResolvingBreak());
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
    // The store keeps the count in memory after the failed save.
    EXPECT_EQ(h.store->getInt(keys::breaks), 1) << "counted in memory";
    // saveProblem holds text once a save has failed; the expected tooltip embeds that text.
    ASSERT_TRUE(h.store->saveProblem().value());
    // The tooltip says so at once; the window comes down as always.
    const std::string toolTip = "tray.setToolTip(Lumivo Desktop\nSettings cannot be saved: " +
                                *h.store->saveProblem().value() + ")";
    // The problem tooltip is set before the take-down starts and again by the tray refresh at its
    // end.
    EXPECT_EQ(h.logSince(mark), concat({{toolTip}, restoreWindow, hideToTray, {"system.endBreak"},
                                        endBreakSound, {toolTip, "tray.setContextMenu"}}));
}

// ---- the take-down transition ----

TEST(TakeDownTest, RestoresHidesResetsThenEndsTheEffectsAndRefreshesTheTray) {
    CoordinatorHarness h;
    const std::size_t mark = startUpIntoABreak(h);
    // Made after the mark, so the state reset appears between the platform calls it falls between.
    StateRecorder states(h);
    h.perform(h.coordinator->hideAfterBreak());
    // The state reset comes after hiding and before the system's effects end.
    EXPECT_EQ(h.logSince(mark), concat({restoreWindow,
                                        hideToTray,
                                        resetState,
                                        {"system.endBreak"},
                                        endBreakSound,
                                        trayRefresh}));
    EXPECT_FALSE(h.platform.window.visible);
    EXPECT_TRUE(h.platform.window.skipTaskbar);
    // Outside a break the menu offers settings, postponing and quit.
    EXPECT_EQ(lastMenuKeys(h), (Log{"show_settings", "postpone_next_break", "---", "quit"}));
}

TEST(TakeDownTest, FailingWindowStepsStillEndTheBreakInTheCoordinator) {
    struct Case {
        const char* name;
        std::map<std::string, std::exception_ptr> errors;
        Log windowSteps;
        const char* error; // nullptr: succeeds
        bool effectsAndTray;
    };
    auto platformError = [](const char* text) {
        return std::make_exception_ptr(PlatformError(text));
    };
    // Within the restore steps the first failure drops the rest, yet hiding is still tried; within
    // hideToTray the same holds. Any failure in the window steps skips the effects, the sound and
    // the tray. The caller gets the first error, a programming error included.
    const Case cases[] = {
        {"leaving full screen fails",
         {{"setFullScreen", platformError("full screen stuck")}},
         concat({firstOf(restoreWindow, 1), hideToTray}),
         "full screen stuck",
         false},
        {"the title bar fails",
         {{"setTitleBarStyle", platformError("title bar")}},
         concat({restoreWindow, hideToTray}),
         "title bar",
         false},
        {"hiding fails",
         {{"hide", platformError("hide")}},
         concat({restoreWindow, firstOf(hideToTray, 1)}),
         "hide",
         false},
        {"both fail: the first error wins",
         {{"setResizable", platformError("resizable")}, {"hide", platformError("hide")}},
         concat({firstOf(restoreWindow, 5), firstOf(hideToTray, 1)}),
         "resizable",
         false},
        {"a programming error in the window steps is no different",
         {{"setClosable", std::make_exception_ptr(std::invalid_argument("closable"))}},
         concat({firstOf(restoreWindow, 3), hideToTray}),
         "closable",
         false},
        {"nothing fails", {}, concat({restoreWindow, hideToTray}), nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        const std::size_t mark = startUpIntoABreak(h);
        // Installed after the break is up, so the break transition itself ran cleanly.
        h.platform.window.errors = c.errors;
        auto out = start(h.coordinator->resolveBreak(DesktopBreakAction::complete));
        h.settle();
        ASSERT_TRUE(out->done);
        // The error text is compared with an empty string when no error is expected.
        EXPECT_EQ(out->error ? errorText(out->error) : "", c.error ? c.error : "");
        EXPECT_EQ(withPrefix(h.logSince(mark), "window."), c.windowSteps);
        // endBreak is counted on the system service only when every window step succeeded.
        EXPECT_EQ(h.system.count("endBreak"), c.effectsAndTray ? 1u : 0u);
        EXPECT_EQ(h.platform.audio.created, c.effectsAndTray ? 1 : 0);
        EXPECT_EQ(withPrefix(h.logSince(mark), "tray.").empty(), !c.effectsAndTray);
        // Whatever failed, the break is over for the coordinator and the runtime.
        EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
        EXPECT_FALSE(h.coordinator->breakPresentation->has_value());
        EXPECT_FALSE(h.coordinator->breakContentRect->has_value());
        EXPECT_FALSE(h.coordinator->isResolvingBreak());
        // The runtime recorded the completion, whichever step failed.
        EXPECT_EQ(h.storedInt(keys::breaks), std::optional<std::int64_t>(1));
    }
}

TEST(TakeDownTest, EndingTheEffectsWaitsTwoSecondsAtMostAndNeverFails) {
    for (bool hang : {true, false}) {
        SCOPED_TRACE(hang ? "endBreak hangs" : "endBreak fails");
        CoordinatorHarness h;
        Gate gate;
        const std::size_t mark = startUpIntoABreak(h);
        if (hang)
            h.system.holds["endBreak"] = &gate;
        else
            h.system.failing.insert("endBreak");
        auto out = start(h.coordinator->resolveBreak(DesktopBreakAction::complete));
        h.settle();
        // With a hang, the resolution is still pending at 1999 ms, after the window steps and
        // endBreak.
        if (hang) {
            h.clock.advance(milliseconds(1999));
            EXPECT_FALSE(out->done);
            EXPECT_EQ(h.logSince(mark), concat({restoreWindow, hideToTray, {"system.endBreak"}}));
            h.clock.advance(milliseconds(1));
        }
        ASSERT_TRUE(out->done);
        // Both a hang and a failure end with the answer true.
        EXPECT_EQ(out->value, std::optional<bool>(true)) << errorText(out->error);
        EXPECT_EQ(h.logSince(mark), takeDownSteps);
        // The late answer arrives after the cap and adds nothing.
        gate.open();
    }
}

TEST(TakeDownTest, AFailingTrayRefreshReachesTheCallerAfterTheBreakIsOver) {
    CoordinatorHarness h;
    startUpIntoABreak(h);
    // Only the final menu of the tray refresh fails, after the surface reset and endBreak.
    h.platform.tray.failing.insert("setContextMenu");
    // Unlike the break transition, where a tray failure is absorbed, here the PlatformError
    // reaches the caller, yet the break is already over.
    EXPECT_THROW(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)),
                 PlatformError);
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
    EXPECT_EQ(h.system.count("endBreak"), 1u);
    EXPECT_FALSE(h.coordinator->isResolvingBreak());
}

// ---- the settings window and the close button during a break ----

TEST(BreakAndSettingsTest, NothingOpensTheSettingsUntilTheBreakIsResolved) {
    CoordinatorHarness h;
    const std::size_t mark = startUpIntoABreak(h);
    // Three routes to the settings: the tray click, the host's request and closing the window. All
    // do nothing during the break, though the host's request is still answered with success.
    h.platform.tray.leftClick();
    auto answer = h.host.send(names::window::kShowSettings);
    h.platform.window.requestClose();
    h.settle();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, MethodResult::success());
    EXPECT_TRUE(h.logSince(mark).empty());
    expectBreakStillShown(h);

    ASSERT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
    const std::size_t after = h.platform.log.size();
    h.platform.tray.leftClick();
    h.settle();
    // Once the break is resolved, the same click runs the settings transition.
    EXPECT_EQ(h.logSince(after), settingsTransitionSteps);
}

TEST(BreakAndSettingsTest, ASettingsRequestDuringTheBreakTransitionRunsAfterItAndDoesNothing) {
    CoordinatorHarness h;
    Gate gate;
    const std::size_t mark = startUpBeforeTheDeadline(h, quietStore());
    h.platform.window.holds["setBounds"] = &gate;
    reachTheDeadline(h);
    // Sent while the break transition is held in setBounds.
    auto answer = h.host.send(names::window::kShowSettings);
    h.settle();
    // The request waits in the queue behind the held break transition.
    EXPECT_FALSE(answer->has_value()) << "queued behind the break";

    h.platform.window.holds.clear();
    gate.open();
    h.settle();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, MethodResult::success());
    // It ran after the break transition but added no calls, and the surface stays the break.
    EXPECT_EQ(h.logSince(mark), breakSteps);
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
}

// ---- the road of one break ----

TEST(BreakRoadTest, WarningBreakOverEveryDisplayCompletionAndBackToTheTray) {
    CoordinatorHarness h;
    const Display main{"1", "Main", {1920, 1080}, Point{0, 0}};
    const Display left{"2", "Left", {1280, 1024}, Point{-1280, 0}};
    h.platform.displays.primary = main;
    h.platform.displays.all = {main, left};
    // No preferences are stored, so the defaults apply, the tray countdown included.
    h.startUp();
    const DateTime started = h.clock.now();

    // 10 seconds ahead: the warning.
    h.clock.advance(minutes(19) + seconds(50));
    // The system service shows a warning with 10 seconds left, while the surface stays on
    // settings.
    EXPECT_EQ(h.system.calls(), (Log{"showBreakWarning(10)"}));
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);

    // The deadline: the break window over both displays.
    std::size_t mark = h.platform.log.size();
    h.clock.advance(seconds(10));
    const DateTime deadline = started + minutes(20);
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
    // Under the defaults the break lasts 30 seconds from the deadline.
    EXPECT_EQ(h.coordinator->breakPresentation.value(),
              std::optional(DesktopBreakPresentation{deadline + seconds(30), 5, 2, 0, false, false,
                                                     std::nullopt}));
    // As in the layout cases, the left display shifts the primary's content to x 1280.
    EXPECT_EQ(h.coordinator->breakContentRect.value(), std::optional(Rect{1280, 0, 3200, 1080}));
    EXPECT_EQ(withPrefix(h.logSince(mark), "window."),
              concat({prepareWindow,
                      {"window.setBounds(-1280, 0, 1920, 1080)", "window.setFullScreen(true)",
                       "window.show", "window.focus"}}));
    EXPECT_EQ(h.system.calls(), (Log{"showBreakWarning(10)", "beginBreak"}));
    EXPECT_EQ(lastMenuKeys(h), breakMenu);
    // With the tray countdown on, a break in progress reads "Now".
    EXPECT_EQ(h.platform.tray.tooltip(), "Lumivo Desktop \u00B7 Now");
    EXPECT_TRUE(h.platform.window.visible);

    // The break screen counts 30 seconds down, then completes the break.
    h.clock.advance(seconds(30));
    mark = h.platform.log.size();
    // Resolved once the 30-second countdown has run out.
    EXPECT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
    EXPECT_EQ(h.storedInt(keys::breaks), std::optional<std::int64_t>(1));
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
    EXPECT_FALSE(h.coordinator->breakPresentation->has_value());
    EXPECT_FALSE(h.platform.window.visible);
    EXPECT_TRUE(h.platform.window.skipTaskbar);
    EXPECT_EQ(h.system.calls(), (Log{"showBreakWarning(10)", "beginBreak", "endBreak"}));
    EXPECT_EQ(withPrefix(h.logSince(mark), "audio."),
              (Log{"audio.create", "audio.setReleaseMode", "audio.stop",
                   "audio.playAsset(audio/break_end.wav)"}));
    // After the break the menu leads with the next break, a full 20 minutes from the completion.
    EXPECT_EQ(lastMenuKeys(h),
              (Log{"next_break", "---", "show_settings", "postpone_next_break", "---", "quit"}));
    EXPECT_EQ(h.platform.tray.menus.back().front().label, "Next break in 20:00");

    // The next cycle comes round the same way.
    h.clock.advance(minutes(20));
    // Another 20 minutes brings the next warning and break, counted on the same service.
    EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
    EXPECT_EQ(h.system.count("showBreakWarning(10)"), 2u);
    EXPECT_EQ(h.system.count("beginBreak"), 2u);

    // Quitting during it releases the player the end sound made.
    mark = h.platform.log.size();
    // Quitting mid-break ends the system's effects first and then releases the player the first
    // end sound made; the exit code is 0.
    h.perform(h.coordinator->quit());
    EXPECT_EQ(firstOf(h.logSince(mark), 2), (Log{"system.endBreak", "audio.release"}));
    EXPECT_EQ(h.exitCodes, std::vector<int>{0});
}

} // namespace
