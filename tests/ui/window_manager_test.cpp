// The window manager against a real X server without a window manager: what the server
// holds is read back over a second X connection. Without a window manager nobody acts on
// _NET_WM_STATE requests, so the state of a mapped window is checked as the client messages
// that reach the root window, and the state of an unmapped window as its property.

#include "display_test_support.h"
#include "engine/platform/linux/qt_window_manager.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// Linear search over the atom names read back from the server; stateBecomes and the window-type
// check both use it.
bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Counts every onWindowClose call it gets, so one instance that stays registered and one that is
// removed can be told apart by their counts.
class CloseCounter : public WindowListener {
public:
    void onWindowClose() override { ++closes; }
    int closes = 0;
};

// Each test gets a fresh 640x480 window attached to a fresh manager, over its own XClient
// connection that reads back what the server holds.
class WindowManagerTest : public ::testing::Test {
protected:
    WindowManagerTest() {
        window = std::make_unique<QQuickWindow>();
        window->resize(640, 480);
        manager.setWindow(window.get());
        // winId() makes Qt create the native X window now, before any manager call, so wid can be
        // used for property reads on a window that was never shown and compared later to detect a
        // recreated native window.
        wid = static_cast<std::uint32_t>(window->winId());
    }

    std::vector<std::string> netWmState() { return x.atomNames(wid, "_NET_WM_STATE"); }

    // The application's requests reach the server on its own connection; wait until the
    // property shows the expected atoms (and none of the unexpected ones).
    ::testing::AssertionResult stateBecomes(const std::vector<std::string>& present,
                                            const std::vector<std::string>& absent) {
        // Re-reads the property on every poll, because the application's requests travel on its
        // own connection and may not have reached the server yet.
        const auto matches = [&] {
            const auto state = netWmState();
            return std::all_of(present.begin(), present.end(),
                               [&](const std::string& a) { return has(state, a); }) &&
                   std::none_of(absent.begin(), absent.end(),
                                [&](const std::string& a) { return has(state, a); });
        };
        // On timeout the failure message reads the property once more, so the report shows the
        // state as it stands after the wait.
        if (waitUntil(matches))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "_NET_WM_STATE is " << ::testing::PrintToString(netWmState());
    }

    // Both sides must agree: Qt must see the window exposed and the server must report it
    // viewable; only then do root-window messages and map-time properties reflect a mapped window.
    void showAndWaitMapped() {
        await(manager.show());
        ASSERT_TRUE(waitUntil([&] { return window->isExposed() && x.isViewable(wid); }));
    }

    // The _NET_WM_STATE requests for our window seen on the root window so far.
    std::vector<XClient::ClientMessage>& stateRequests() {
        // takeRootMessages hands over only the messages not yet taken, so the matching ones are
        // kept in requests; a later call still sees a request that arrived during an earlier poll.
        for (auto& message : x.takeRootMessages())
            if (message.window == wid && message.type == "_NET_WM_STATE")
                requests.push_back(message);
        return requests;
    }
    // Matches an EWMH _NET_WM_STATE client message: data[0] is the action (1 add, 0 remove),
    // data[1] and data[2] are the two state atoms, and data[3] == 1 marks the request as coming
    // from a normal application.
    bool sawRequest(bool add, const std::string& first, const std::string& second) {
        const auto a = x.atom(first), b = x.atom(second);
        const auto& all = stateRequests();
        return std::any_of(all.begin(), all.end(), [&](const XClient::ClientMessage& m) {
            return m.data[0] == (add ? 1u : 0u) && m.data[1] == a && m.data[2] == b &&
                   m.data[3] == 1u;
        });
    }

    // _MOTIF_WM_HINTS is read as five cardinals: flags, functions, decorations, input mode and
    // status; the tests use only the first three.
    std::vector<std::uint32_t> motifHints() {
        return x.cardinalProperty(wid, "_MOTIF_WM_HINTS", x.atom("_MOTIF_WM_HINTS"));
    }

    IsolatedEnvironment env;
    XClient x;
    QtWindowManager manager;
    // Declared after manager, so it is destroyed before the manager that was given its pointer.
    std::unique_ptr<QQuickWindow> window;
    std::uint32_t wid = 0;
    // Grows for the whole test; stateRequests appends to it and never clears it.
    std::vector<XClient::ClientMessage> requests;
};

// With no window attached, only ensureInitialized succeeds; every other operation, including
// waitUntilReadyToShow with empty options, must throw PlatformError.
TEST(WindowManagerWithoutWindow, EveryOperationButInitialisingFailsWithPlatformError) {
    QtWindowManager manager;
    // A window attached later is made native then: nothing to initialise before.
    EXPECT_NO_THROW(await(manager.ensureInitialized()));
    // Each operation is paired with its name so that a failing EXPECT_THROW reports which one did
    // not throw.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> operations = {
        {"waitUntilReadyToShow", [&] { return manager.waitUntilReadyToShow({}, [] {}); }},
        {"setPreventClose", [&] { return manager.setPreventClose(true); }},
        {"show", [&] { return manager.show(); }},
        {"hide", [&] { return manager.hide(); }},
        {"focus", [&] { return manager.focus(); }},
        {"setSkipTaskbar", [&] { return manager.setSkipTaskbar(true); }},
        {"setAlwaysOnTop", [&] { return manager.setAlwaysOnTop(true); }},
        {"setClosable", [&] { return manager.setClosable(false); }},
        {"setMinimizable", [&] { return manager.setMinimizable(false); }},
        {"setResizable", [&] { return manager.setResizable(false); }},
        {"setFullScreen", [&] { return manager.setFullScreen(true); }},
        {"setTitleBarStyle",
         [&] { return manager.setTitleBarStyle(TitleBarStyle::hidden, false); }},
        {"setBounds", [&] { return manager.setBounds(Rect::fromLTWH(0, 0, 10, 10)); }},
        {"setSize",
         [&] {
             return manager.setSize(Size{10, 10});
         }},
        {"center", [&] { return manager.center(); }},
    };
    for (const auto& [name, operation] : operations)
        EXPECT_THROW(await(operation()), PlatformError) << name;
}

// The test's own connection writes _NET_WM_STATE_STICKY first, standing in for another client;
// each later change must add or remove only the manager's own atoms and leave this one in place.
TEST_F(WindowManagerTest, HiddenWindowCarriesSkipTaskbarAndAboveInItsNetWmState) {
    // Another client's state atom must survive our changes.
    x.setAtoms(wid, "_NET_WM_STATE", {"_NET_WM_STATE_STICKY"});

    await(manager.setSkipTaskbar(true));
    EXPECT_TRUE(stateBecomes({"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"},
                             {"_NET_WM_STATE_ABOVE"}));

    await(manager.setAlwaysOnTop(true));
    await(manager.setSkipTaskbar(false));
    // After always-on-top is set and skip-taskbar is cleared, the property must hold ABOVE,
    // STAYS_ON_TOP and the foreign STICKY, and neither SKIP_TASKBAR nor SKIP_PAGER.
    EXPECT_TRUE(
        stateBecomes({"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP", "_NET_WM_STATE_STICKY"},
                     {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}));

    // Leaving the taskbar must not turn the window into another kind of window.
    const auto type = x.atomNames(wid, "_NET_WM_WINDOW_TYPE");
    // _NET_WM_WINDOW_TYPE_NORMAL must still be present after the skip-taskbar changes.
    EXPECT_TRUE(has(type, "_NET_WM_WINDOW_TYPE_NORMAL")) << ::testing::PrintToString(type);
}

TEST_F(WindowManagerTest, StateSetWhileHiddenIsInPlaceWhenTheWindowIsMappedAndKeepsItsWindow) {
    await(manager.setSkipTaskbar(true));
    await(manager.setAlwaysOnTop(true));
    showAndWaitMapped();
    // The same X id after the first map shows that the state set while hidden was written onto the
    // existing native window, not onto a recreated one.
    EXPECT_EQ(static_cast<std::uint32_t>(window->winId()), wid) << "native window recreated";
    EXPECT_TRUE(stateBecomes({"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"}, {}));

    // Changed while hidden again, the next map carries the new state.
    await(manager.hide());
    // Waiting for the unmap makes sure the following change is made while the window is hidden, so
    // it goes through the hidden-window path that writes the property.
    ASSERT_TRUE(waitUntil([&] { return !x.isViewable(wid); }));
    await(manager.setAlwaysOnTop(false));
    showAndWaitMapped();
    EXPECT_TRUE(stateBecomes({"_NET_WM_STATE_SKIP_TASKBAR"},
                             {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP"}));
    EXPECT_EQ(static_cast<std::uint32_t>(window->winId()), wid);
}

// Once mapped, state changes must go to the root window as _NET_WM_STATE client messages; with no
// window manager running, those messages are what the test can observe.
TEST_F(WindowManagerTest, MappedWindowAsksTheWindowManagerThroughTheRootWindow) {
    showAndWaitMapped();
    // Watching starts after the map, and each case below then waits for its own message among the
    // collected requests.
    x.watchRootMessages();

    struct Case {
        std::function<QCoro::Task<>()> operation;
        bool add;
        const char* first;
        const char* second;
    };
    // Each case gives the operation and the expected message: add or remove, and the two atoms it
    // carries, e.g. skip-taskbar sends SKIP_TASKBAR together with SKIP_PAGER.
    const std::vector<Case> cases = {
        {[&] { return manager.setSkipTaskbar(true); }, true, "_NET_WM_STATE_SKIP_TASKBAR",
         "_NET_WM_STATE_SKIP_PAGER"},
        {[&] { return manager.setAlwaysOnTop(true); }, true, "_NET_WM_STATE_ABOVE",
         "_NET_WM_STATE_STAYS_ON_TOP"},
        {[&] { return manager.setSkipTaskbar(false); }, false, "_NET_WM_STATE_SKIP_TASKBAR",
         "_NET_WM_STATE_SKIP_PAGER"},
        {[&] { return manager.setAlwaysOnTop(false); }, false, "_NET_WM_STATE_ABOVE",
         "_NET_WM_STATE_STAYS_ON_TOP"},
    };
    for (const auto& c : cases) {
        await(c.operation());
        EXPECT_TRUE(waitUntil([&] { return sawRequest(c.add, c.first, c.second); }))
            << (c.add ? "add " : "remove ") << c.first;
    }

    // What was asked while mapped is written into the property before the next map, so a
    // window manager that dropped the state on unmap gets it back.
    await(manager.setSkipTaskbar(true));
    // Skip-taskbar was last asked for while mapped; after hide and the next map the property must
    // show it, with ABOVE absent because always-on-top was last removed.
    await(manager.hide());
    ASSERT_TRUE(waitUntil([&] { return !x.isViewable(wid); }));
    showAndWaitMapped();
    EXPECT_TRUE(stateBecomes({"_NET_WM_STATE_SKIP_TASKBAR"}, {"_NET_WM_STATE_ABOVE"}));
}

// Only the listener still registered when a close happens is called; `removed` is added and
// removed before the window is shown, so its count must stay 0.
TEST_F(WindowManagerTest, CloseRequestsAreInterceptedOnlyWhilePreventCloseIsSet) {
    CloseCounter listener, removed;
    manager.addListener(&listener);
    manager.addListener(&removed);
    manager.removeListener(&removed);
    showAndWaitMapped();

    await(manager.setPreventClose(true));
    // WM_DELETE_WINDOW is the close request a window manager sends for the close button; with
    // prevent-close set it must reach the listener and not close the window.
    x.sendDeleteWindow(wid); // what a window manager sends for the close button
    ASSERT_TRUE(waitUntil([&] { return listener.closes == 1; }));
    // Qt's own close() is refused while prevent-close is on and counts as the listener's second
    // close, taking closes from 1 to 2.
    EXPECT_FALSE(window->close()); // Qt's own close request
    EXPECT_EQ(listener.closes, 2);
    // The short spin gives a late hide or unmap a chance to show up before visibility is checked.
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(x.isViewable(wid));
    EXPECT_EQ(removed.closes, 0);

    // With prevent-close cleared, the same delete request closes the window and the listener is
    // not called again, so closes stays at 2.
    await(manager.setPreventClose(false));
    x.sendDeleteWindow(wid);
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(listener.closes, 2);
}

TEST_F(WindowManagerTest, BoundsAreTheGeometryTheServerHolds) {
    // Bounds may start at a negative x and span more than one display; e.g. -1280,0 3200x1080 runs
    // from x = -1280 to x = 1920.
    const std::vector<Rect> cases = {
        Rect::fromLTWH(100, 50, 800, 600),
        Rect::fromLTWH(-1280, 0, 3200, 1080), // a display left of the primary one
        Rect::fromLTWH(0, 0, 1920, 1080),
    };
    showAndWaitMapped();
    for (const Rect& bounds : cases) {
        await(manager.setBounds(bounds));
        const QRect expected(int(bounds.left), int(bounds.top), int(bounds.width()),
                             int(bounds.height()));
        EXPECT_TRUE(waitUntil([&] { return x.geometry(wid) == expected; }))
            << "expected " << expected.x() << "," << expected.y() << " " << expected.width() << "x"
            << expected.height() << " got " << x.geometry(wid).x() << "," << x.geometry(wid).y()
            << " " << x.geometry(wid).width() << "x" << x.geometry(wid).height();
    }
    // This Rect is built directly instead of through fromLTWH, and setBounds must refuse it with
    // PlatformError.
    EXPECT_THROW(await(manager.setBounds(Rect{10, 10, 10, 50})), PlatformError);
}

// Bounds set while the window is not resizable must still be taken, and the fixed size must then
// follow those bounds.
TEST_F(WindowManagerTest, NonResizableWindowTakesNewBoundsAndStaysFixedAtThem) {
    await(manager.setResizable(false));
    await(manager.setBounds(Rect::fromLTWH(-1280, 0, 3200, 1080)));
    showAndWaitMapped();
    EXPECT_TRUE(waitUntil([&] { return x.geometry(wid) == QRect(-1280, 0, 3200, 1080); }));
    // WM_NORMAL_HINTS: flags, x, y, w, h, min w, min h, max w, max h, ...
    constexpr std::uint32_t programMinSize = 1u << 4, programMaxSize = 1u << 5;
    const auto sizeHints = [&] {
        return x.cardinalProperty(wid, "WM_NORMAL_HINTS", x.atom("WM_SIZE_HINTS"));
    };
    const auto fixedAt = [&](std::uint32_t w, std::uint32_t h) {
        const auto hints = sizeHints();
        // Fixed means the minimum and the maximum both equal the size, e.g. min 3200x1080 and max
        // 3200x1080; the size check keeps a short property from being indexed past its end.
        return hints.size() >= 9 && (hints[0] & programMinSize) && (hints[0] & programMaxSize) &&
               hints[5] == w && hints[6] == h && hints[7] == w && hints[8] == h;
    };
    EXPECT_TRUE(waitUntil([&] { return fixedAt(3200, 1080); }))
        << ::testing::PrintToString(sizeHints());

    // Becoming resizable again must clear the PMaxSize flag; a minimum may remain.
    await(manager.setResizable(true));
    EXPECT_TRUE(waitUntil([&] {
        const auto hints = sizeHints();
        return hints.size() >= 9 && !(hints[0] & programMaxSize);
    })) << ::testing::PrintToString(sizeHints());
}

// Bounds that fit one screen make full screen the window manager's state: the
// _NET_WM_STATE_FULLSCREEN atom is written before the map, and the manager does not report a
// spanning full screen.
TEST_F(WindowManagerTest, FullScreenWithinOneScreenIsTheWindowManagersFullScreenState) {
    await(manager.setBounds(Rect::fromLTWH(0, 0, 1920, 1080)));
    await(manager.setFullScreen(true));
    showAndWaitMapped();
    EXPECT_TRUE(stateBecomes({"_NET_WM_STATE_FULLSCREEN"}, {}));
    EXPECT_FALSE(manager.isSpanningFullScreen());

    // Full screen is cleared only after the window is unmapped, so the next map must come up
    // without Qt's full-screen state.
    await(manager.hide());
    ASSERT_TRUE(waitUntil([&] { return !x.isViewable(wid); }));
    await(manager.setFullScreen(false));
    showAndWaitMapped();
    EXPECT_FALSE(window->windowStates() & Qt::WindowFullScreen);
}

// Bounds wider than any single screen, here -1280..1920, take the spanning path: no FULLSCREEN
// atom, the geometry stays the union of the displays, and the Motif hints ask for no decorations.
TEST_F(WindowManagerTest, FullScreenOverBoundsBeyondOneScreenKeepsTheBoundsFrameless) {
    const QRect unionOfDisplays(-1280, 0, 3200, 1080);
    await(manager.setBounds(Rect::fromLTWH(-1280, 0, 3200, 1080)));
    await(manager.setFullScreen(true));
    showAndWaitMapped();
    EXPECT_TRUE(manager.isSpanningFullScreen());
    EXPECT_TRUE(stateBecomes({}, {"_NET_WM_STATE_FULLSCREEN"}));
    EXPECT_TRUE(waitUntil([&] { return x.geometry(wid) == unionOfDisplays; }));
    const auto frameless = [&] {
        const auto hints = motifHints();
        // Frameless means the decorations flag is set in hints[0] and the decorations value
        // hints[2] is 0.
        return hints.size() == 5 && (hints[0] & mwm::hintsDecorations) && hints[2] == 0;
    };
    EXPECT_TRUE(waitUntil(frameless)) << ::testing::PrintToString(motifHints());

    // Leaving full screen gives the title bar back.
    await(manager.setFullScreen(false));
    // Leaving the spanning full screen must set the title decoration bit again and leave the
    // geometry at the union of the displays.
    EXPECT_TRUE(waitUntil([&] {
        const auto hints = motifHints();
        return hints.size() == 5 && (hints[2] & mwm::decorTitle);
    })) << ::testing::PrintToString(motifHints());
    EXPECT_EQ(x.geometry(wid), unionOfDisplays);
}

TEST_F(WindowManagerTest, WindowButtonsAndFrameFollowTheSwitches) {
    struct Case {
        const char* name;
        bool closable, minimizable, resizable;
        TitleBarStyle style;
        bool buttons;
        bool close, minimize, maximize, title;
    };
    // Fields are the four switches and the buttons flag, then the expected close, minimize,
    // maximize and title; maximize follows resizable, hidden buttons clear all three, and a hidden
    // title bar clears everything.
    const std::vector<Case> cases = {
        {"everything", true, true, true, TitleBarStyle::normal, true, true, true, true, true},
        {"not closable", false, true, true, TitleBarStyle::normal, true, false, true, true, true},
        {"not minimisable", true, false, true, TitleBarStyle::normal, true, true, false, true,
         true},
        {"not resizable", true, true, false, TitleBarStyle::normal, true, true, true, false, true},
        {"none of them", false, false, false, TitleBarStyle::normal, true, false, false, false,
         true},
        {"buttons hidden", true, true, true, TitleBarStyle::normal, false, false, false, false,
         true},
        {"title bar hidden", true, true, true, TitleBarStyle::hidden, true, false, false, false,
         false},
    };
    for (const auto& c : cases) {
        await(manager.setClosable(c.closable));
        await(manager.setMinimizable(c.minimizable));
        await(manager.setResizable(c.resizable));
        await(manager.setTitleBarStyle(c.style, c.buttons));
        struct Seen {
            bool close, minimize, maximize, title;
            bool operator==(const Seen&) const = default;
        };
        // Decodes the Motif hints into what a window manager would offer; nullopt for a property
        // that is not five values long, so waitUntil keeps polling.
        const auto seen = [&]() -> std::optional<Seen> {
            const auto hints = motifHints();
            if (hints.size() != 5)
                return std::nullopt;
            const bool functionsGiven = hints[0] & mwm::hintsFunctions;
            const auto allows = [&](std::uint32_t bit) {
                // Without the functions hint, or with MWM_FUNC_ALL, everything is allowed.
                if (!functionsGiven || (hints[1] & mwm::funcAll))
                    return true;
                return bool(hints[1] & bit);
            };
            // A window counts as decorated when the decorations hint is absent or includes the
            // title bit.
            const bool decorated =
                !(hints[0] & mwm::hintsDecorations) || (hints[2] & mwm::decorTitle);
            if (!decorated) // no frame: no buttons either
                return Seen{false, false, false, false};
            return Seen{allows(mwm::funcClose), allows(mwm::funcMinimize),
                        allows(mwm::funcMaximize), true};
        };
        const Seen expected{c.close, c.minimize, c.maximize, c.title};
        // The cases run in table order on the same window, so each one starts from the state the
        // previous case left.
        EXPECT_TRUE(waitUntil([&] { return seen() == expected; }))
            << c.name << ": _MOTIF_WM_HINTS " << ::testing::PrintToString(motifHints());
    }
}

TEST_F(WindowManagerTest, CenterUsesTheAvailableAreaOfTheScreenUnderThePointer) {
    // The pointer at 1500,900 decides the screen, and the expected rectangle is taken from the
    // primary screen's available area, so this point must lie on that screen.
    x.warpPointer(1500, 900);
    await(manager.setSize(Size{920, 760}));
    await(manager.center());
    showAndWaitMapped();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // For an available area of 1920x1080 at 0,0, this gives x = (1920 - 920) / 2 = 500 and y =
    // (1080 - 760) / 2 = 160.
    const QRect expected(area.x() + (area.width() - 920) / 2, area.y() + (area.height() - 760) / 2,
                         920, 760);
    EXPECT_TRUE(waitUntil([&] { return x.geometry(wid) == expected; }))
        << x.geometry(wid).x() << "," << x.geometry(wid).y();
}

TEST_F(WindowManagerTest, ReadyToShowAppliesTheOptionsAndCallsBackOnce) {
    x.warpPointer(10, 10);
    int ready = 0;
    WindowOptions options;
    options.size = Size{920, 760};
    options.minimumSize = Size{760, 620};
    options.center = true;
    options.title = "Lumivo Desktop";
    // The callback may fire after the await returns, so the test waits for it, then spins 50 ms to
    // catch a second call.
    await(manager.waitUntilReadyToShow(options, [&] { ++ready; }));
    ASSERT_TRUE(waitUntil([&] { return ready > 0; }));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(ready, 1);

    EXPECT_EQ(x.textProperty(wid, "_NET_WM_NAME"), "Lumivo Desktop");
    // The minimum size from the options must appear in WM_NORMAL_HINTS as min width 760 at index 5
    // and min height 620 at index 6.
    const auto hints = x.cardinalProperty(wid, "WM_NORMAL_HINTS", x.atom("WM_SIZE_HINTS"));
    ASSERT_GE(hints.size(), 7u);
    EXPECT_EQ(hints[5], 760u);
    EXPECT_EQ(hints[6], 620u);
    showAndWaitMapped();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(waitUntil([&] {
        return x.geometry(wid) == QRect(area.x() + (area.width() - 920) / 2,
                                        area.y() + (area.height() - 760) / 2, 920, 760);
    }));
}

TEST_F(WindowManagerTest, ShowRestoresAMinimisedWindowAndGivesItTheFocus) {
    showAndWaitMapped();
    // The window is minimised and then hidden, so show() has to undo both the Qt minimised state
    // and the unmap.
    window->setWindowStates(Qt::WindowMinimized);
    await(manager.hide());
    ASSERT_TRUE(waitUntil([&] { return !x.isViewable(wid); }));

    await(manager.show());
    EXPECT_FALSE(window->windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(waitUntil([&] { return x.isViewable(wid) && x.inputFocus() == wid; }));
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window.get(); }));

    // focus() takes the focus back from another window.
    QQuickWindow other;
    other.resize(200, 200);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &other; }));
    await(manager.focus());
    EXPECT_TRUE(waitUntil([&] { return x.inputFocus() == wid; }));
}

} // namespace
