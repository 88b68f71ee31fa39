// The root window as the user sees it: the settings surface with its sidebar, driven by
// real clicks, hovers and wheel turns, and the break surface, over a real coordinator.

#include "coordinator_fixture.h"
#include "presentation/screens/desktop_root_state.h"
#include "view_harness.h"

#include <QAccessible>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::seconds;

namespace {

// Object names of the four sidebar rows, in selection order: index i here matches selectedIndex()
// i and labels[i].
const char* const destinationKeys[] = {
    "desktop-sidebar-destination-timer", "desktop-sidebar-destination-routine",
    "desktop-sidebar-destination-behavior", "desktop-sidebar-destination-system"};
const char* const labels[] = {"Timer", "Routine", "Behavior", "System"};

// Reads the item's text property and gives an empty string when the lookup found nothing, so a
// missing item fails a comparison instead of crashing.
QString textOf(const QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

// Each test gets a fresh window with DesktopRoot.qml bound to the fixture's bridge; the rootState
// pointer is read once here and every helper below reuses it.
class RootViewTest : public ::testing::Test, public CoordinatorFixture {
protected:
    RootViewTest() {
        view.load(QStringLiteral("DesktopRoot.qml"),
                  {{QStringLiteral("coordinator"), QVariant::fromValue(&bridge)}});
        // Left null if the root exposes no rootState; the first test asserts on it.
        rootState = view.root()->property("rootState").value<DesktopRootState*>();
    }
    ~RootViewTest() override {
        // gtest evaluates the streamed message only when the check fails, so front() is reached
        // only on a non-empty list; any QML warning or unhandled entry collected during a test
        // fails it at teardown.
        EXPECT_TRUE(view.warnings().empty()) << view.warnings().front();
        EXPECT_TRUE(unhandled.empty()) << unhandled.front();
    }

    QQuickItem* item(const QString& name) { return view.item(name); }
    QQuickItem* item(const char* name) { return view.item(QString::fromLatin1(name)); }
    QString pageTitle() { return textOf(view.find<QQuickItem>("settings-page-title")); }
    double sidebarWidth() { return item("desktop-sidebar")->width(); }

    // Tooltips are looked up by the owner's name plus "-tooltip"; a missing one fails the current
    // test and yields null.
    QObject* toolTip(const QString& owner) {
        QObject* tip = view.findObject(owner + "-tooltip");
        EXPECT_NE(tip, nullptr) << "no tooltip for " << owner.toStdString();
        return tip;
    }

    // Hovers the item until its tooltip shows; answers the tooltip's text.
    QString shownToolTip(const QString& owner) {
        QObject* tip = toolTip(owner);
        if (!tip)
            return {};
        // waitFor's result decides between the real text and the marker "(not shown)", so a string
        // comparison reports a tooltip that never appeared.
        view.hover(item(owner));
        if (!view.waitFor([&] { return tip->property("visible").toBool(); }))
            return QStringLiteral("(not shown)");
        const QString text = tip->property("text").toString();
        // Moves the pointer 10 px in from the window's bottom-right corner and waits for the
        // tooltip to hide, so the next call starts with no tooltip up.
        view.hover(QPoint(view.window().width() - 10, view.window().height() - 10));
        view.waitFor([&] { return !tip->property("visible").toBool(); });
        return text;
    }

    // The colour of a destination row beside its label: the selection tint or the page.
    QColor rowColour(int index) {
        // Samples 8 px inside the row's right edge at its vertical middle, past the label, so only
        // the row's background is read.
        const QRectF row = view.rectOf(item(destinationKeys[index]));
        return view.grab().pixelColor(int(row.right()) - 8, int(row.center().y()));
    }

    // Waits for the rows' background animation to reach the selection's colours.
    bool waitForSelectionDrawn(const ThemePalette& palette) {
        const int selected = rootState->selectedIndex();
        // The selection tint moves the page colour 24 % of the way toward primary in each channel:
        // a page red of 1.0 and a primary red of 0.0 give 0.76.
        const QColor tinted =
            QColor::fromRgbF(palette.background.redF() +
                                 (palette.primary.redF() - palette.background.redF()) * 0.24f,
                             palette.background.greenF() +
                                 (palette.primary.greenF() - palette.background.greenF()) * 0.24f,
                             palette.background.blueF() +
                                 (palette.primary.blueF() - palette.background.blueF()) * 0.24f);
        // Grabs the window again on each poll until every row matches, within similar's bound of
        // 4: the selected row the tint, the other three the plain page.
        return view.waitFor([&] {
            for (int i = 0; i < 4; ++i)
                if (!similar(rowColour(i), i == selected ? tinted : palette.background, 4))
                    return false;
            return true;
        });
    }

    // The width is compared for exact equality, so the collapse or expand animation must end on 72
    // or 256; settle then lets the labels and glyphs finish changing.
    void toggleAndWait(double width) {
        view.click(item("desktop-sidebar-toggle"));
        EXPECT_TRUE(view.waitFor([&] { return sidebarWidth() == width; }))
            << "width " << sidebarWidth();
        view.settle();
    }

    // 920 by 760 is the size the layout checks below assume, e.g. the page's width of 920 - 257.
    ViewHarness view{QSize(920, 760)};
    DesktopRootState* rootState = nullptr;
};

// Expanded layout: a 256 px sidebar, a 1 px divider at x 256 running the full 760 px height, and
// the page filling the rest from x 257.
TEST_F(RootViewTest, SettingsSurfaceIsSidebarDividerAndPage) {
    ASSERT_NE(rootState, nullptr);
    EXPECT_EQ(sidebarWidth(), 256);
    QQuickItem* divider = item("desktop-sidebar-divider");
    EXPECT_EQ(divider->width(), 1);
    EXPECT_EQ(view.rectOf(divider).left(), 256);
    EXPECT_EQ(divider->height(), 760);
    EXPECT_EQ(view.rectOf(item("settings-page")), QRectF(257, 0, 920 - 257, 760));
    EXPECT_EQ(pageTitle(), "Timer");
    for (const char* key : {"desktop-sidebar-toggle", "desktop-sidebar-scroll",
                            "desktop-sidebar-exit", "desktop-sidebar-scroll-listener"})
        EXPECT_NE(view.find<QQuickItem>(key), nullptr) << key;
    // Each destination row is 44 px tall and shows its label from labels[i].
    for (int i = 0; i < 4; ++i) {
        QQuickItem* destination = item(destinationKeys[i]);
        ASSERT_NE(destination, nullptr);
        EXPECT_EQ(destination->height(), 44);
        EXPECT_EQ(textOf(item(QString::fromLatin1(destinationKeys[i]) + "-label")), labels[i]);
    }
    EXPECT_EQ(textOf(item("desktop-sidebar-exit-label")), "Close application");
}

// Toggle, labels, glyph mirroring and tooltips through one collapse and one expansion; the
// toggle's tooltip text follows the sidebar's state.
TEST_F(RootViewTest, ToggleCollapsesAndExpandsWithLabelsAndTooltips) {
    view.screenshot("root-sidebar-expanded-light");
    EXPECT_EQ(shownToolTip("desktop-sidebar-toggle"), "Collapse sidebar");
    EXPECT_FALSE(item("desktop-sidebar-toggle-glyph")->property("mirrored").toBool());

    toggleAndWait(72);
    EXPECT_FALSE(rootState->isSidebarExpanded());
    for (const char* key : destinationKeys)
        EXPECT_FALSE(item(QString::fromLatin1(key) + "-label")->isVisible()) << key;
    EXPECT_FALSE(item("desktop-sidebar-exit-label")->isVisible());
    EXPECT_TRUE(item("desktop-sidebar-toggle-glyph")->property("mirrored").toBool());
    // The glyphs sit centred in the narrow rail.
    EXPECT_NEAR(view.rectOf(item(destinationKeys[0])).center().x(), 36, 1);
    view.screenshot("root-sidebar-collapsed-light");

    EXPECT_EQ(shownToolTip("desktop-sidebar-toggle"), "Expand sidebar");
    // In the collapsed rail a row's tooltip gives its label.
    EXPECT_EQ(shownToolTip(QString::fromLatin1(destinationKeys[1])), "Routine");
    EXPECT_EQ(shownToolTip("desktop-sidebar-exit"), "Close application");

    toggleAndWait(256);
    for (const char* key : destinationKeys)
        EXPECT_TRUE(item(QString::fromLatin1(key) + "-label")->isVisible()) << key;
    EXPECT_TRUE(item("desktop-sidebar-exit-label")->isVisible());
    EXPECT_EQ(shownToolTip(QString::fromLatin1(destinationKeys[3])), "System");
    EXPECT_EQ(shownToolTip("desktop-sidebar-exit"), "Close application");
}

TEST_F(RootViewTest, DarkThemeExpandedAndCollapsed) {
    view.useDarkTheme(true);
    // The dark run selects row 2 first, so the screenshots show a selection tint.
    view.click(item(destinationKeys[2]));
    // Away from the rows, so that no hover tint is left on them.
    view.hover(QPoint(600, 400));
    EXPECT_TRUE(waitForSelectionDrawn(ThemePalette::dark()));
    const QImage expanded = view.screenshot("root-sidebar-expanded-dark");
    // The point where the pointer rests, in the page area, shows the dark background.
    EXPECT_TRUE(similar(expanded.pixelColor(600, 400), ThemePalette::dark().background));
    toggleAndWait(72);
    view.screenshot("root-sidebar-collapsed-dark");
}

// The steps run in order on one window, so each expected index follows from the one before: down
// from 0 to 1, a tenfold turn still only to 2, and at index 3 a further notch down stays at 3.
TEST_F(RootViewTest, WheelMovesOneDestinationPerNotchAnywhereOverTheSidebar) {
    const QPoint overList = view.centreOf(item(destinationKeys[0]));
    const QPoint overToggleBar(200, 26);
    const QPoint overExit = view.centreOf(item("desktop-sidebar-exit"));
    struct Step {
        const char* name;
        QPoint at;
        QPoint angleDelta;
        int expected;
        const char* title;
    };
    // A horizontal-only turn, a turn over the page and turns past either end leave the selection
    // where it was; a touchpad delta of 8 still moves one row.
    const Step steps[] = {
        {"one notch down", overList, {0, -120}, 1, "Timing"},
        {"a fast turn is still one", overList, {0, -1200}, 2, "Behavior"},
        {"horizontal only", overList, {-120, 0}, 2, "Behavior"},
        {"over the toggle bar", overToggleBar, {0, -120}, 3, "System"},
        {"down at the end", overExit, {0, -120}, 3, "System"},
        {"one notch up", overExit, {0, 120}, 2, "Behavior"},
        {"a fine touchpad step up", overList, {0, 8}, 1, "Timing"},
        {"up to the first", overList, {0, 120}, 0, "Timer"},
        {"up at the start", overList, {0, 120}, 0, "Timer"},
        {"over the page, not the sidebar", QPoint(600, 400), {0, -120}, 0, "Timer"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        view.wheel(step.at, step.angleDelta);
        EXPECT_EQ(rootState->selectedIndex(), step.expected);
        EXPECT_EQ(pageTitle(), step.title);
    }
}

// Selection is checked through the accessibility interface too: each row reports as a Button named
// by its label, and only row 3 is selected.
TEST_F(RootViewTest, TappedDestinationIsSelectedAndSaysSo) {
    view.click(item(destinationKeys[3]));
    EXPECT_EQ(rootState->selectedIndex(), 3);
    EXPECT_EQ(pageTitle(), "System");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(labels[i]);
        QAccessibleInterface* face =
            QAccessible::queryAccessibleInterface(item(destinationKeys[i]));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Name), labels[i]);
        EXPECT_EQ(bool(face->state().selected), i == 3);
    }
    // The selected row: primary at 24 % over the page, its glyph and label in primary;
    // the others on the page's colour.
    const ThemePalette& palette = ThemePalette::light();
    // The pointer is parked over the page first, so no hover tint skews the row colours sampled
    // below.
    view.hover(QPoint(600, 400));
    EXPECT_TRUE(waitForSelectionDrawn(palette));
    // The selected label takes primary and an unselected one onSurface.
    EXPECT_EQ(
        item(QString::fromLatin1(destinationKeys[3]) + "-label")->property("color").value<QColor>(),
        palette.primary);
    EXPECT_EQ(
        item(QString::fromLatin1(destinationKeys[0]) + "-label")->property("color").value<QColor>(),
        palette.onSurface);
}

// The exit is carried out through the fixture's virtual clock, so nothing is recorded until
// runPending; exactly one exit with code 0 is expected.
TEST_F(RootViewTest, ExitButtonClosesTheApplication) {
    view.click(item("desktop-sidebar-exit"));
    clock.runPending();
    EXPECT_EQ(exitCodes, (std::vector<int>{0}));
}

// While the surface is breakReminder with no presentation, only an empty page in the background
// colour shows, sampled every 60 px along y 380.
TEST_F(RootViewTest, BreakSurfaceShowsTheBreakOrNothingAndTheSelectionSurvives) {
    view.click(item(destinationKeys[2]));
    coordinator.surface.set(DesktopSurface::breakReminder);
    view.settle();
    EXPECT_NE(view.find<QQuickItem>("desktop-break-empty"), nullptr);
    EXPECT_EQ(view.find<QQuickItem>("desktop-sidebar"), nullptr) << "no settings on a break";
    const QImage empty = view.screenshot("root-break-surface-empty-light");
    for (int x = 10; x < 920; x += 60)
        ASSERT_TRUE(similar(empty.pixelColor(x, 380), ThemePalette::light().background));

    // A 30 s presentation brings the break screen with its countdown at 30; the content rectangle
    // then follows the coordinator's rect exactly.
    coordinator.breakPresentation.set(presentation(seconds(30)));
    view.settle();
    ASSERT_NE(view.find<QQuickItem>("desktop-break-screen"), nullptr);
    EXPECT_EQ(textOf(view.find<QQuickItem>("desktop-break-countdown")), "30");
    coordinator.breakContentRect.set(Rect::fromLTWH(0, 0, 460, 760));
    view.settle();
    EXPECT_EQ(view.rectOf(item("desktop-break-content")), QRectF(0, 0, 460, 760));

    // Clearing the presentation and returning to settings brings the sidebar back, and the row
    // picked before the break, index 2, is still selected with its page title.
    coordinator.breakPresentation.set(std::nullopt);
    coordinator.surface.set(DesktopSurface::settings);
    flushDeletes();
    view.settle();
    EXPECT_EQ(view.find<QQuickItem>("desktop-break-screen"), nullptr);
    ASSERT_NE(view.find<QQuickItem>("desktop-sidebar"), nullptr);
    EXPECT_EQ(rootState->selectedIndex(), 2);
    EXPECT_EQ(pageTitle(), "Behavior");
}

// A label too long for its row fades into the row's own colour at its end: the selection
// tint on the selected row, the page elsewhere.
TEST(SidebarDestinationTest, LongLabelFadesIntoTheRowColour) {
    // The four cases cross light and dark with selected and unselected.
    struct Case {
        const char* name;
        bool dark;
        bool selected;
    };
    for (const Case& c : {Case{"light, selected", false, true}, Case{"light", false, false},
                          Case{"dark, selected", true, true}, Case{"dark", true, false}}) {
        SCOPED_TRACE(c.name);
        // A window one 44 px row tall and 200 px wide, far too narrow for the label.
        ViewHarness view(QSize(200, 44));
        const ThemePalette& palette = c.dark ? ThemePalette::dark() : ThemePalette::light();
        // The window itself is painted the page colour, so pixels the row leaves unpainted still
        // compare against rowColour.
        view.window().setColor(palette.background);
        view.useDarkTheme(c.dark);
        QQuickItem* row = view.load(
            QStringLiteral("SidebarDestination.qml"),
            {{QStringLiteral("objectName"), QStringLiteral("row")},
             {QStringLiteral("label"), QStringLiteral("Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww")},
             {QStringLiteral("glyph"), QStringLiteral("timer")},
             {QStringLiteral("selected"), c.selected}});
        ASSERT_NE(row, nullptr);
        view.settle();
        const QImage image =
            view.screenshot(std::string("sidebar-destination-fade-") + (c.dark ? "dark" : "light") +
                            (c.selected ? "-selected" : ""));
        // The same 24 % blend toward primary that waitForSelectionDrawn uses for the selected row.
        const QColor rowColour =
            c.selected ? QColor::fromRgbF(
                             palette.background.redF() +
                                 (palette.primary.redF() - palette.background.redF()) * 0.24f,
                             palette.background.greenF() +
                                 (palette.primary.greenF() - palette.background.greenF()) * 0.24f,
                             palette.background.blueF() +
                                 (palette.primary.blueF() - palette.background.blueF()) * 0.24f)
                       : palette.background;
        EXPECT_TRUE(view.item(QStringLiteral("row-label-fade"))->isVisible());
        const QRect label = view.rectOf(view.item(QStringLiteral("row-label"))).toRect();
        // True if any pixel in the column, over the label's full height, is farther from rowColour
        // than similar's bound of 8.
        const auto columnDiffers = [&](int x) {
            for (int y = label.top(); y <= label.bottom(); ++y)
                if (!similar(image.pixelColor(x, y), rowColour, 8))
                    return true;
            return false;
        };
        // The text runs on under the fade; where the fade ends only the row shows.
        EXPECT_TRUE(columnDiffers(label.right() - 40)) << "the label does not reach the fade";
        EXPECT_FALSE(columnDiffers(label.right())) << "text shows at the label's end";
        EXPECT_TRUE(view.warnings().empty()) << view.warnings().front();
    }
}

// Main.qml is created rather than loaded into the harness window; it must be a hidden 920 by 760
// QQuickWindow on the light background, with a desktop-root child holding the bridge.
TEST(MainWindowTest, IsTheOneHiddenWindowTitledLumivoDesktopHostingTheRoot) {
    CoordinatorFixture fixture;
    ViewHarness view(QSize(100, 100));
    QObject* object =
        view.create(QStringLiteral("Main.qml"),
                    {{QStringLiteral("coordinator"), QVariant::fromValue(&fixture.bridge)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "Lumivo Desktop");
    EXPECT_FALSE(window->isVisible()) << "the coordinator shows it";
    EXPECT_EQ(window->size(), QSize(920, 760));
    QQuickItem* root = nullptr;
    // Only direct children of the content item are searched; if several match, the last one is
    // kept.
    for (QQuickItem* child : window->contentItem()->childItems())
        if (child->objectName() == "desktop-root")
            root = child;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("coordinator").value<QObject*>(), &fixture.bridge);
    EXPECT_EQ(window->color(), ThemePalette::light().background);
    EXPECT_TRUE(view.warnings().empty()) << view.warnings().front();
}

} // namespace
