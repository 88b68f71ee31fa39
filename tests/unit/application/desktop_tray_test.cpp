/*
 * Tests the desktop tray end to end through a coordinator harness with a fake platform, a virtual
 * clock and a real runtime. It covers set-up and its failures, the menu and tooltip in each state,
 * the one-second countdown refresh, the save-problem tooltip line, icon and menu clicks, and
 * postponeNextBreak. Global operator new and delete are replaced so one test can count allocations
 * and show that an unchanged tick costs nothing beyond the clock's own timer. Tests build their
 * own harness and usually call startUp, then drive the clock, the runtime or the fake tray, call
 * settle to run queued work, and compare the tray's recorded tooltips, menus and platform log.
 */
#include "application/desktop_tray.h"
#include "coordinator_harness.h"
#include "core/async/task.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

// Every allocation of this test program is counted (the tray's tick must make none).
namespace {
// Atomic with relaxed ordering: only the total is read, never ordered against other memory.
std::atomic<std::size_t> allocationCount{0};
} // namespace

// Counts each throwing allocation. A size of 0 is raised to 1 so malloc still yields a usable
// non-null pointer, and a malloc failure becomes bad_alloc as operator new requires.
void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
// The other plain forms are replaced too, so that every allocation and its release meet
// in one allocator (an instrumented build otherwise pairs its own "new" with our "free").
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The nothrow form counts too, but returns null on failure instead of throwing.
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
// Array forms forward to the scalar ones, so each array allocation is counted exactly once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Every delete form frees with std::free to match the malloc above; the size and nothrow arguments
// are ignored.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Log = std::vector<std::string>;

namespace {

// One line per item: "key | label" plus " | disabled"; a proper separator is "---".
Log render(const std::vector<TrayMenuItem>& items) {
    // Example: a key of "quit" with the label "Close application", not disabled, renders as "quit
    // | Close application".
    Log out;
    for (const auto& item : items) {
        if (item.separator) {
            // A separator counts as proper only if it is disabled and has no key or label. Any
            // other separator renders as a "malformed separator" line, so a menu comparison fails
            // on it visibly.
            out.push_back(item.disabled && item.key.empty() && item.label.empty()
                              ? "---"
                              : "malformed separator " + item.key + item.label);
            continue;
        }
        out.push_back(item.key + " | " + item.label + (item.disabled ? " | disabled" : ""));
    }
    return out;
}

Log lastMenu(const CoordinatorHarness& h) {
    // Returns an empty log when no menu was ever set, so the comparison fails instead of calling
    // back() on an empty vector.
    return h.platform.tray.menus.empty() ? Log{} : render(h.platform.tray.menus.back());
}

Log windowCalls(const Log& log) {
    Log out;
    for (const auto& line : log)
        if (line.rfind("window.", 0) == 0)
            out.push_back(line);
    return out;
}

// ---- set-up ----

TEST(TraySetUpTest, SetsIconTooltipAndMenu) {
    CoordinatorHarness h;
    h.startUp();
    EXPECT_EQ(h.platform.tray.icon, "/opt/lumivo/data/app_icon.ico");
    // Set-up first gives the bare name, then adds the countdown once the runtime's next break is
    // known, 20:00 ahead at start.
    EXPECT_EQ(h.platform.tray.tooltips, (Log{"Lumivo Desktop", "Lumivo Desktop \u00B7 20:00"}));
    EXPECT_EQ(h.platform.tray.menus.size(), 1u);
}

TEST(TraySetUpTest, WithoutATrayTheSettingsWindowOpensAndStartUpGoesOn) {
    // Each of the three tray calls fails in turn, and a fourth run removes the tray component
    // altogether.
    for (const char* failing : {"setIcon", "setToolTip", "setContextMenu", "no tray"}) {
        SCOPED_TRACE(failing);
        CoordinatorHarness h;
        if (std::string(failing) == "no tray") {
            PlatformComponents components = h.platform.components();
            components.tray = nullptr;
            h.useComponents(components);
        } else {
            h.platform.tray.failing.insert(failing);
        }
        h.startRuntime();
        // The runtime is started before the mark, so the log holds only what initialize and the
        // settling after it produce.
        const std::size_t mark = h.platform.log.size();
        h.initialize();
        h.settle();
        const Log log = h.logSince(mark);
        // The fallback shows the window; the window's ready action, a turn of the event loop
        // later, intercepts closing but leaves the window on screen.
        Log window = windowCalls(log);
        // There must be room for the whole settings transition followed by the final
        // setPreventClose call.
        ASSERT_GE(window.size(), settingsTransitionSteps.size() + 1);
        // The window calls just before the last one must be the settings transition, step for step
        // in order.
        EXPECT_EQ(
            Log(window.end() - static_cast<std::ptrdiff_t>(settingsTransitionSteps.size()) - 1,
                window.end() - 1),
            settingsTransitionSteps);
        EXPECT_EQ(window.back(), "window.setPreventClose(true)");
        EXPECT_TRUE(h.platform.window.visible);
        EXPECT_FALSE(h.platform.window.skipTaskbar);
        // The host hears that the settings are ready last, so start-up went on despite the missing
        // tray.
        EXPECT_EQ(log.back(), "host.settingsReady");
        EXPECT_TRUE(h.coordinator->isListeningToRuntime());
        EXPECT_TRUE(h.unhandledErrors.empty());
    }
}

// ---- menu and tooltip in every state ----

TEST(TrayMenuTest, MenuAndTooltipInEveryState) {
    // stored is the preferences JSON written before start-up; given then moves the harness into
    // the state under test.
    struct Case {
        const char* name;
        const char* stored;
        std::function<void(CoordinatorHarness&)> given;
        Log menu;
        const char* tooltip;
    };
    // Every menu except the break menu ends with a separator and the quit item, so normal appends
    // them to each case's head.
    const Log tail = {"---", "quit | Close application"};
    auto normal = [&](Log head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"countdown on, 19 min 41.2 s left", "{}",
         [](CoordinatorHarness& h) { h.clock.advance(milliseconds(18'800)); },
         normal({"next_break | Next break in 19:42 | disabled", "---",
                 "show_settings | Open Lumivo",
                 "postpone_next_break | Postpone next break by 5 min"}),
         "Lumivo Desktop \u00B7 19:42"},
        {"countdown off", R"({"desktop_show_tray_countdown": false})", [](CoordinatorHarness&) {},
         normal(
             {"show_settings | Open Lumivo", "postpone_next_break | Postpone next break by 5 min"}),
         "Lumivo Desktop"},
        {"timer stopped", "{}", [](CoordinatorHarness& h) { h.perform(h.runtime->stop()); },
         normal({"next_break | Break timer paused | disabled", "---", "show_settings | Open Lumivo",
                 "postpone_next_break | Postpone next break by 5 min | disabled"}),
         "Lumivo Desktop \u00B7 Paused"},
        {"held while the session is locked", "{}",
         [](CoordinatorHarness& h) {
             // Reporting no activity must make the runtime hold the timer; the assert confirms a
             // pause reason before the tray is read.
             h.activity.set(false, seconds(0));
             h.settle();
             ASSERT_TRUE(h.runtime->activityPauseReason());
         },
         normal({"next_break | Break timer paused | disabled", "---", "show_settings | Open Lumivo",
                 "postpone_next_break | Postpone next break by 5 min | disabled"}),
         "Lumivo Desktop \u00B7 Paused"},
        {"strict mode, 10-minute postponements", R"({"strict_mode": true, "postpone_minutes": 10})",
         [](CoordinatorHarness&) {},
         normal({"next_break | Next break in 20:00 | disabled", "---",
                 "show_settings | Open Lumivo",
                 "postpone_next_break | Postpone next break by 10 min | disabled"}),
         "Lumivo Desktop \u00B7 20:00"},
        {"postponed once", "{}",
         [](CoordinatorHarness& h) { h.perform(h.runtime->postponeBreak(minutes(5))); },
         normal({"next_break | Postponed break in 25:00 | disabled", "---",
                 "show_settings | Open Lumivo",
                 "postpone_next_break | Postpone next break by 5 min"}),
         "Lumivo Desktop \u00B7 25:00"},
        {"at the consecutive limit", "{}",
         [](CoordinatorHarness& h) {
             // Two 5-minute postponements reach the limit of two consecutive ones: the break is
             // 30:00 away and the postpone item turns disabled.
             h.perform(h.runtime->postponeBreak(minutes(5)));
             h.perform(h.runtime->postponeBreak(minutes(5)));
         },
         normal({"next_break | Postponed break in 30:00 | disabled", "---",
                 "show_settings | Open Lumivo",
                 "postpone_next_break | Postpone next break by 5 min | disabled"}),
         "Lumivo Desktop \u00B7 30:00"},
        {"break due, not yet shown", "{}",
         [](CoordinatorHarness& h) {
             // A settings transition holds the queue, so the break waits its turn.
             h.platform.window.holds["center"] = &h.held;
             // The settings transition hangs on "center", so the queue stays blocked. After 20
             // minutes the break is due but not shown, and the postpone item stays enabled.
             spawn(h.coordinator->showSettings());
             h.clock.advance(minutes(20));
             ASSERT_TRUE(h.runtime->isBreakDue());
         },
         normal({"next_break | Break due now | disabled", "---", "show_settings | Open Lumivo",
                 "postpone_next_break | Postpone next break by 5 min"}),
         "Lumivo Desktop \u00B7 Now"},
        {"break shown",
         "{}",
         [](CoordinatorHarness& h) { h.clock.advance(minutes(20)); },
         {"break_in_progress | Break in progress | disabled", "---", "quit | Close application"},
         "Lumivo Desktop \u00B7 Now"},
        {"break shown, countdown off",
         R"({"desktop_show_tray_countdown": false})",
         [](CoordinatorHarness& h) { h.showBreakSurface(); },
         {"break_in_progress | Break in progress | disabled", "---", "quit | Close application"},
         "Lumivo Desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.givenStored(c.stored);
        h.startUp();
        c.given(h);
        // Pop-ups are counted before and after, so the right click must show exactly one menu.
        const int popUps = h.platform.tray.popUps;
        h.platform.tray.rightClick();
        h.settle();
        EXPECT_EQ(h.platform.tray.popUps, popUps + 1);
        EXPECT_EQ(lastMenu(h), c.menu);
        EXPECT_EQ(h.platform.tray.tooltip(), c.tooltip);
    }
}

TEST(TrayMenuTest, WithoutARuntimeThereIsNoPostponeItem) {
    CoordinatorHarness h;
    // Without startUp there is no runtime, yet switching the countdown on still builds a menu. It
    // has the paused line and no postpone item, so a separator sits on each side of "Open Lumivo".
    h.perform(h.coordinator->setShowTrayCountdown(true));
    EXPECT_EQ(lastMenu(h), (Log{"next_break | Break timer paused | disabled", "---",
                                "show_settings | Open Lumivo", "---", "quit | Close application"}));
    EXPECT_EQ(h.platform.tray.tooltip(), "Lumivo Desktop \u00B7 Paused");
}

TEST(TrayMenuTest, EveryItemHasItsOwnIdentifier) {
    CoordinatorHarness h;
    h.startUp();
    h.platform.tray.rightClick();
    h.settle();
    // Ids are collected across every menu built, at set-up and on the right click. Their distinct
    // count must equal the item count, so no id repeats even between menus.
    std::set<int> ids;
    std::size_t items = 0;
    for (const auto& menu : h.platform.tray.menus)
        for (const auto& item : menu) {
            ids.insert(item.id);
            ++items;
        }
    EXPECT_EQ(ids.size(), items);
}

// ---- the one-second tooltip refresh ----

TEST(TrayCountdownTest, RefreshesTheTooltipEverySecondOnlyWhileOn) {
    CoordinatorHarness h;
    h.startUp();
    auto& tray = h.platform.tray;
    const std::size_t menus = tray.menus.size();
    std::size_t mark = tray.tooltips.size();
    h.clock.advance(seconds(3));
    // Three seconds give three tooltips, 19:59 to 19:57, one per tick.
    EXPECT_EQ(Log(tray.tooltips.begin() + static_cast<std::ptrdiff_t>(mark), tray.tooltips.end()),
              (Log{"Lumivo Desktop \u00B7 19:59", "Lumivo Desktop \u00B7 19:58",
                   "Lumivo Desktop \u00B7 19:57"}));
    // Only the tooltip changes on a tick; the menu count stays as it was.
    EXPECT_EQ(tray.menus.size(), menus) << "the timer does not rebuild the menu";

    // Switching off stops the timer, drops the countdown from the tooltip and removes the
    // next-break line from the menu.
    h.perform(h.coordinator->setShowTrayCountdown(false));
    EXPECT_FALSE(h.coordinator->isTrayCountdownRunning());
    EXPECT_EQ(tray.tooltip(), "Lumivo Desktop");
    EXPECT_EQ(lastMenu(h).front(), "show_settings | Open Lumivo");
    mark = tray.tooltips.size();
    // Five seconds with the countdown off send no tooltip; the clock has moved 8 s in all, which
    // is why switching back on shows 19:52.
    h.clock.advance(seconds(5));
    EXPECT_EQ(tray.tooltips.size(), mark);

    h.perform(h.coordinator->setShowTrayCountdown(true));
    EXPECT_TRUE(h.coordinator->isTrayCountdownRunning());
    EXPECT_EQ(tray.tooltip(), "Lumivo Desktop \u00B7 19:52");
    EXPECT_EQ(lastMenu(h).front(), "next_break | Next break in 19:52 | disabled");
    mark = tray.tooltips.size();
    h.clock.advance(seconds(2));
    EXPECT_EQ(tray.tooltips.size(), mark + 2);
    EXPECT_EQ(tray.tooltip(), "Lumivo Desktop \u00B7 19:50");
}

// The tick reads the state every second but hands the component a tooltip only when its text
// changed: not at all while held ("Paused"), once a second while the seconds count down, and
// once a minute while the countdown shows hours and minutes. A tick that changes nothing
// allocates nothing: the virtual clock's own re-arming of a periodic timer is all it costs.
TEST(TrayCountdownTest, OnlyAChangedTooltipReachesTheTrayAndAnUnchangedTickAllocatesNothing) {
    VirtualClock clock;
    PlatformLog log;
    FakeTray tray(log);
    DesktopTrayState state;
    state.hasRuntime = true;
    state.timerActive = true;
    state.paused = true;
    // The state callback copies the shared state and stamps the clock's current time, so the test
    // can change state between ticks without rebuilding the tray.
    DesktopTray desktopTray(&tray, clock, "Lumivo Desktop", "icon.png", [&] {
        DesktopTrayState now = state;
        now.now = clock.now();
        return now;
    });
    run(desktopTray.setUp(), clock);
    desktopTray.restartCountdown(true);
    // Set-up sends the bare name; restartCountdown sends the held text at once.
    EXPECT_EQ(tray.tooltips, (Log{"Lumivo Desktop", "Lumivo Desktop \u00B7 Paused"}));

    // What advancing the clock by ten ticks costs on its own.
    VirtualClock reference;
    // A second clock with an empty timer of the same period measures what ten periodic ticks cost
    // the virtual clock alone.
    Timer idle = reference.periodic(DesktopTray::countdownPeriod, [] {});
    clock.advance(seconds(1)); // the tick's buffer has its size from here on
    // The warm-up tick above is outside the count, so a buffer growing on the first tick is not
    // charged to the ten measured ones.
    std::size_t before = allocationCount.load();
    reference.advance(seconds(10));
    const std::size_t timerCost = allocationCount.load() - before;
    before = allocationCount.load();
    clock.advance(seconds(10));
    // Ten held ticks must allocate exactly the reference cost and send no tooltip, since the text
    // stays Paused.
    EXPECT_EQ(allocationCount.load() - before, timerCost);
    EXPECT_EQ(tray.tooltips.size(), 2u) << "a held countdown's tooltip was sent again";

    struct Case {
        const char* name;
        Duration left;
        Duration watched;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"minutes and seconds: every second", minutes(19) + seconds(42), seconds(3),
         {"Lumivo Desktop \u00B7 19:41", "Lumivo Desktop \u00B7 19:40",
          "Lumivo Desktop \u00B7 19:39"}},
        {"hours and minutes: every minute", hours(2) + minutes(5) + seconds(30), seconds(90),
         {"Lumivo Desktop \u00B7 2:05", "Lumivo Desktop \u00B7 2:04"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        state.paused = false;
        // Each row sets a new next break relative to the clock's current time and watches the
        // tooltips that follow.
        state.nextBreakAt = clock.now() + row.left;
        const std::size_t mark = tray.tooltips.size();
        // Hours row: 2:05:30 left, and the first tick shows 2:05, a change from the previous row's
        // 19:39. At tick 31, 2:04:59 is left and the text turns 2:04. No other change occurs
        // within 90 s, so exactly two tooltips arrive.
        clock.advance(row.watched);
        EXPECT_EQ(Log(tray.tooltips.begin() + static_cast<std::ptrdiff_t>(mark), tray.tooltips.end()),
                  row.expected);
    }
}

// While the settings cannot be saved the tooltip has a second line saying why, with or
// without the countdown; it goes when a write lands again.
TEST(TraySaveProblemTest, TheTooltipSaysWhySettingsCannotBeSaved) {
    for (const bool countdown : {true, false}) {
        SCOPED_TRACE(countdown ? "with the countdown" : "without the countdown");
        CoordinatorHarness h;
        if (!countdown)
            h.givenStored(R"({"desktop_show_tray_countdown": false})");
        h.startUp();
        const std::string plain = countdown ? "Lumivo Desktop \u00B7 20:00" : "Lumivo Desktop";
        EXPECT_EQ(h.platform.tray.tooltip(), plain);

        // No folder can be made where a plain file is.
        const std::filesystem::path folder = h.preferencesFile().parent_path();
        // The preferences folder is moved aside and a plain file takes its path, so the next save
        // cannot create it.
        const std::filesystem::path aside = folder.parent_path() / "aside";
        std::filesystem::rename(folder, aside);
        writeFile(folder, "not a folder");
        // Changing a setting makes the store save, and that save fails and records a save problem.
        h.perform(h.coordinator->setOpenWindowAtLaunch(true));
        h.settle();
        ASSERT_TRUE(h.store->saveProblem().value());
        // The tooltip is the usual text, a newline, then "Settings cannot be saved: " and the
        // store's message.
        EXPECT_EQ(h.platform.tray.tooltip(),
                  plain + "\nSettings cannot be saved: " + *h.store->saveProblem().value());
        if (countdown) {
            // The countdown tick keeps the second line while the problem lasts.
            h.clock.advance(seconds(1));
            EXPECT_EQ(h.platform.tray.tooltip(),
                      "Lumivo Desktop \u00B7 19:59\nSettings cannot be saved: " +
                          *h.store->saveProblem().value());
        }

        std::filesystem::remove(folder);
        std::filesystem::rename(aside, folder);
        // With the folder back, the next change saves: the problem clears, the second line goes,
        // and the stored value proves the write landed.
        h.perform(h.coordinator->setOpenWindowAtLaunch(false));
        h.settle();
        EXPECT_EQ(h.store->saveProblem().value(), std::nullopt);
        EXPECT_EQ(h.platform.tray.tooltip(),
                  countdown ? "Lumivo Desktop \u00B7 19:59" : "Lumivo Desktop");
        EXPECT_EQ(h.storedBool("desktop_open_window_at_launch"), false);
    }
}

TEST(TrayCountdownTest, NoTimerWhenTheCountdownStartsOff) {
    // Starting with the countdown off never creates the timer, so no tooltip is sent over ten
    // seconds.
    CoordinatorHarness h;
    h.givenStored(R"({"desktop_show_tray_countdown": false})");
    h.startUp();
    EXPECT_FALSE(h.coordinator->isTrayCountdownRunning());
    const std::size_t count = h.platform.tray.tooltips.size();
    h.clock.advance(seconds(10));
    EXPECT_EQ(h.platform.tray.tooltips.size(), count);
    EXPECT_EQ(h.platform.tray.tooltip(), "Lumivo Desktop");
}

// ---- clicks ----

TEST(TrayClickTest, IconClicks) {
    struct Case {
        const char* name;
        bool right;
        bool duringBreak;
        Log expected;
    };
    // A left click opens the settings outside a break and does nothing during one. A right click
    // refreshes the tooltip and menu and pops the menu up either way, only the menu's head
    // differs.
    const Case cases[] = {
        {"left opens the settings", false, false, settingsTransitionSteps},
        {"left during a break does nothing", false, true, {}},
        {"right pops the refreshed menu up",
         true,
         false,
         {"tray.setToolTip(Lumivo Desktop \u00B7 20:00)", "tray.setContextMenu",
          "tray.popUpContextMenu"}},
        {"right during a break pops the break menu up",
         true,
         true,
         {"tray.setToolTip(Lumivo Desktop \u00B7 20:00)", "tray.setContextMenu",
          "tray.popUpContextMenu"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.startUp();
        if (c.duringBreak)
            h.showBreakSurface();
        const std::size_t mark = h.platform.log.size();
        if (c.right)
            h.platform.tray.rightClick();
        else
            h.platform.tray.leftClick();
        h.settle();
        EXPECT_EQ(h.logSince(mark), c.expected);
        if (c.right) {
            EXPECT_EQ(lastMenu(h).front(), c.duringBreak
                                               ? "break_in_progress | Break in progress | disabled"
                                               : "next_break | Next break in 20:00 | disabled");
        }
    }
}

TEST(TrayClickTest, MenuItemsActByKeyAndOnlyQuitDuringABreak) {
    struct Case {
        const char* key;
        bool duringBreak;
        Log windowCalls;
        bool postponed;
        bool quit;
    };
    // Outside a break each key acts: settings run the transition, postpone moves the break and
    // quit exits. During a break only quit acts.
    const Case cases[] = {
        {"show_settings", false, settingsTransitionSteps, false, false},
        {"postpone_next_break", false, {}, true, false},
        {"quit", false, {"window.removeListener", "window.setPreventClose(false)"}, false, true},
        {"next_break", false, {}, false, false},
        {"show_settings", true, {}, false, false},
        {"postpone_next_break", true, {}, false, false},
        {"next_break", true, {}, false, false},
        {"quit", true, {"window.removeListener", "window.setPreventClose(false)"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.duringBreak ? " during a break" : ""));
        CoordinatorHarness h;
        h.startUp();
        // The menu was opened before the break began: its items are still clickable.
        if (c.duringBreak)
            h.showBreakSurface();
        const std::size_t mark = h.platform.log.size();
        // The assert requires the fake tray to find an item with this key.
        ASSERT_TRUE(h.platform.tray.click(c.key));
        h.settle();
        const Log log = h.logSince(mark);
        EXPECT_EQ(windowCalls(log), c.windowCalls);
        EXPECT_EQ(h.runtime->isPostponed(), c.postponed);
        EXPECT_EQ(h.exitCodes, c.quit ? std::vector<int>{0} : std::vector<int>{});
        if (c.postponed) {
            EXPECT_EQ(lastMenu(h).front(), "next_break | Postponed break in 25:00 | disabled");
        }
        if (c.quit && c.duringBreak) {
            // Quitting during a break ends the break before anything else.
            EXPECT_EQ(log.front(), "system.endBreak");
        }
    }
}

// ---- postponeNextBreak ----

TEST(PostponeNextBreakTest, RefusesUnlessTheTimerRunsFreely) {
    struct Case {
        const char* name;
        const char* stored;
        std::function<void(CoordinatorHarness&)> given;
        // initialized says whether initialize runs after the runtime starts; without it the
        // coordinator has no runtime to postpone.
        bool initialized;
        bool answer;
        // menuRefreshed: strict mode and the limit refuse, yet still send a fresh menu; the
        // earlier refusals send none.
        bool menuRefreshed;
    };
    const Case cases[] = {
        {"no runtime yet", "{}", [](CoordinatorHarness&) {}, false, false, false},
        {"timer stopped", "{}", [](CoordinatorHarness& h) { h.perform(h.runtime->stop()); }, true,
         false, false},
        {"held by inactivity", "{}",
         [](CoordinatorHarness& h) {
             h.activity.set(true, seconds(61));
             h.settle();
         },
         true, false, false},
        {"break shown", "{}", [](CoordinatorHarness& h) { h.showBreakSurface(); }, true, false,
         false},
        {"strict mode", R"({"strict_mode": true})", [](CoordinatorHarness&) {}, true, false, true},
        {"at the limit", R"({"consecutiveSkipsOrPostpones": 2})", [](CoordinatorHarness&) {}, true,
         false, true},
        {"allowed", "{}", [](CoordinatorHarness&) {}, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.givenStored(c.stored);
        h.startRuntime();
        if (c.initialized)
            h.initialize();
        c.given(h);
        const auto nextBefore = h.runtime->nextBreakAt();
        const std::int64_t countBefore = h.runtime->consecutiveSkipsOrPostpones();
        // The state is recorded before the call, so a refusal can be shown to leave the next
        // break, the count and the menus untouched.
        const std::size_t menus = h.platform.tray.menus.size();

        EXPECT_EQ(h.perform(h.coordinator->postponeNextBreak()), c.answer);
        EXPECT_EQ(h.platform.tray.menus.size(), menus + (c.menuRefreshed ? 1 : 0));
        if (c.answer) {
            ASSERT_TRUE(nextBefore);
            // An accepted call moves the next break by the 5-minute default and counts one more
            // consecutive postponement.
            EXPECT_EQ(h.runtime->nextBreakAt(), *nextBefore + minutes(5));
            EXPECT_EQ(h.runtime->consecutiveSkipsOrPostpones(), countBefore + 1);
            EXPECT_EQ(lastMenu(h).front(), "next_break | Postponed break in 25:00 | disabled");
        } else {
            EXPECT_EQ(h.runtime->nextBreakAt(), nextBefore);
            EXPECT_EQ(h.runtime->consecutiveSkipsOrPostpones(), countBefore);
        }
    }
}

} // namespace
