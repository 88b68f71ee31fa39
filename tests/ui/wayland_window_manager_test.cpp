// The window manager on Wayland, in a headless sway with two outputs
// (tests/support/wayland_session.sh): HEADLESS-1 1920x1080 at 0,0, the first and Qt's
// primary screen, and HEADLESS-2 1280x1024 at 1920,0. What sway does with the window is
// read from its window tree (`swaymsg -t get_tree`).

#include "display_test_support.h"
#include "engine/platform/linux/qt_window_manager.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <gtest/gtest.h>
#include <optional>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// One window as sway holds it.
struct SwayWindow {
    QString output;
    bool visible = false;
    int fullScreenMode = 0; // 0 none, 1 on its output
    QRect rect;
};

std::optional<QJsonObject> swayTree() {
    QProcess swaymsg;
    swaymsg.start("swaymsg", {"-r", "-t", "get_tree"});
    if (!swaymsg.waitForFinished(5000) || swaymsg.exitCode() != 0)
        return std::nullopt;
    return QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object();
}

std::optional<SwayWindow> findWindow(const QJsonObject& node, const QString& title,
                                     const QString& output) {
    const QString here =
        node.value("type").toString() == "output" ? node.value("name").toString() : output;
    if (node.value("name").toString() == title && node.contains("pid")) {
        const QJsonObject r = node.value("rect").toObject();
        return SwayWindow{here, node.value("visible").toBool(),
                          node.value("fullscreen_mode").toInt(),
                          QRect(r.value("x").toInt(), r.value("y").toInt(),
                                r.value("width").toInt(), r.value("height").toInt())};
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(children).toArray())
            if (auto found = findWindow(child.toObject(), title, here))
                return found;
    }
    return std::nullopt;
}

std::optional<SwayWindow> swayWindow(const QString& title) {
    const auto tree = swayTree();
    return tree ? findWindow(*tree, title, {}) : std::nullopt;
}

std::string describe(const std::optional<SwayWindow>& w) {
    if (!w)
        return "not in sway's tree";
    return QStringLiteral("%1 visible=%2 fullscreen=%3 %4x%5+%6+%7")
        .arg(w->output)
        .arg(w->visible)
        .arg(w->fullScreenMode)
        .arg(w->rect.width())
        .arg(w->rect.height())
        .arg(w->rect.x())
        .arg(w->rect.y())
        .toStdString();
}

bool swaymsg(const QStringList& command) {
    QProcess process;
    process.start("swaymsg", command);
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

class WaylandWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "wayland")
            << "run under tests/support/wayland_session.sh";
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        ASSERT_EQ(QGuiApplication::primaryScreen()->name(), "HEADLESS-1");
        window = std::make_unique<QQuickWindow>();
        window->setTitle(title);
        window->resize(640, 480);
        manager.setWindow(window.get());
    }

    ::testing::AssertionResult becomes(const std::function<bool(const SwayWindow&)>& wanted) {
        std::optional<SwayWindow> seen;
        const bool ok = waitUntil(
            [&] {
                seen = swayWindow(title);
                return seen && wanted(*seen);
            },
            std::chrono::seconds(10));
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "sway holds: " << describe(seen);
    }

    const QString title = QStringLiteral("Wayland window manager test");
    std::unique_ptr<QQuickWindow> window;
    QtWindowManager manager;
};

TEST_F(WaylandWindowManagerTest, FullScreenOverBothOutputsIsFullScreenOnThePrimaryOutput) {
    // The window starts on the other output (sway maps new windows on the focused one).
    ASSERT_TRUE(swaymsg({"focus", "output", "HEADLESS-2"}));
    await(manager.show());
    ASSERT_TRUE(becomes([](const SwayWindow& w) { return w.visible && w.output == "HEADLESS-2"; }));

    // The break's steps: fixed size, the union of the outputs as bounds, full screen.
    await(manager.setResizable(false));
    await(manager.setBounds(Rect::fromLTWH(0, 0, 3200, 1080)));
    await(manager.setFullScreen(true));
    await(manager.show());
    EXPECT_TRUE(becomes([](const SwayWindow& w) {
        return w.visible && w.fullScreenMode == 1 && w.output == "HEADLESS-1" &&
               w.rect == QRect(0, 0, 1920, 1080);
    }));
    EXPECT_TRUE(waitUntil([&] { return window->size() == QSize(1920, 1080); }))
        << window->width() << "x" << window->height();
    // No frameless "spanning" window: that is X11's way over several monitors.
    EXPECT_FALSE(window->flags() & Qt::FramelessWindowHint);

    // Taken down as after a break: a window of its own again, whose size may change.
    await(manager.setFullScreen(false));
    await(manager.setResizable(true));
    EXPECT_TRUE(becomes([](const SwayWindow& w) { return w.visible && w.fullScreenMode == 0; }));
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    EXPECT_GT(window->maximumSize().width(), 3200);
}

TEST_F(WaylandWindowManagerTest, FullScreenLeftBeforeTheCompositorAnsweredEndsNotFullScreen) {
    await(manager.show());
    ASSERT_TRUE(becomes([](const SwayWindow& w) { return w.visible; }));
    // A break resolved within a round trip of its start: the second request is made before
    // the compositor's answer to the first has arrived.
    await(manager.setFullScreen(true));
    await(manager.setFullScreen(false));
    ASSERT_TRUE(becomes([](const SwayWindow& w) { return w.fullScreenMode == 0; }));
    // The compositor's answer to the first request has come and gone by now.
    ASSERT_TRUE(waitUntil([&] { return !(window->windowStates() & Qt::WindowFullScreen); }));
    spin(std::chrono::milliseconds(500));
    EXPECT_TRUE(becomes([](const SwayWindow& w) { return w.visible && w.fullScreenMode == 0; }));
    EXPECT_FALSE(window->windowStates() & Qt::WindowFullScreen);

    // And the other way round: full screen asked again at once stays full screen.
    await(manager.setFullScreen(true));
    await(manager.setFullScreen(false));
    await(manager.setFullScreen(true));
    spin(std::chrono::milliseconds(500));
    EXPECT_TRUE(becomes([](const SwayWindow& w) { return w.fullScreenMode == 1; }));
    EXPECT_TRUE(window->windowStates() & Qt::WindowFullScreen);
}

TEST_F(WaylandWindowManagerTest, BoundsWithinOneOutputKeepTheirSize) {
    await(manager.setResizable(false));
    await(manager.setBounds(Rect::fromLTWH(100, 100, 800, 600)));
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_EQ(window->minimumSize(), QSize(800, 600));
    EXPECT_EQ(window->maximumSize(), QSize(800, 600));
    // Over both outputs: the primary output's size, drawn once at the size it will have.
    await(manager.setBounds(Rect::fromLTWH(0, 0, 3200, 1080)));
    EXPECT_EQ(window->size(), QSize(1920, 1080));
}

} // namespace
