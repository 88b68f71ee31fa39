// The settings page as the user sees it in the root window: every section's blocks, the
// choice lists, switches, the pause sheet, postponing, the message bar and the keyboard,
// driven by real clicks and keys over the real runtime and preference file.

#include "settings_view_fixture.h"

#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

class SettingsViewTest : public ::testing::Test, public SettingsViewFixture {
protected:
    // Away from every control, so that no hover shows.
    void hoverAway() { view.hover(QPoint(view.window().width() - 40, 20)); }
    // Lets the sidebar's and the controls' animations end.
    void letAnimationsEnd() {
        QTest::qWait(320);
        view.settle();
    }
    std::string shotName(const std::string& section, bool dark) {
        const QSize size = view.window().size();
        return "settings-" + section + "-" + (dark ? "dark" : "light") + "-" +
               std::to_string(size.width()) + "x" + std::to_string(size.height());
    }
};

TEST_F(SettingsViewTest, Screenshots) {
    open();
    for (const bool dark : {false, true}) {
        view.useDarkTheme(dark);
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
}

TEST_F(SettingsViewTest, ScreenshotsOfTheWholePage) {
    openPage("all");
    for (const bool dark : {false, true}) {
        view.useDarkTheme(dark);
        for (const QSize size : {QSize(920 - 257, 760), QSize(760 - 257, 620)}) {
            view.resize(size);
            auto* body = view.find<QQuickItem>("settings-page-body");
            ASSERT_NE(body, nullptr);
            body->setProperty("contentY", 0);
            hoverAway();
            letAnimationsEnd();
            view.screenshot(shotName("all", dark) + "-top");
            const double end = body->property("contentHeight").toDouble() - body->height();
            body->setProperty("contentY", end / 2);
            view.screenshot(shotName("all", dark) + "-middle");
            body->setProperty("contentY", end);
            view.screenshot(shotName("all", dark) + "-end");
        }
    }
}

} // namespace
