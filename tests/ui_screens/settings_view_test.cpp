// The settings page as the user sees it in the root window: every section's blocks and texts,
// the choice lists, the switches, the pause sheet, postponing, strict mode, the message bar
// and the keyboard, driven by real clicks and keys over the real runtime, coordinator and
// preference file. Screenshots of every section, light and dark, at the window's opening
// size and at its minimum size, go to build/ui-screenshots/.

#include "domain/models/preference_keys.h"
#include "settings_view_fixture.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// The contrast ratio of two colours (WCAG 2): 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance of a colour: each sRGB channel in 0..1 is linearised, then weighted with
    // green counting most and blue least, so white gives 1 and black gives 0.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            // Very dark channel values are scaled linearly and the rest follow the 2.4 power
            // curve; alpha is ignored throughout.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    // Both luminances are computed once, since the ratio needs to know which colour is the
    // lighter.
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance goes on top, so the order of the arguments does not matter. White on
    // black gives (1 + 0.05) / (0 + 0.05) = 21, and any colour against itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The order in which blocks must stack on the page. Each section test also uses this list to check
// that blocks outside the section are hidden.
const char* const allBlocks[] = {"timer", "statistics", "desktop", "routine", "behavior"};

// Combines gtest with the fixture, so each test reaches `view`, the harness `h`, `host` and
// `system`, and the fixture's helpers for opening, stepping time and pressing keys.
class SettingsViewTest : public ::testing::Test, public SettingsViewFixture {
protected:
    // Runs after every test, so any warning the view collected fails that test. The streamed
    // `front()` is only evaluated when the expectation fails, which means the list is never empty
    // when it is read.
    ~SettingsViewTest() override {
        EXPECT_TRUE(view.warnings().empty()) << view.warnings().front();
    }

    // Away from every control, so that no hover shows.
    void hoverAway() { view.hover(QPoint(view.window().width() - 40, 20)); }
    // Lets the sidebar's and the controls' animations end (they run on real time).
    void letAnimationsEnd() {
        // Waits on the wall clock, not the test clock, because these animations run on real time.
        // `settle` then processes whatever the animations left pending before the next check or
        // screenshot.
        QTest::qWait(320);
        view.settle();
    }
    // Builds a name like `settings-routine-dark-760x620` from the current window size, so the same
    // section shot at both sizes and both themes gives four distinct files.
    std::string shotName(const std::string& what, bool dark) {
        const QSize size = view.window().size();
        return "settings-" + what + "-" + (dark ? "dark" : "light") + "-" +
               std::to_string(size.width()) + "x" + std::to_string(size.height());
    }

    // An item that cannot be found counts as not shown, so this works for controls that are
    // unloaded as well as hidden.
    bool shown(const char* name) {
        QQuickItem* found = view.find<QQuickItem>(QString::fromLatin1(name));
        return found && found->isVisible();
    }
    // Reads the checked state as a screen reader reports it, not from a QML property.
    bool checked(const char* name) { return accessible(item(name)).checked; }
    QString barText() { return text("settings-message-text"); }
    bool barShown() { return shown("settings-message-bar"); }
    // The bar's own colour, beside its text.
    QColor barColour() {
        // Waits until the bar is fully opaque so the sampled pixel is not blended with the page
        // during its fade in. It then samples 6 pixels inside the left edge at mid height, where
        // the bar's fill shows and the text does not.
        QQuickItem* bar = item("settings-message-bar");
        view.waitFor([&] { return bar->opacity() == 1; });
        const QRectF r = view.rectOf(bar);
        return view.grab().pixelColor(int(r.left()) + 6, int(r.center().y()));
    }
    // A focus ring is drawn: its item shows and its left edge has the ring's colour.
    ::testing::AssertionResult ringDrawn(const QString& control, const QColor& colour) {
        // A ring is looked up by the control's object name plus `-focus`. A missing or hidden ring
        // fails at once, and the reason names the control.
        QQuickItem* ring = view.find<QQuickItem>(control + "-focus");
        if (!ring || !ring->isVisible())
            return ::testing::AssertionFailure() << "no ring on " << control.toStdString();
        const QRectF r = view.rectOf(ring);
        // Samples one pixel inside the ring's left edge at its vertical centre. The colour must
        // fall within `similar`'s tolerance of 40, and on a mismatch the colour actually drawn is
        // reported.
        const QColor drawn = view.grab().pixelColor(int(r.left()) + 1, int(r.center().y()));
        if (!similar(drawn, colour, 40))
            return ::testing::AssertionFailure() << "the ring on " << control.toStdString()
                                                 << " reads " << drawn.name().toStdString();
        return ::testing::AssertionSuccess();
    }
    // The item lies inside the page's scrolling body.
    bool inView(QQuickItem* control) {
        // Only the vertical extent is compared: the whole control must lie between the body's top
        // and bottom edges, so a partly scrolled-off control counts as out of view.
        const QRectF body = view.rectOf(item("settings-page-body"));
        const QRectF r = view.rectOf(control);
        return r.top() >= body.top() && r.bottom() <= body.bottom();
    }
    // Opens a choice list by clicking it and waits for its items.
    QQuickItem* openChoiceList(const QString& field, int itemIndex) {
        // A click on the field opens its list. The wait then requires the wanted item to be both
        // visible and laid out with a height, so that the later click lands on it.
        view.click(item(field));
        const QString name = field + "-item-" + QString::number(itemIndex);
        EXPECT_TRUE(view.waitFor([&] {
            QQuickItem* listItem = view.find<QQuickItem>(name);
            return listItem && listItem->isVisible() && view.rectOf(listItem).height() > 0;
        })) << "the list of "
            << field.toStdString() << " did not open";
        letAnimationsEnd();
        // The item is looked up again after the animations end. If the list never opened, this
        // returns null after a non-fatal failure, so the caller must tolerate or assert null.
        return view.find<QQuickItem>(name);
    }
    // Converts a time to epoch milliseconds, the form in which times are stored in the preference
    // file, for example the next break and the end of a pause.
    std::int64_t millis(DateTime t) { return toEpochMilliseconds(t); }
};

TEST_F(SettingsViewTest, EverySectionShowsItsBlocksTextsAndControls) {
    // Starts from stored statistics of 12 breaks, 3 skips and 12345 postponements. 12345 checks
    // that a five-digit count is shown in full.
    open(R"({"breaks": 12, "skipped": 3, "postponed": 12345})");
    struct Section {
        const char* name;
        const char* title;
        std::vector<std::string> blocks;
    };
    // Each section lists its title and the blocks it must show. A block not listed for a section
    // must be hidden while that section is open.
    const Section sections[] = {
        {"timer", "Timer", {"timer", "statistics"}},
        {"routine", "Timing", {"routine"}},
        {"behavior", "Behavior", {"behavior"}},
        {"system", "System", {"desktop"}},
    };
    // What each block says, and the controls it holds with what they say to screen readers.
    struct Text {
        const char* item;
        const char* text;
    };
    const std::map<std::string, std::vector<Text>> texts{
        {"timer",
         {{"settings-block-timer-title", "Timer"},
          {"settings-timer-headline", "Timer active"},
          {"settings-timer-detail", "Next break in 20:00"},
          {"settings-timer-postpone", "Postpone 5 min"}}},
        {"statistics",
         {{"settings-block-statistics-title", "Today"},
          {"settings-block-statistics-subtitle", "Your break count at a glance"},
          {"stats-done-value", "12"},
          {"stats-done-label", "Done"},
          {"stats-skip-value", "3"},
          {"stats-skip-label", "Skip"},
          {"stats-later-value", "12345"},
          {"stats-later-label", "Later"}}},
        {"desktop",
         {{"settings-block-desktop-title", "Desktop"},
          {"desktop-launch-at-login-title", "Launch at login"},
          {"desktop-launch-at-login-subtitle", "Start Lumivo automatically when you sign in."},
          {"desktop-open-window-at-launch-title", "Open window at launch"},
          {"desktop-open-window-at-launch-subtitle",
           "Show Settings when Lumivo starts instead of staying quietly in the tray."},
          {"desktop-tray-countdown-title", "Tray countdown"},
          {"desktop-tray-countdown-subtitle", "Show the remaining time in the tray menu."},
          {"desktop-check-for-updates-title", "Check for updates"},
          {"desktop-check-for-updates-subtitle", "Look for a signed Lumivo Desktop update."},
          {"desktop-notice-text",
           "Closing the window keeps Lumivo running in the tray. GNOME on X11 detected; "
           "multi-monitor break enforcement is under active validation."}}},
        {"routine",
         {{"settings-block-routine-title", "Routine"},
          {"settings-break-interval-label", "Break Interval"},
          {"settings-break-interval-value", "20 minutes"},
          {"settings-break-duration-label", "Break Duration"},
          {"settings-break-duration-value", "30 seconds"},
          {"settings-postpone-duration-label", "Postpone Duration"},
          {"settings-postpone-duration-value", "5 minutes"},
          {"settings-max-consecutive-skips-label", "Maximum Consecutive Skips"},
          {"settings-max-consecutive-skips-value", "2 times"},
          {"settings-warning-notifications-title", "Warning Notifications"},
          {"settings-warning-notifications-subtitle",
           "Show a reminder 10 seconds before the overlay"},
          {"settings-play-sound-break-start-title", "Play sound on break start"},
          {"settings-play-sound-break-start-subtitle",
           "Play a notification sound when the break begins"},
          {"settings-play-sound-break-end-title", "Play sound on break end"},
          {"settings-play-sound-break-end-subtitle",
           "Play a notification sound when the break ends"}}},
        {"behavior",
         {{"settings-block-behavior-title", "Behavior"},
          {"settings-strict-mode-title", "Strict Mode"},
          {"settings-strict-mode-subtitle", "Hide skip and postpone controls during breaks"},
          {"settings-natural-breaks-title", "Natural Breaks"},
          {"settings-natural-breaks-subtitle",
           "Pause after 1 minute away and restart the cycle after 2 minutes"}}},
    };
    struct Control {
        const char* item;
        QAccessible::Role role;
        const char* name;
        const char* description;
        bool checked;
    };
    // The last field is the checked state screen readers must report. Only switches can be
    // checked, and the expected values are the defaults: timer on, tray countdown on, warnings on,
    // end sound on, natural breaks on.
    const std::map<std::string, std::vector<Control>> controls{
        {"timer",
         {{"settings-timer-switch", QAccessible::CheckBox, "Break timer", "Timer active", true},
          {"settings-timer-postpone", QAccessible::Button, "Postpone 5 min", "", false}}},
        {"desktop",
         {{"desktop-launch-at-login", QAccessible::CheckBox, "Launch at login",
           "Start Lumivo automatically when you sign in.", false},
          {"desktop-open-window-at-launch", QAccessible::CheckBox, "Open window at launch",
           "Show Settings when Lumivo starts instead of staying quietly in the tray.", false},
          {"desktop-tray-countdown", QAccessible::CheckBox, "Tray countdown",
           "Show the remaining time in the tray menu.", true},
          {"desktop-check-for-updates", QAccessible::Button, "Check for updates",
           "Look for a signed Lumivo Desktop update.", false}}},
        {"routine",
         {{"settings-break-interval", QAccessible::ComboBox, "Break Interval", "20 minutes", false},
          {"settings-break-duration", QAccessible::ComboBox, "Break Duration", "30 seconds", false},
          {"settings-postpone-duration", QAccessible::ComboBox, "Postpone Duration", "5 minutes",
           false},
          {"settings-max-consecutive-skips", QAccessible::ComboBox, "Maximum Consecutive Skips",
           "2 times", false},
          {"settings-warning-notifications", QAccessible::CheckBox, "Warning Notifications",
           "Show a reminder 10 seconds before the overlay", true},
          {"settings-play-sound-break-start", QAccessible::CheckBox, "Play sound on break start",
           "Play a notification sound when the break begins", false},
          {"settings-play-sound-break-end", QAccessible::CheckBox, "Play sound on break end",
           "Play a notification sound when the break ends", true}}},
        {"behavior",
         {{"settings-strict-mode", QAccessible::CheckBox, "Strict Mode",
           "Hide skip and postpone controls during breaks", false},
          {"settings-natural-breaks", QAccessible::CheckBox, "Natural Breaks",
           "Pause after 1 minute away and restart the cycle after 2 minutes", true}}},
    };

    for (const Section& section : sections) {
        SCOPED_TRACE(section.name);
        showSection(section.name);
        EXPECT_EQ(text("settings-page-title"), section.title);
        EXPECT_EQ(accessible(item("settings-page-title")).role, QAccessible::Heading);
        // Starts below any real coordinate, so the first block always passes the ordering check
        // and each later block must start below the one before it.
        double lastBottom = -1;
        for (const char* block : allBlocks) {
            const std::string name = std::string("settings-block-") + block;
            // Whether this block belongs to the section decides both the visibility check and
            // whether its texts and controls are checked.
            const bool expected = std::find(section.blocks.begin(), section.blocks.end(), block) !=
                                  section.blocks.end();
            EXPECT_EQ(shown(name.c_str()), expected) << name;
            if (!expected)
                continue;
            // Top to bottom in the section's order, in the narrow column of a 663-wide page.
            const QRectF r = view.rectOf(item(name.c_str()));
            EXPECT_GT(r.top(), lastBottom) << name;
            lastBottom = r.bottom();
            // With the sidebar expanded the page starts at x = 257 and is 920 − 257 = 663 wide.
            // The column has 16-pixel margins, so it starts at 273 and is 663 − 32 = 631 wide.
            EXPECT_EQ(r.left(), 257 + 16) << name;
            EXPECT_EQ(r.width(), 920 - 257 - 32) << name;
            for (const Text& t : texts.at(block)) {
                EXPECT_TRUE(shown(t.item)) << t.item;
                EXPECT_EQ(text(t.item), QString::fromUtf8(t.text)) << t.item;
            }
            // The statistics block has texts but no controls, so it stops after the text checks.
            if (!controls.count(block))
                continue;
            for (const Control& c : controls.at(block)) {
                SCOPED_TRACE(c.item);
                const Accessible a = accessible(item(c.item));
                EXPECT_EQ(a.role, c.role);
                EXPECT_EQ(a.name, QString::fromUtf8(c.name));
                EXPECT_EQ(a.description, QString::fromUtf8(c.description));
                // Only switches may report themselves as checkable, which makes each switch expose
                // both checkable and checked to assistive tools.
                EXPECT_EQ(a.checkable, c.role == QAccessible::CheckBox);
                EXPECT_EQ(a.checked, c.checked);
            }
        }
    }

    // The countdown goes on while the page is shown.
    showSection("timer");
    // The default interval is 20 minutes and the test clock starts at 20:00. One second later the
    // detail reads 19:59, and after 60 more it reads 18:59, which shows the text follows the clock
    // while the page is open.
    advance(seconds(1));
    EXPECT_EQ(text("settings-timer-detail"), "Next break in 19:59");
    advance(seconds(60));
    EXPECT_EQ(text("settings-timer-detail"), "Next break in 18:59");

    // With the sidebar collapsed the page is wider than 700: the column gets the wide
    // margins.
    view.click(item("desktop-sidebar-toggle"));
    // The collapse is animated, so the test waits for the sidebar's final width of 72 before
    // measuring.
    ASSERT_TRUE(view.waitFor([&] { return item("desktop-sidebar")->width() == 72; }));
    view.settle();
    const QRectF page = view.rectOf(item("settings-page"));
    const QRectF timer = view.rectOf(item("settings-block-timer"));
    // The page is 920 − 73 = 847 wide. The 28-pixel margins on each side leave the column 847 − 56
    // = 791 wide, against 16-pixel margins in the narrower layout.
    EXPECT_EQ(page.width(), 920 - 73);
    EXPECT_EQ(timer.width(), 920 - 73 - 56);
    EXPECT_EQ(timer.left() - page.left(), 28);
    hoverAway();
    letAnimationsEnd();
    view.screenshot(shotName("timer-sidebar-collapsed", false));
}

TEST_F(SettingsViewTest, TheWholePageHasEveryBlockInOrder) {
    // The `all` page stacks every block under the title "Lumivo", in the order of `allBlocks`.
    openPage("all");
    EXPECT_EQ(text("settings-page-title"), "Lumivo");
    double lastBottom = -1;
    for (const char* block : allBlocks) {
        const QString name = QStringLiteral("settings-block-") + QString::fromLatin1(block);
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found->isVisible()) << block;
        // Positions are mapped into the block container rather than the window, so the ordering
        // holds even for blocks scrolled out of view.
        const QRectF r = found->mapRectToItem(item("settings-page-blocks"),
                                              QRectF(0, 0, found->width(), found->height()));
        EXPECT_GT(r.top(), lastBottom) << block;
        lastBottom = r.bottom();
    }
    // Below the last block, 88 pixels of free space.
    auto* body = view.find<QQuickItem>("settings-page-body");
    const double end = body->property("contentHeight").toDouble();
    // `contentHeight` is the scrollable extent. Subtracting the container's offset plus the last
    // block's bottom leaves the free space under it.
    EXPECT_EQ(end - (item("settings-page-blocks")->y() + lastBottom), 88);

    // The wheel scrolls the page, over a choice list, a switch row or a card alike; a choice
    // list does not take it as a pick.
    const auto contentY = [&] { return body->property("contentY").toDouble(); };
    const double top = view.rectOf(item("settings-page-body")).top();
    QQuickItem* interval = item("settings-break-interval");
    // Scrolls so the interval list sits 100 pixels below the top of the body, so that all three
    // wheel targets are inside the visible area.
    body->setProperty("contentY", view.rectOf(interval).top() - top - 100);
    view.settle();
    const std::pair<const char*, const char*> places[] = {
        {"a choice list", "settings-break-interval"},
        {"a switch row", "settings-warning-notifications"},
        {"a card", "settings-block-behavior-title"},
    };
    for (const auto& [where, name] : places) {
        SCOPED_TRACE(where);
        const double before = contentY();
        // A delta of −120 is one wheel notch toward the user, which scrolls down and raises
        // `contentY`.
        view.wheel(view.centreOf(item(name)), QPoint(0, -120));
        EXPECT_TRUE(view.waitFor([&] { return contentY() > before; }));
        // Waits for the flick to stop, so the next place starts from a settled `contentY`.
        view.waitFor([&] { return !body->property("moving").toBool(); });
    }
    EXPECT_EQ(text("settings-break-interval-value"), "20 minutes");
    // `nullopt` means the key was never written, so the wheel over the list neither picked an item
    // nor saved anything.
    EXPECT_EQ(h.storedInt(keys::intervalMinutes), std::nullopt);

    // A mouse drag scrolls it too (back up here).
    view.waitFor([&] { return !body->property("moving").toBool(); });
    const double beforeDrag = contentY();
    // The three wheel scrolls must have left more than 200 pixels to scroll back. Otherwise the
    // drag below could not move the content by over 100.
    ASSERT_GT(beforeDrag, 200);
    const QPoint from(460, 200);
    // Ten moves of 20 pixels with a 16 ms delay each drag the content 200 pixels down in steps, so
    // a drag, not a click, is recognised. This lowers `contentY`.
    QTest::mousePress(&view.window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(&view.window(), from + QPoint(0, 20 * i), 16);
    QTest::mouseRelease(&view.window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 200));
    EXPECT_TRUE(view.waitFor([&] { return contentY() < beforeDrag - 100; }));
}

TEST_F(SettingsViewTest, ChangingTheIntervalByClicksSavesAndAppliesIt) {
    open();
    const DateTime started = h.clock.now();
    // The default interval of 20 minutes counts from the moment the program opened on the test
    // clock.
    EXPECT_EQ(h.runtime->nextBreakAt(), started + minutes(20));
    advance(minutes(5));
    showSection("routine");

    // 1, 5, 10, 15, 20, 25, 30: "30 minutes" is the seventh item.
    QQuickItem* thirty = openChoiceList(QStringLiteral("settings-break-interval"), 6);
    ASSERT_NE(thirty, nullptr);
    EXPECT_EQ(thirty->property("text").toString(), "30 minutes");
    EXPECT_TRUE(accessible(item("settings-break-interval-item-4")).name == "20 minutes");
    view.screenshot(shotName("choice-list-open", false));
    view.click(thirty);
    // `pump` lets the pick reach the runtime and the store before anything is read back.
    pump();

    EXPECT_EQ(text("settings-break-interval-value"), "30 minutes");
    EXPECT_EQ(h.storedInt(keys::intervalMinutes), 30);
    // The value is written under both the key and its alias, so the preference file stays readable
    // under either name.
    EXPECT_EQ(h.storedInt(keys::intervalMinutesAlias), 30);
    // Applied to the running timer, keeping the five minutes already spent.
    EXPECT_EQ(h.runtime->settings().intervalMinutes, 30);
    // The new interval counts from the original start, not from the pick. After 5 minutes spent,
    // the break is 25 minutes away rather than 30.
    EXPECT_EQ(h.runtime->nextBreakAt(), started + minutes(30));
    EXPECT_EQ(h.storedInt(keys::nextBreakAt), millis(started + minutes(30)));
    // "Changes Saved" in the primary colour.
    EXPECT_TRUE(barShown());
    EXPECT_EQ(barText(), "Changes Saved");
    EXPECT_TRUE(similar(barColour(), view.theme().palette().primary));
    view.screenshot(shotName("message-success", false));
    showSection("timer");
    // started + 30 minutes, less the 5 minutes already spent, leaves 25:00 on the timer.
    EXPECT_EQ(text("settings-timer-detail"), "Next break in 25:00");
}

TEST_F(SettingsViewTest, ThePauseSheetWorksFromTheKeyboard) {
    open();
    const std::optional<DateTime> deadline = h.runtime->nextBreakAt();
    QQuickItem* timerSwitch = item("settings-timer-switch");
    // From the sidebar down into the page.
    for (int i = 0; i < 12 && focused() != timerSwitch; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focused(), timerSwitch);
    EXPECT_TRUE(ringDrawn("settings-timer-switch", view.theme().palette().primary));

    // Space asks for a pause duration; the switch stays on meanwhile.
    key(Qt::Key_Space);
    QQuickItem* first = nullptr;
    // The sheet takes the focus onto its first row, "15 min", when it opens. Waiting for that also
    // waits for the sheet to appear.
    ASSERT_TRUE(view.waitFor([&] {
        first = view.find<QQuickItem>("pause-sheet-15");
        return first && first->isVisible() && focused() == first;
    }));
    letAnimationsEnd();
    // The switch only changes once a duration is picked. Until then it reports checked.
    EXPECT_TRUE(checked("settings-timer-switch"));
    EXPECT_EQ(text("pause-sheet-title"), "Pause Break Timer For");
    const std::pair<const char*, const char*> rows[] = {
        {"pause-sheet-15", "15 min"},     {"pause-sheet-30", "30 min"},
        {"pause-sheet-60", "1h"},         {"pause-sheet-120", "2h"},
        {"pause-sheet-480", "8h"},        {"pause-sheet-turn-off", "Turn Off Until I Enable"},
        {"pause-sheet-cancel", "Cancel"},
    };
    double lastTop = -1;
    for (const auto& [name, label] : rows) {
        EXPECT_EQ(text(name), label);
        EXPECT_EQ(accessible(item(name)).role, QAccessible::Button);
        // Each row must start below the previous one, so the rows stack in the listed order.
        EXPECT_GT(view.rectOf(item(name)).top(), lastTop) << name;
        lastTop = view.rectOf(item(name)).top();
    }
    // A sheet at the bottom of the window, at most 640 wide, with white text.
    const QRectF sheet = view.rectOf(item("pause-sheet-content"));
    // 460 is half the 920-pixel window width. The cancel row ends 12 pixels above the window's
    // bottom at 760.
    EXPECT_NEAR(sheet.center().x(), 460, 1);
    EXPECT_LE(sheet.width(), 640);
    EXPECT_NEAR(view.rectOf(item("pause-sheet-cancel")).bottom(), 760 - 12, 1);
    // Inside the sheet the focus ring is white rather than the primary colour used on the page.
    EXPECT_TRUE(ringDrawn("pause-sheet-15", Qt::white));
    view.screenshot(shotName("pause-sheet", false));

    // Escape dismisses it: the switch stays on and the timer is untouched.
    key(Qt::Key_Escape);
    ASSERT_TRUE(view.waitFor([&] { return !shown("pause-sheet-15"); }));
    pump();
    EXPECT_TRUE(checked("settings-timer-switch"));
    EXPECT_TRUE(h.runtime->isActive());
    // The deadline taken before the sheet opened must be unchanged, so dismissing started no
    // pause.
    EXPECT_EQ(h.runtime->nextBreakAt(), deadline);
    EXPECT_EQ(focused(), timerSwitch) << "the focus comes back to the switch";

    // Again, down to "1h" and Enter.
    key(Qt::Key_Space);
    ASSERT_TRUE(view.waitFor([&] { return focused() == view.find<QQuickItem>("pause-sheet-15"); }));
    // Two presses of Down go 15 → 30 → 60 minutes.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), item("pause-sheet-60"));
    letAnimationsEnd();
    EXPECT_TRUE(ringDrawn("pause-sheet-60", Qt::white));
    // Up then Down goes back to 60, showing that moving through the rows changes nothing until a
    // row is picked.
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    pump();
    ASSERT_TRUE(view.waitFor([&] { return !shown("pause-sheet-60"); }));

    EXPECT_FALSE(h.runtime->isActive());
    // The test clock has not moved since the pick, so the stored pause end is exactly now plus 60
    // minutes, in epoch milliseconds.
    EXPECT_EQ(h.storedInt(keys::pauseUntil), millis(h.clock.now() + minutes(60)));
    EXPECT_FALSE(checked("settings-timer-switch"));
    EXPECT_EQ(text("settings-timer-headline"), "Timer paused");
    EXPECT_EQ(text("settings-timer-detail"),
              "Turn the timer back on when you want reminders to resume.");
    // The postpone button is disabled while the timer is paused.
    EXPECT_FALSE(item("settings-timer-postpone")->isEnabled());
    EXPECT_EQ(barText(), "Break timer paused for 1h");
    EXPECT_EQ(focused(), timerSwitch);
}

TEST_F(SettingsViewTest, PostponingAndStrictMode) {
    open();
    QQuickItem* postpone = item("settings-timer-postpone");
    ASSERT_TRUE(postpone->isEnabled());
    EXPECT_EQ(accessible(postpone).description, "");
    // The statistics count starts at 0 here, because `open` was given no stored counts.
    EXPECT_EQ(text("stats-later-value"), "0");
    view.click(postpone);
    pump();
    // The clock has not moved since opening, so the 20-minute deadline becomes now + 20 + 5
    // minutes of default postponement, shown as 25:00.
    EXPECT_EQ(h.runtime->nextBreakAt(), h.clock.now() + minutes(25));
    EXPECT_EQ(text("settings-timer-detail"), "Postponed break in 25:00");
    EXPECT_EQ(text("stats-later-value"), "1") << "the statistics count it at once";
    // With the default maximum of two consecutive skips, one postponement leaves one more allowed.
    EXPECT_TRUE(postpone->isEnabled()) << "one of two allowed";

    // Strict mode on: the runtime gets it, and with it postponing and its limits go.
    showSection("behavior");
    view.click(item("settings-strict-mode"));
    pump();
    EXPECT_TRUE(checked("settings-strict-mode"));
    EXPECT_EQ(h.storedBool(keys::strictMode), true);
    EXPECT_EQ(h.storedBool(keys::strictModeAlias), true);
    EXPECT_TRUE(h.runtime->settings().strictMode);
    showSection("routine");
    // With strict mode on, only the two lists that strict mode does not touch remain, and the
    // switch rows stay.
    EXPECT_TRUE(shown("settings-break-interval"));
    EXPECT_TRUE(shown("settings-break-duration"));
    EXPECT_FALSE(shown("settings-postpone-duration"));
    EXPECT_FALSE(shown("settings-max-consecutive-skips"));
    EXPECT_TRUE(shown("settings-warning-notifications"));
    // The switch rows close up under the remaining lists.
    EXPECT_LT(view.rectOf(item("settings-warning-notifications")).top() -
                  view.rectOf(item("settings-break-duration")).bottom(),
              40);
    hoverAway();
    letAnimationsEnd();
    view.screenshot(shotName("routine-strict", false));
    showSection("timer");
    EXPECT_FALSE(postpone->isEnabled());
    // Screen readers are not told that a control is disabled (Qt 6.4): the button says why.
    EXPECT_EQ(accessible(postpone).description,
              "This break cannot be postponed while paused, in strict mode, or after the "
              "dismissal limit.");
    const std::optional<DateTime> deadline = h.runtime->nextBreakAt();
    view.click(postpone);
    pump();
    // A click on the disabled button leaves the deadline exactly as it was.
    EXPECT_EQ(h.runtime->nextBreakAt(), deadline);

    // Off again: the limits come back with their values, and so does postponing.
    showSection("behavior");
    view.click(item("settings-strict-mode"));
    pump();
    EXPECT_FALSE(h.runtime->settings().strictMode);
    showSection("routine");
    EXPECT_TRUE(shown("settings-postpone-duration"));
    // The hidden lists come back with the values they had before, so strict mode did not reset
    // them.
    EXPECT_EQ(text("settings-postpone-duration-value"), "5 minutes");
    EXPECT_EQ(text("settings-max-consecutive-skips-value"), "2 times");
    showSection("timer");
    EXPECT_TRUE(postpone->isEnabled());
    view.click(postpone);
    pump();
    // This is the second consecutive postponement, which reaches the default limit of two, so the
    // button is disabled and the count reaches 2.
    EXPECT_FALSE(postpone->isEnabled()) << "two in a row is the limit";
    EXPECT_EQ(text("stats-later-value"), "2");
}

TEST_F(SettingsViewTest, MessagesShowForTwoSecondsInTheirColours) {
    open();
    showSection("system");
    // The bar is hidden until a message arrives.
    EXPECT_FALSE(barShown());
    // In this build, checking for updates always ends in this error message, which makes it a
    // ready source of an error message.
    view.click(item("desktop-check-for-updates"));
    pump();
    ASSERT_TRUE(barShown());
    EXPECT_EQ(barText(), "Updates are not configured for this build.");
    EXPECT_EQ(accessible(item("settings-message-bar")).role, QAccessible::AlertMessage);
    EXPECT_EQ(accessible(item("settings-message-bar")).name,
              "Updates are not configured for this build.");
    EXPECT_TRUE(similar(barColour(), QColor::fromRgba(AppTheme::errorMessageColor)));
    // Floating at the bottom of the page, in the column's width.
    const QRectF bar = view.rectOf(item("settings-message-bar"));
    // The bar floats 16 pixels above the window's bottom (760 − 16 = 744). Across, it spans the
    // column, from 257 + 16 = 273 to 920 − 16 = 904.
    EXPECT_EQ(bar.bottom(), 760 - 16);
    EXPECT_EQ(bar.left(), 257 + 16);
    EXPECT_EQ(bar.right(), 920 - 16);
    view.screenshot(shotName("message-error", false));

    // Advancing the test clock by 1999 ms leaves the bar up, and one more millisecond hides it. So
    // the message lasts exactly 2000 ms on the program's clock, not on wall time.
    advance(milliseconds(1999));
    EXPECT_TRUE(barShown());
    advance(milliseconds(1));
    // The wait allows the hide to play out as an animation once the time is up.
    EXPECT_TRUE(view.waitFor([&] { return !barShown(); }));

    // Its text reads on it, as does a success's, in both themes.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        view.useDarkTheme(dark);
        // Each theme is checked with the error message first and a saved choice second, so both
        // bar colours are measured against their text.
        for (const bool error : {true, false}) {
            if (error) {
                view.click(item("desktop-check-for-updates"));
            } else {
                showSection("routine");
                // Picking any item from the duration list makes a save, which shows "Changes
                // Saved" in the success colour.
                view.click(openChoiceList(QStringLiteral("settings-break-duration"), 3));
                showSection("system");
            }
            pump();
            ASSERT_TRUE(barShown());
            const QColor text = item("settings-message-text")->property("color").value<QColor>();
            // 4.5 is the minimum contrast ratio required for normal-size text.
            EXPECT_GE(contrast(text, barColour()), 4.5) << (error ? "error" : "success");
        }
    }
    // Later checks and screenshots expect the light theme.
    view.useDarkTheme(false);

    // The close button hides a message before its time.
    view.click(item("desktop-check-for-updates"));
    pump();
    // The close button is clicked only once the bar is fully shown, so the click does not race the
    // opening fade.
    ASSERT_TRUE(view.waitFor([&] { return item("settings-message-bar")->opacity() == 1; }));
    EXPECT_EQ(accessible(item("settings-message-close")).name, "Dismiss message");
    view.click(item("settings-message-close"));
    pump();
    EXPECT_TRUE(view.waitFor([&] { return !barShown(); }));

    // So does its press action, as a screen reader presses it.
    view.click(item("desktop-check-for-updates"));
    pump();
    ASSERT_TRUE(view.waitFor([&] { return item("settings-message-bar")->opacity() == 1; }));
    // The press action goes through Qt's accessibility interface, the way a screen reader triggers
    // it, rather than through a mouse click.
    QAccessible::queryAccessibleInterface(item("settings-message-close"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    pump();
    EXPECT_TRUE(view.waitFor([&] { return !barShown(); }));
}

TEST_F(SettingsViewTest, DesktopSwitchesGoThroughTheCoordinator) {
    open();
    showSection("system");
    EXPECT_FALSE(checked("desktop-open-window-at-launch"));
    view.click(item("desktop-open-window-at-launch"));
    pump();
    // The switch writes through the coordinator, whose settings and the preference file both
    // change. The switch then shows the coordinator's value.
    EXPECT_TRUE(h.coordinator->behaviorSettings.value().openWindowAtLaunch);
    EXPECT_EQ(h.storedBool(keys::openWindowAtLaunch), true);
    EXPECT_TRUE(checked("desktop-open-window-at-launch"));

    view.click(item("desktop-launch-at-login"));
    pump();
    EXPECT_TRUE(h.coordinator->behaviorSettings.value().launchAtLogin);
    EXPECT_TRUE(checked("desktop-launch-at-login"));
    // A change to a desktop switch shows no message.
    EXPECT_FALSE(barShown());
}

TEST_F(SettingsViewTest, ADesktopWithoutIdleTimeSaysSoInTheSystemSection) {
    open();
    showSection("system");
    EXPECT_FALSE(shown("desktop-problem"));
    // The next call to the host answers with this failure. The reason in it appears verbatim
    // inside the note built by the view.
    host.scripted = {channels::MethodResult::failure("activity_monitor_unavailable",
                                                     "sway did not provide the user's idle time.")};
    // `run` drives the initialisation on the test clock until it ends, and `pump` lets its result
    // reach the page.
    run(system.initialize(), h.clock);
    pump();
    ASSERT_TRUE(view.waitFor([&] { return shown("desktop-problem"); }));
    QQuickItem* problem = item("desktop-problem");
    EXPECT_EQ(accessible(problem).name,
              "Idle detection is unavailable on this desktop: sway did not provide the user's "
              "idle time. Breaks keep their schedule while you are away.");
    // Below the notice, inside the card.
    EXPECT_GT(view.rectOf(problem).top(), view.rectOf(item("desktop-notice")).bottom());
    for (const bool dark : {false, true}) {
        view.useDarkTheme(dark);
        hoverAway();
        letAnimationsEnd();
        view.screenshot(shotName("system-idle-unavailable", dark));
    }
    // The source answers at the next poll: the note goes.
    h.clock.advance(std::chrono::seconds(2));
    pump();
    EXPECT_TRUE(view.waitFor([&] { return !shown("desktop-problem"); }));
}

TEST_F(SettingsViewTest, SettingsThatCannotBeSavedAreNamedInTheSystemSection) {
    open();
    showSection("system");
    EXPECT_FALSE(shown("desktop-problem"));
    // No folder can be made where a plain file is: the next write cannot land.
    const std::filesystem::path folder = h.preferencesFile().parent_path();
    // The folder's sibling named `aside` holds the real folder while a plain file takes its place.
    const std::filesystem::path aside = folder.parent_path() / "aside";
    std::filesystem::rename(folder, aside);
    // With a plain file at the folder's path, the next write of the preference file fails.
    writeFile(folder, "not a folder");
    // The save goes through the coordinator, so the store records a save problem and the System
    // section names it.
    run(h.coordinator->setOpenWindowAtLaunch(true), h.clock);
    pump();
    ASSERT_TRUE(view.waitFor([&] { return shown("desktop-problem"); }));
    // The note must quote the store's own problem text after the prefix.
    ASSERT_TRUE(h.store->saveProblem().value());
    EXPECT_EQ(accessible(item("desktop-problem")).name,
              QString::fromStdString("Settings cannot be saved: " +
                                     *h.store->saveProblem().value()));
    EXPECT_GT(view.rectOf(item("desktop-problem")).top(),
              view.rectOf(item("desktop-notice")).bottom());
    for (const bool dark : {false, true}) {
        view.useDarkTheme(dark);
        hoverAway();
        letAnimationsEnd();
        view.screenshot(shotName("system-cannot-save", dark));
    }
    // The folder comes back; the next write lands and the note goes.
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
    run(h.coordinator->setOpenWindowAtLaunch(false), h.clock);
    pump();
    EXPECT_TRUE(view.waitFor([&] { return !shown("desktop-problem"); }));
}

// A choice made while no write can land holds, and the bar says, in the error colour, that it
// lasts until the program quits, and why; never "Changes Saved".
TEST_F(SettingsViewTest, AChoiceThatCannotBeSavedSaysSoOnTheMessageBar) {
    open();
    const std::filesystem::path folder = h.preferencesFile().parent_path();
    const std::filesystem::path aside = folder.parent_path() / "aside";
    std::filesystem::rename(folder, aside);
    writeFile(folder, "not a folder");
    showSection("routine");
    // Index 6 is "30 minutes", as in the interval test.
    view.click(openChoiceList(QStringLiteral("settings-break-interval"), 6));
    pump();
    EXPECT_EQ(text("settings-break-interval-value"), "30 minutes");
    // The new interval applies to the running timer even though the file was not written.
    EXPECT_EQ(h.runtime->settings().intervalMinutes, 30) << "the choice holds";
    ASSERT_TRUE(h.store->saveProblem().value());
    ASSERT_TRUE(barShown());
    const QString said =
        QString::fromStdString("Changes apply until Lumivo Desktop quits; they cannot be saved: " +
                               *h.store->saveProblem().value());
    EXPECT_EQ(barText(), said);
    EXPECT_EQ(accessible(item("settings-message-bar")).name, said);
    EXPECT_TRUE(similar(barColour(), QColor::fromRgba(AppTheme::errorMessageColor)));
    view.screenshot(shotName("message-cannot-save", false));

    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
    // With the folder restored, the next choice saves. Index 3 of the duration list is used only
    // because it makes a change.
    view.click(openChoiceList(QStringLiteral("settings-break-duration"), 3));
    pump();
    EXPECT_EQ(barText(), "Changes Saved");
    // The interval of 30 that could not be saved earlier is written by this later save, since the
    // save carries all the current values.
    EXPECT_EQ(h.storedInt(keys::intervalMinutes), 30);
}

TEST_F(SettingsViewTest, TabVisitsEveryControlInReadingOrderWithAVisibleRing) {
    openPage("all");
    // The full forward tab order across the page. The first Tab from the page's opening focus
    // lands on the first entry.
    const char* const order[] = {
        "settings-timer-switch",          "settings-timer-postpone",
        "desktop-launch-at-login",        "desktop-open-window-at-launch",
        "desktop-tray-countdown",         "desktop-check-for-updates",
        "settings-break-interval",        "settings-break-duration",
        "settings-postpone-duration",     "settings-max-consecutive-skips",
        "settings-warning-notifications", "settings-play-sound-break-start",
        "settings-play-sound-break-end",  "settings-strict-mode",
        "settings-natural-breaks",
    };
    const QColor primary = view.theme().palette().primary;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        key(Qt::Key_Tab);
        ASSERT_EQ(focused(), item(name))
            << "focus is on " << (focused() ? focused()->objectName().toStdString() : "nothing");
        // Each Tab scrolls the body so the focused control is wholly inside it.
        EXPECT_TRUE(inView(focused())) << "scrolled into view";
        EXPECT_TRUE(ringDrawn(QString::fromLatin1(name), primary));
        if (std::string(name) == "settings-break-interval")
            view.screenshot(shotName("all-focus-on-a-list", false));
    }
    // Round to the first again, and back.
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), item(order[0]));
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), item(order[std::size(order) - 1]));
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), item(order[std::size(order) - 2]));

    // A click gives focus without the ring: the ring is for the keyboard.
    view.click(item("settings-break-duration"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(item("settings-break-duration-focus")->isVisible());
}

TEST_F(SettingsViewTest, KeysOperateEveryKindOfControl) {
    openPage("all");
    auto focusOn = [&](const char* name) {
        // Using the Tab focus reason makes the control treat the focus as coming from the
        // keyboard, as if reached by Tab.
        item(name)->forceActiveFocus(Qt::TabFocusReason);
        pump();
    };

    // A choice list: the arrows pick at once; Enter opens the list, the arrows move in it and
    // Enter picks; Escape closes it without a change.
    focusOn("settings-break-interval");
    // With the list closed, Down picks the next value at once and saves it: 20 → 25, and Up goes
    // back to 20.
    key(Qt::Key_Down);
    EXPECT_EQ(h.storedInt(keys::intervalMinutes), 25);
    key(Qt::Key_Up);
    EXPECT_EQ(h.storedInt(keys::intervalMinutes), 20);
    key(Qt::Key_Return);
    ASSERT_TRUE(view.waitFor([&] { return shown("settings-break-interval-item-0"); }));
    // In the open list, two presses of Down move from the current 20 to 30 minutes, and Return
    // picks 30.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(view.waitFor([&] { return !shown("settings-break-interval-item-0"); }));
    EXPECT_EQ(h.storedInt(keys::intervalMinutes), 30);
    EXPECT_EQ(text("settings-break-interval-value"), "30 minutes");
    // The screen-reader description follows the picked value.
    EXPECT_EQ(accessible(item("settings-break-interval")).description, "30 minutes");
    key(Qt::Key_Space);
    ASSERT_TRUE(view.waitFor([&] { return shown("settings-break-interval-item-0"); }));
    key(Qt::Key_Down);
    // Down moves the highlight in the open list, but Escape discards it. The stored value stays 30
    // and the focus returns to the list.
    key(Qt::Key_Escape);
    ASSERT_TRUE(view.waitFor([&] { return !shown("settings-break-interval-item-0"); }));
    EXPECT_EQ(h.storedInt(keys::intervalMinutes), 30);
    EXPECT_EQ(focused(), item("settings-break-interval"));

    // A switch row: Space and Enter flip it, the arrows set the side they point to.
    focusOn("settings-warning-notifications");
    // Space flips the default "on" to off. Left then points at the off side, where the switch
    // already is, so it stays off.
    key(Qt::Key_Space);
    EXPECT_EQ(h.storedBool(keys::showWarningNotification), false);
    EXPECT_FALSE(checked("settings-warning-notifications"));
    key(Qt::Key_Left);
    EXPECT_FALSE(checked("settings-warning-notifications"));
    // Right sets the switch on and saves it, and Return flips it back off.
    key(Qt::Key_Right);
    EXPECT_EQ(h.storedBool(keys::showWarningNotification), true);
    key(Qt::Key_Return);
    EXPECT_EQ(h.storedBool(keys::showWarningNotification), false);
    EXPECT_EQ(focused(), item("settings-warning-notifications"));

    // A Desktop row keeps its focus while the coordinator changes the settings it shows.
    focusOn("desktop-tray-countdown");
    key(Qt::Key_Space);
    EXPECT_FALSE(h.coordinator->behaviorSettings.value().showTrayCountdown);
    EXPECT_FALSE(checked("desktop-tray-countdown"));
    EXPECT_EQ(focused(), item("desktop-tray-countdown"));

    // "Launch at login" is busy while the coordinator changes it: the row keeps the focus and
    // takes no second change meanwhile.
    Gate registrar;
    h.platform.registrar.holds["enable"] = &registrar;
    focusOn("desktop-launch-at-login");
    key(Qt::Key_Space);
    EXPECT_TRUE(h.coordinator->behaviorSettings.value().updatingLaunchAtLogin);
    EXPECT_EQ(focused(), item("desktop-launch-at-login"));
    // This second press arrives while the change is still running. It must be ignored, or the log
    // would show a disable call.
    key(Qt::Key_Space);
    registrar.open();
    pump();
    EXPECT_TRUE(h.platform.registrar.registered);
    EXPECT_TRUE(h.coordinator->behaviorSettings.value().launchAtLogin);
    EXPECT_TRUE(checked("desktop-launch-at-login"));
    EXPECT_EQ(focused(), item("desktop-launch-at-login"));
    // The platform log must show exactly one enable and no disable, so only the first press
    // reached the registrar.
    EXPECT_EQ(std::count(h.platform.log.begin(), h.platform.log.end(), "registrar.enable"), 1);
    EXPECT_EQ(std::count(h.platform.log.begin(), h.platform.log.end(), "registrar.disable"), 0)
        << "the second press came while the first change was under way";

    // The update row and the postpone button answer Enter.
    focusOn("desktop-check-for-updates");
    key(Qt::Key_Return);
    EXPECT_EQ(barText(), "Updates are not configured for this build.");
    const std::optional<DateTime> deadline = h.runtime->nextBreakAt();
    focusOn("settings-timer-postpone");
    key(Qt::Key_Return);
    // Enter on the postpone button adds the default 5 minutes to the deadline read just before.
    EXPECT_EQ(h.runtime->nextBreakAt(), *deadline + minutes(5));
}

TEST_F(SettingsViewTest, Screenshots) {
    open();
    for (const bool dark : {false, true}) {
        view.useDarkTheme(dark);
        // Every section at both window sizes, the opening 920×760 and the minimum 760×620, in both
        // themes.
        for (const QSize size : {QSize(920, 760), QSize(760, 620)}) {
            view.resize(size);
            for (const char* section : {"timer", "routine", "behavior", "system"}) {
                showSection(section);
                hoverAway();
                letAnimationsEnd();
                view.screenshot(shotName(section, dark));
            }
        }
    }
    // The pause sheet in the dark theme, at the minimum size.
    view.click(item("desktop-sidebar-destination-timer"));
    pump();
    // A click on the switch while it is on opens the pause sheet instead of turning the timer off.
    view.click(item("settings-timer-switch"));
    pump();
    ASSERT_TRUE(view.waitFor([&] { return shown("pause-sheet-cancel"); }));
    letAnimationsEnd();
    view.screenshot(shotName("pause-sheet", true));
    view.click(item("pause-sheet-cancel"));
    pump();
    // The sheet must have closed and its animation ended, so the next section is shot without the
    // sheet.
    ASSERT_TRUE(view.waitFor([&] { return !shown("pause-sheet-cancel"); }));
    letAnimationsEnd();

    // The messages and an open list in the dark theme.
    showSection("routine");
    // A pick from the duration list brings up the success message for the dark screenshot.
    view.click(openChoiceList(QStringLiteral("settings-break-duration"), 3));
    pump();
    hoverAway();
    letAnimationsEnd();
    view.screenshot(shotName("message-success", true));
    // The same list is opened again only for the screenshot, and Escape closes it without a
    // change.
    openChoiceList(QStringLiteral("settings-break-duration"), 3);
    view.screenshot(shotName("choice-list-open", true));
    key(Qt::Key_Escape);
    ASSERT_TRUE(view.waitFor([&] { return !shown("settings-break-duration-item-3"); }));
    showSection("system");
    EXPECT_EQ(text("settings-page-title"), "System");
    view.click(item("desktop-check-for-updates"));
    pump();
    EXPECT_EQ(barText(), "Updates are not configured for this build.");
    hoverAway();
    letAnimationsEnd();
    view.screenshot(shotName("message-error", true));
}

TEST_F(SettingsViewTest, ScreenshotsOfTheWholePage) {
    openPage("all");
    for (const bool dark : {false, true}) {
        view.useDarkTheme(dark);
        // These widths, 920 − 257 = 663 and 760 − 257 = 503, are the page's width beside the
        // sidebar at the window's two sizes.
        for (const QSize size : {QSize(920 - 257, 760), QSize(760 - 257, 620)}) {
            view.resize(size);
            auto* body = view.find<QQuickItem>("settings-page-body");
            ASSERT_NE(body, nullptr);
            // The scroll is reset for each size, so the top shot starts at the top after a resize.
            body->setProperty("contentY", 0);
            hoverAway();
            letAnimationsEnd();
            view.screenshot(shotName("all", dark) + "-top");
            // The largest `contentY` is the content's height less the visible height. The three
            // shots are taken at 0, half of it and all of it.
            const double end = body->property("contentHeight").toDouble() - body->height();
            body->setProperty("contentY", end / 2);
            view.screenshot(shotName("all", dark) + "-middle");
            body->setProperty("contentY", end);
            view.screenshot(shotName("all", dark) + "-end");
        }
    }
}

} // namespace
