// The update check's window on a real X server: each phase's text and buttons, what the
// buttons ask for, and the names screen readers get. Screenshots go to
// build/ui-screenshots/update-window-<phase>.png.

#include "engine/platform/linux/update_window.h"

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace lumivo;

namespace {

// Every button name the window can show. The phase test looks each one up and fails if it is
// missing in any phase, so a new button must be named here and added to the expected sets of the
// phases that show it.
const std::set<QString> allButtons = {"update-later", "update-install", "update-open-link",
                                      "update-cancel", "update-close"};

// One phase of the window: apply puts the model into the phase before the window is shown, heading
// is the exact heading text, and name is used for both the test instance and the screenshot file.
struct PhaseCase {
    const char* name;
    std::function<void(UpdateWindowModel&)> apply;
    QString heading;
    std::set<QString> buttons; // the visible ones
    // Google Test prints parameters through this, so a failing case is reported by its phase name
    // rather than as raw bytes of the struct.
    friend void PrintTo(const PhaseCase& c, std::ostream* out) { *out << c.name; }
};

class UpdateWindowTest : public ::testing::Test {
protected:
    // quick is set only here, so item and click can be used only after this. A null top-level
    // window means the view failed to load.
    void showWindow() {
        window.show();
        quick = qobject_cast<QQuickWindow*>(window.window());
        ASSERT_NE(quick, nullptr) << "the view did not load";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(quick));
    }
    // Finds the item by object name anywhere under the window. Returns null when no item has that
    // name.
    QQuickItem* item(const QString& name) const {
        return quick->findChild<QQuickItem*>(name);
    }
    // Clicks the button's centre in scene coordinates. For example, a 100×32 button at scene (20,
    // 200) is clicked at (70, 216). A missing or hidden button fails the test instead of clicking
    // empty space.
    void click(const QString& name) {
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isVisible()) << name.toStdString();
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(quick, Qt::LeftButton, {}, centre.toPoint());
    }
    // Returns an empty string for an object with no accessible interface, so the equality checks
    // fail rather than crash.
    static QString accessibleName(QObject* object) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }

    // The model is declared before the window, so it is built before the window that takes it and
    // outlives it.
    UpdateWindowModel model;
    UpdateWindow window{model};
    QQuickWindow* quick = nullptr;
};

class UpdateWindowPhaseTest : public UpdateWindowTest,
                              public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(UpdateWindowPhaseTest, ShowsThePhasesTextAndOnlyItsButtonsEachNamed) {
    const PhaseCase& c = GetParam();
    // The phase is applied before the window is shown, so the first frame already belongs to that
    // phase.
    c.apply(model);
    showWindow();
    QTest::qWait(50); // a frame with the bindings applied
    EXPECT_EQ(quick->title(), "Software Update");
    QQuickItem* heading = item("update-heading");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->property("text").toString(), c.heading);
    EXPECT_EQ(accessibleName(heading), c.heading);
    EXPECT_EQ(accessibleName(item("update-message")), model.message());

    std::set<QString> visible;
    // Hidden buttons only count as absent. Each visible one needs non-empty text, has that same
    // text as its screen-reader name, and has the button role.
    for (const QString& name : allButtons) {
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        if (!button->isVisible())
            continue;
        visible.insert(name);
        const QString text = button->property("text").toString();
        EXPECT_FALSE(text.isEmpty()) << name.toStdString();
        EXPECT_EQ(accessibleName(button), text) << name.toStdString();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
    }
    // The set must match exactly, so an extra visible button fails the test just as a missing one
    // does.
    EXPECT_EQ(visible, c.buttons);
    QQuickItem* progress = item("update-progress");
    ASSERT_NE(progress, nullptr);
    // The progress item's name is checked only in phases that show it.
    if (progress->isVisible()) {
        EXPECT_FALSE(accessibleName(progress).isEmpty());
    }

    // The directory comes from the build. The file name is taken from the phase, e.g.
    // update-window-checking.png.
    QDir().mkpath(LUMIVO_SCREENSHOT_DIR);
    quick->grabWindow().save(QStringLiteral(LUMIVO_SCREENSHOT_DIR "/update-window-") + c.name +
                             ".png");
}

// The last lambda names each instance after its phase, e.g.
// Phases/UpdateWindowPhaseTest.ShowsThePhasesTextAndOnlyItsButtonsEachNamed/checking.
INSTANTIATE_TEST_SUITE_P(
    Phases, UpdateWindowPhaseTest,
    ::testing::Values(
        PhaseCase{"checking", [](UpdateWindowModel& m) { m.showChecking(); },
                  "Checking for updates…", {"update-cancel"}},
        PhaseCase{"upToDate", [](UpdateWindowModel& m) { m.showUpToDate("0.1.0"); },
                  "You're up to date", {"update-close"}},
        PhaseCase{"available",
                  [](UpdateWindowModel& m) {
                      // With the last argument true, the expected buttons are Later and Install.
                      m.showAvailable("0.2.0", "0.1.0",
                                      "Breaks now count down on every display.\n\n"
                                      "- Quieter start-up\n- A clearer tray tooltip",
                                      "https://updates.example.org/notes/0.2.0.html", true);
                  },
                  "Lumivo Desktop 0.2.0 is available", {"update-later", "update-install"}},
        PhaseCase{"availableElsewhere",
                  [](UpdateWindowModel& m) {
                      // With the last argument false, Open link and Close are expected instead of
                      // Install.
                      m.showAvailable("0.2.0", "0.1.0", "Fixes.",
                                      "https://updates.example.org/download", false);
                  },
                  "Lumivo Desktop 0.2.0 is available", {"update-open-link", "update-close"}},
        PhaseCase{"downloading", [](UpdateWindowModel& m) { m.showDownloading(300, 1000); },
                  "Downloading the update…", {"update-cancel"}},
        PhaseCase{"installing", [](UpdateWindowModel& m) { m.showInstalling(0.4); },
                  "Installing the update…", {"update-cancel"}},
        PhaseCase{"error",
                  [](UpdateWindowModel& m) {
                      m.showError("The update's signature does not match this program's key.");
                  },
                  "The update failed", {"update-close"}}),
    [](const ::testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.name); });

// Each click must emit exactly its own signal once. Closing the window must emit closeRequested
// and nothing else, as the install count at the end confirms.
TEST_F(UpdateWindowTest, ButtonsAskTheComponentAndClosingTheWindowCountsAsClose) {
    model.showAvailable("0.2.0", "0.1.0", "Notes", "https://updates.example.org/", true);
    showWindow();
    QSignalSpy install(&model, &UpdateWindowModel::installRequested);
    QSignalSpy later(&model, &UpdateWindowModel::laterRequested);
    QSignalSpy cancel(&model, &UpdateWindowModel::cancelRequested);
    QSignalSpy close(&model, &UpdateWindowModel::closeRequested);
    click("update-install");
    EXPECT_EQ(install.count(), 1);
    click("update-later");
    EXPECT_EQ(later.count(), 1);
    // The buttons switch to Cancel only after the bindings update, hence the wait before clicking.
    model.showDownloading(10, 100);
    QTest::qWait(50);
    click("update-cancel");
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_EQ(close.count(), 0);
    quick->close();
    EXPECT_EQ(close.count(), 1);
    EXPECT_EQ(install.count(), 1);
}

// The version, the link and the release notes come from the feed: markup in them is shown
// as it stands, and an image it names is never fetched (a local server sees no connection).
TEST_F(UpdateWindowTest, TextFromTheFeedIsShownAsItStands) {
    // The server listens on a port chosen by the system. Any attempt to load the image named in
    // the feed shows up as a pending connection.
    QTcpServer pixels;
    ASSERT_TRUE(pixels.listen(QHostAddress::LocalHost));
    const QString image =
        QStringLiteral("<img src=\"http://127.0.0.1:%1/pixel.png\">").arg(pixels.serverPort());
    // The version and the notes both carry markup and an image tag, so rich-text rendering would
    // be visible both in the text and on the server.
    const QString version = "<b>9.9</b>" + image;
    const QString notes = "<i>Notes</i> " + image;
    const QString link = "https://updates.example.org/<u>get</u>";
    model.showAvailable(version, "0.1.0", notes, link, false);
    showWindow();
    QTest::qWait(500); // time for a fetch to reach the server, were one started

    struct Shown {
        const char* item;
        QString text;
    };
    const Shown shown[] = {
        {"update-heading", "Lumivo Desktop " + version + " is available"},
        {"update-message", model.message()},
        {"update-release-notes", notes},
    };
    // The link reaches the screen only inside the message, so it is checked there rather than as
    // an item of its own.
    ASSERT_TRUE(model.message().contains(link));
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.item);
        QQuickItem* text = item(s.item);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(text->property("text").toString(), s.text);
        // A format other than plain text would render the tags and could fetch the image.
        EXPECT_EQ(text->property("textFormat").toInt(), 0)
            << "Text.PlainText: no markup, no images";
    }
    EXPECT_FALSE(pixels.hasPendingConnections()) << "the view fetched an image named in the feed";
}

} // namespace
