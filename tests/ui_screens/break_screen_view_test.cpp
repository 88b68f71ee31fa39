// The break screen as the user sees it: rendered by Qt Quick on the X server, pressed with
// real mouse and key events, in light and dark, normal, strict and at the limit.

#include "break_screen_fixture.h"
#include "view_harness.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::seconds;
using Action = DesktopBreakAction;

namespace {

// Returns an empty string for a null item, so a missing item shows up as a failed text comparison,
// not a crash.
QString textOf(const QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

// Reads the Name that assistive tools get through Qt's accessibility interface; empty when the
// item or its interface is missing.
QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

class BreakScreenViewTest : public BreakScreenFixture {
protected:
    // Closing in the destructor also checks the last view's QML warnings.
    ~BreakScreenViewTest() override { close(); }

    // A break of 30 s over a runtime loaded from `stored`, in a window of `size`.
    void show(const std::string& stored, bool dark = false, QSize size = {1280, 800}) {
        // The previous view is closed first, so its warnings are checked and it is gone before the
        // runtime is restarted under it.
        close();
        restart();
        startRuntime(stored);
        screen = makeScreen(seconds(30));
        view = std::make_unique<ViewHarness>(size);
        view->useDarkTheme(dark);
        // The break state is handed to the QML as its breakState property; the view keeps a raw
        // pointer into `screen`.
        view->load(QStringLiteral("DesktopBreakScreen.qml"),
                   {{QStringLiteral("breakState"), QVariant::fromValue(screen.get())}});
    }

    void close() {
        if (view) {
            // Any QML warning fails the test, and the first one is printed.
            EXPECT_TRUE(view->warnings().empty()) << view->warnings().front();
        }
        // The view goes before the screen state it points into.
        view.reset();
        screen.reset();
    }

    QQuickItem* item(const char* name) { return view->item(QString::fromLatin1(name)); }

    std::unique_ptr<DesktopBreakScreenState> screen;
    std::unique_ptr<ViewHarness> view;
};

TEST_F(BreakScreenViewTest, LooksNormalStrictAndAtTheLimitInLightAndDark) {
    struct Case {
        const char* screenshot;
        const char* stored;
        bool dark;
        bool actionsVisible;
        const char* note;
    };
    // One of two consecutive skips leaves the actions shown; two reaches the limit and hides them,
    // as strict mode does, each with its own note.
    const Case cases[] = {
        {"break-normal-light", R"({"consecutiveSkipsOrPostpones": 1})", false, true,
         "1 of 2 consecutive skips or postponements used"},
        {"break-normal-dark", R"({"consecutiveSkipsOrPostpones": 1})", true, true,
         "1 of 2 consecutive skips or postponements used"},
        {"break-strict-light", R"({"strict_mode": true})", false, false,
         "Strict mode is on. Complete the break to continue."},
        {"break-strict-dark", R"({"strict_mode": true})", true, false,
         "Strict mode is on. Complete the break to continue."},
        {"break-limit-light", R"({"consecutiveSkipsOrPostpones": 2})", false, false,
         "Skip limit reached. Complete this break to reset it."},
        {"break-limit-dark", R"({"consecutiveSkipsOrPostpones": 2})", true, false,
         "Skip limit reached. Complete this break to reset it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenshot);
        show(c.stored, c.dark);
        const ThemePalette& palette = c.dark ? ThemePalette::dark() : ThemePalette::light();
        ASSERT_EQ(view->theme().palette(), palette);

        QQuickItem* eye = item("desktop-break-eye");
        QQuickItem* headline = item("desktop-break-headline");
        QQuickItem* instruction = item("desktop-break-instruction");
        QQuickItem* countdown = item("desktop-break-countdown");
        QQuickItem* actions = item("desktop-break-actions");
        QQuickItem* note = item("desktop-break-note");
        // ASSERT here leaves the whole test, so a missing item stops the remaining cases too.
        ASSERT_TRUE(eye && headline && instruction && countdown && actions && note);

        EXPECT_EQ(textOf(headline), "Give your eyes a moment");
        EXPECT_EQ(textOf(instruction),
                  "Look at something about 20 feet away and let your eyes relax.");
        // A 30 s break with no time advanced shows 30, and screen readers get the full phrase.
        EXPECT_EQ(textOf(countdown), "30");
        EXPECT_EQ(accessibleName(countdown), "30 seconds remaining");
        EXPECT_EQ(actions->isVisible(), c.actionsVisible);
        EXPECT_EQ(textOf(note), c.note);
        if (c.actionsVisible) {
            EXPECT_EQ(textOf(item("desktop-break-postpone")), "Postpone 5 min");
            EXPECT_EQ(textOf(item("desktop-break-skip")), "Skip");
        }

        // The eye: 72 pixels in the primary colour; the countdown in primary too.
        EXPECT_EQ(eye->width(), 72);
        EXPECT_EQ(eye->height(), 72);
        EXPECT_EQ(eye->property("color").value<QColor>(), palette.primary);
        EXPECT_EQ(countdown->property("color").value<QColor>(), palette.primary);
        EXPECT_EQ(headline->property("color").value<QColor>(), palette.onSurface);
        EXPECT_EQ(headline->property("font").value<QFont>().family(), "Poppins");

        // Centred in the window, at most 720 wide, vertically centred.
        const QRectF head = view->rectOf(headline);
        // The window is 1280 wide by default, so a centred headline has its centre at x = 640.
        EXPECT_NEAR(head.center().x(), 640, 1);
        EXPECT_LE(head.width(), 720);
        const double above = view->rectOf(eye).top();
        const double below = 800 - view->rectOf(note).bottom();
        // Vertical centring is checked as equal space above the eye and below the note, within 2
        // px, in the 800-high window.
        EXPECT_NEAR(above, below, 2);
        EXPECT_GT(above, 48);

        const QImage shot = view->screenshot(c.screenshot);
        EXPECT_TRUE(similar(shot.pixelColor(8, 8), palette.background));
        EXPECT_TRUE(similar(shot.pixelColor(view->centreOf(eye)), palette.primary))
            << "the eye's pupil";
        // Corner samples at 8,8 and 1270,790 lie inside the 1280x800 window and must show the page
        // background.
        EXPECT_TRUE(similar(shot.pixelColor(1270, 790), palette.background));
    }
}

TEST_F(BreakScreenViewTest, CountdownOnScreenFollowsTheClock) {
    show("{}");
    QQuickItem* countdown = item("desktop-break-countdown");
    // 30 s minus 1 s gives 29; after 12 s more, 30 - 13 gives 17.
    advance(seconds(1));
    view->settle();
    EXPECT_EQ(textOf(countdown), "29");
    EXPECT_EQ(accessibleName(countdown), "29 seconds remaining");
    advance(seconds(12));
    view->settle();
    EXPECT_EQ(textOf(countdown), "17");
}

TEST_F(BreakScreenViewTest, ButtonsResolveOnceAndComeBackAfterARefusal) {
    // The gate holds back the next answer, a refusal, so the buttons can be checked while the
    // request is still open.
    auto gate = holdNextAnswer(ScriptedAnswer::refused);
    show("{}");
    QQuickItem* postpone = item("desktop-break-postpone");
    QQuickItem* skip = item("desktop-break-skip");
    view->click(skip);
    // Both buttons are disabled as soon as one is pressed, so the next two clicks record no second
    // action.
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::skip}));
    EXPECT_FALSE(postpone->isEnabled());
    EXPECT_FALSE(skip->isEnabled());
    view->screenshot("break-resolving-light");
    view->click(skip);
    view->click(postpone);
    EXPECT_EQ(script.calls.size(), 1u) << "disabled while the first request is answered";

    // Once the refusal arrives, both buttons must be enabled again.
    gate->open();
    view->settle();
    EXPECT_TRUE(postpone->isEnabled());
    EXPECT_TRUE(skip->isEnabled());

    // The next answer is queued as resolved; after it the pressed button stays disabled.
    script.answers.push_back({ScriptedAnswer::resolved, nullptr});
    view->click(postpone);
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::skip, Action::postpone}));
    EXPECT_FALSE(postpone->isEnabled()) << "resolved: stays disabled until taken down";
}

TEST_F(BreakScreenViewTest, HandlesNoKeys) {
    show("{}");
    // The click on the headline goes to the window before the keys, which are then sent to it.
    view->click(item("desktop-break-headline"));
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter,
                              Qt::Key_Tab, Qt::Key_Space, Qt::Key_Backspace}) {
        QTest::keyClick(&view->window(), key);
        view->settle();
    }
    // Alt+F4 must neither close the window nor record an action.
    QTest::keyClick(&view->window(), Qt::Key_F4, Qt::AltModifier);
    view->settle();
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(screen->isShown());
    EXPECT_TRUE(view->window().isVisible());
}

// The screen takes no keys, but its buttons take the keyboard as every button does: Tab
// reaches them in reading order with a visible ring, and Enter presses the focused one.
TEST_F(BreakScreenViewTest, TabReachesTheButtonsWithARingAndEnterPressesThem) {
    show("{}");
    auto press = [&](Qt::Key key) {
        QTest::keyClick(&view->window(), key);
        view->settle();
    };
    // After activation no button holds the focus, so a stray key cannot press one.
    view->activate();
    EXPECT_NE(view->window().activeFocusItem(), item("desktop-break-postpone"));
    EXPECT_NE(view->window().activeFocusItem(), item("desktop-break-skip"))
        << "no button has the focus when the screen shows: a stray key presses nothing";
    // Tab order is postpone then skip, and only the focused button's ring is visible.
    press(Qt::Key_Tab);
    ASSERT_EQ(view->window().activeFocusItem(), item("desktop-break-postpone"));
    EXPECT_TRUE(item("desktop-break-postpone-focus")->isVisible());
    press(Qt::Key_Tab);
    ASSERT_EQ(view->window().activeFocusItem(), item("desktop-break-skip"));
    EXPECT_TRUE(item("desktop-break-skip-focus")->isVisible());
    EXPECT_FALSE(item("desktop-break-postpone-focus")->isVisible());
    view->screenshot("break-focus-on-skip-light");
    // Return presses the focused button, here skip.
    press(Qt::Key_Return);
    EXPECT_EQ(script.calls, (std::vector<Action>{Action::skip}));
}

TEST_F(BreakScreenViewTest, ContentSitsAtTheRectangleOfThePrimaryDisplay) {
    // The view is 1600x800 and stands for two displays; the content rectangle is the right half's
    // 800x600 area starting at 800,100.
    show(R"({"consecutiveSkipsOrPostpones": 1})", false, {1600, 800});
    // The window spans two displays; the primary one is the right half.
    view->root()->setProperty("hasContentRect", true);
    view->root()->setProperty("contentRect", QRectF(800, 100, 800, 600));
    view->settle();
    EXPECT_EQ(view->rectOf(item("desktop-break-content")), QRectF(800, 100, 800, 600));
    // The headline centres in the content rectangle: 800 + 800 / 2 = 1200.
    EXPECT_NEAR(view->rectOf(item("desktop-break-headline")).center().x(), 1200, 1);
    const QImage shot = view->screenshot("break-content-rect-light");
    // The other display shows the plain page background.
    for (int x = 20; x < 800; x += 40)
        for (int y = 20; y < 800; y += 40)
            ASSERT_TRUE(similar(shot.pixelColor(x, y), ThemePalette::light().background))
                << x << "," << y;

    view->root()->setProperty("hasContentRect", false);
    view->settle();
    // Without a content rectangle the content centres in the whole window: 1600 / 2 = 800.
    EXPECT_NEAR(view->rectOf(item("desktop-break-headline")).center().x(), 800, 1);
}

TEST_F(BreakScreenViewTest, ScrollsWhenTheWindowIsTooShort) {
    // At 420 px high the content no longer fits, so it must become scrollable and show a
    // scrollbar.
    show("{}", false, {900, 420});
    auto* content = item("desktop-break-content");
    EXPECT_TRUE(content->property("interactive").toBool());
    EXPECT_TRUE(item("desktop-break-scrollbar")->isVisible());
    const double before = content->property("contentY").toDouble();
    // A wheel delta of -360 scrolls down, which must raise contentY above its starting value.
    view->wheel(view->centreOf(content), QPoint(0, -360));
    EXPECT_TRUE(view->waitFor([&] { return content->property("contentY").toDouble() > before; }));
    view->screenshot("break-short-window-light");

    // At 800 px high everything fits again, so scrolling and the scrollbar go away.
    view->resize({900, 800});
    EXPECT_FALSE(content->property("interactive").toBool());
    EXPECT_FALSE(item("desktop-break-scrollbar")->isVisible());
}

TEST_F(BreakScreenViewTest, ButtonsSitSideBySideAndStackOnNarrowWindows) {
    show("{}");
    QRectF postpone = view->rectOf(item("desktop-break-postpone"));
    QRectF skip = view->rectOf(item("desktop-break-skip"));
    EXPECT_EQ(postpone.top(), skip.top()) << "side by side";
    EXPECT_LT(postpone.right(), skip.left());
    // At 1280 wide the buttons share one row, and the pair is centred on x = 640.
    EXPECT_NEAR((postpone.left() + skip.right()) / 2, 640, 1) << "centred as a pair";

    // At 300 wide the buttons stack, skip below postpone, each centred at x = 150.
    view->resize({300, 800});
    postpone = view->rectOf(item("desktop-break-postpone"));
    skip = view->rectOf(item("desktop-break-skip"));
    EXPECT_GE(skip.top(), postpone.bottom()) << "stacked";
    EXPECT_NEAR(postpone.center().x(), 150, 1);
    EXPECT_NEAR(skip.center().x(), 150, 1);
    // The headline leaves at least 96 px of width unused: at most 300 - 96 = 204 wide.
    EXPECT_LE(view->rectOf(item("desktop-break-headline")).width(), 300 - 96);
    view->screenshot("break-narrow-light");
}

} // namespace
