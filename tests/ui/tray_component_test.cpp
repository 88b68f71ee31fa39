// The tray component's icon, menu and click routing with real Qt widgets on the X server, with
// a StatusNotifierWatcher on the session bus as the tray host. What the item shows (icon,
// tooltip, menu) is read back from the registered StatusNotifierItem over D-Bus, with the
// end-to-end suite's tray.py; a desktop without a host is left to that suite. The menu is
// opened the way Qt opens it for a right click.

#include "display_test_support.h"
#include "engine/platform/linux/linux_platform.h"
#include "engine/platform/linux/qt_tray_component.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <sstream>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// tray.py (tests/e2e/tools) on the newest registered item: its output, or a failure with
// what it said.
::testing::AssertionResult trayTool(const QStringList& arguments, std::string* out = nullptr) {
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"), QStringList{e2eTool("tray.py")} + arguments);
    if (out)
        *out = run.out;
    if (run.exitCode != 0)
        return ::testing::AssertionFailure() << "tray.py " << arguments.join(' ').toStdString()
                                             << " exited " << run.exitCode << ": " << run.err;
    return ::testing::AssertionSuccess();
}

// The item's output of tray.py once it equals `expected` (the host reads what Qt sends as it
// goes out); the last output when it never does.
std::string trayShows(const QStringList& arguments, const std::string& expected) {
    std::string out;
    waitUntil([&] { return trayTool(arguments, &out) && out == expected; });
    return out;
}

// The colours at the centre of the item's icon pixmaps, each colour once ("#aarrggbb ..."),
// once they are `expected`; the last ones seen when they never are.
std::string iconColours(const std::string& expected) {
    std::string seen;
    waitUntil([&] {
        std::string out;
        seen = "none";
        if (!trayTool({"pixels"}, &out))
            return false;
        std::istringstream lines(out);
        std::string size, colour;
        seen.clear();
        while (lines >> size >> colour)
            if ((" " + seen + " ").find(" " + colour + " ") == std::string::npos)
                seen += (seen.empty() ? "" : " ") + colour;
        return seen == expected;
    });
    return seen;
}

struct Recorder : TrayListener {
    void onTrayIconMouseDown() override { ++leftDowns; }
    void onTrayIconRightMouseDown() override {
        ++rightDowns;
        menuVisibleAtRightDown = tray && tray->menu() && tray->menu()->isVisible();
        if (onRight)
            onRight();
    }
    void onTrayMenuItemClick(const TrayMenuItem& item) override {
        clicks.push_back(item);
        if (onClick)
            onClick(item);
    }
    QtTrayComponent* tray = nullptr;
    int leftDowns = 0;
    int rightDowns = 0;
    bool menuVisibleAtRightDown = false;
    std::vector<TrayMenuItem> clicks;
    std::function<void()> onRight;
    std::function<void(const TrayMenuItem&)> onClick;
};

class TrayTest : public ::testing::Test {
protected:
    TrayTest() : tray(assets.path()) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        std::filesystem::create_directories(assets.path() / "icons");
        image.save(QString::fromStdString((assets.path() / "icons" / "tray.png").string()));
        recorder.tray = &tray;
        tray.addListener(&recorder);
        // The icon exists once it is set with a tray host there (the session has one).
        await(tray.setIcon("icons/tray.png"));
    }

    std::vector<TrayMenuItem> standardMenu() {
        return {TrayMenuItem::item("next_break", "Next break in 19:42", true),
                TrayMenuItem::makeSeparator(), TrayMenuItem::item("show_settings", "Open Lumivo"),
                TrayMenuItem::item("quit", "Close application")};
    }

    IsolatedEnvironment env;
    TempDir assets;
    QtTrayComponent tray;
    Recorder recorder;
};

TEST_F(TrayTest, IconComesFromTheAssetFolderOrAnAbsolutePath) {
    ASSERT_TRUE(trayTool({"wait-item", "--timeout", "10"}));
    std::string icon;
    ASSERT_TRUE(trayTool({"icon"}, &icon));
    EXPECT_EQ(icon.rfind("name= pixmaps=", 0), 0u) << "pixels, no icon name: " << icon;
    EXPECT_EQ(iconColours("#ff008080"), "#ff008080") << "dark cyan at every size";

    TempDir elsewhere;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    red.save(QString::fromStdString((elsewhere.path() / "red.png").string()));
    await(tray.setIcon((elsewhere.path() / "red.png").string()));
    EXPECT_EQ(iconColours("#ffff0000"), "#ffff0000");

    writeFile(assets.path() / "icons" / "broken.png", "not an image");
    // The name says which format the file is in.
    std::filesystem::copy_file(assets.path() / "icons" / "tray.png",
                               assets.path() / "icons" / "tray.jpg");
    EXPECT_THROW(await(tray.setIcon("icons/tray.jpg")), PlatformError);
    EXPECT_THROW(await(tray.setIcon("icons/missing.png")), PlatformError);
    EXPECT_THROW(await(tray.setIcon("icons/broken.png")), PlatformError);
    EXPECT_THROW(await(tray.setIcon("icons")), PlatformError);
    EXPECT_EQ(iconColours("#ffff0000"), "#ffff0000") << "a refused icon leaves the last one";
}

TEST_F(TrayTest, MenuShowsTheItemsInOrderWithSeparatorsAndDisabledLines) {
    await(tray.setToolTip("Lumivo Desktop · 19:42"));
    ASSERT_TRUE(trayTool({"wait-item", "--timeout", "10"}));
    EXPECT_EQ(trayShows({"tooltip"}, "Lumivo Desktop · 19:42\n"), "Lumivo Desktop · 19:42\n");
    const auto items = standardMenu();
    await(tray.setContextMenu(items));
    // The host's menu: "<id>\t<label>\t<enabled|disabled>" or "<id>\t-\tseparator" per entry.
    const auto exported = [] {
        std::string out;
        trayTool({"menu"}, &out);
        std::istringstream lines(out);
        std::string line, labels;
        while (std::getline(lines, line))
            labels += line.substr(line.find('\t') + 1) + "\n";
        return labels;
    };
    const std::string standard = "Next break in 19:42\tdisabled\n-\tseparator\n"
                                 "Open Lumivo\tenabled\nClose application\tenabled\n";
    std::string shown;
    waitUntil([&] { return (shown = exported()) == standard; });
    EXPECT_EQ(shown, standard);
    const auto actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), qsizetype(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QAction* action = actions[qsizetype(i)];
        EXPECT_EQ(action->isSeparator(), items[i].separator) << i;
        EXPECT_EQ(action->data().toInt(), items[i].id) << i;
        if (!items[i].separator) {
            EXPECT_EQ(action->text().toStdString(), items[i].label) << i;
            EXPECT_EQ(action->isEnabled(), !items[i].disabled) << i;
        }
    }

    // The whole list is replaced on each change.
    await(tray.setContextMenu({TrayMenuItem::item("break_in_progress", "Break in progress", true),
                               TrayMenuItem::makeSeparator(),
                               TrayMenuItem::item("quit", "Close application")}));
    const std::string breakMenu =
        "Break in progress\tdisabled\n-\tseparator\nClose application\tenabled\n";
    waitUntil([&] { return (shown = exported()) == breakMenu; });
    EXPECT_EQ(shown, breakMenu);
    await(tray.setToolTip("Lumivo Desktop · 19:41"));
    EXPECT_EQ(trayShows({"tooltip"}, "Lumivo Desktop · 19:41\n"), "Lumivo Desktop · 19:41\n");
}

TEST_F(TrayTest, ItemClicksReachTheListenersAsTheItemsTheyCameFrom) {
    const auto items = standardMenu();
    await(tray.setContextMenu(items));

    tray.actionFor(items[2].id)->trigger();
    tray.actionFor(items[0].id)->trigger(); // disabled: Qt does not trigger it
    ASSERT_EQ(recorder.clicks.size(), 1u);
    EXPECT_EQ(recorder.clicks[0].id, items[2].id);
    EXPECT_EQ(recorder.clicks[0].key, "show_settings");
    EXPECT_EQ(recorder.clicks[0].label, "Open Lumivo");

    // A listener may rebuild the menu while the clicked action is still being triggered.
    recorder.onClick = [&](const TrayMenuItem&) {
        await(tray.setContextMenu({TrayMenuItem::item("quit", "Close application")}));
    };
    tray.actionFor(items[3].id)->trigger();
    ASSERT_EQ(recorder.clicks.size(), 2u);
    EXPECT_EQ(recorder.clicks[1].key, "quit");
    spin(std::chrono::milliseconds(20)); // the old actions are deleted now
    ASSERT_EQ(tray.menu()->actions().size(), 1);
    EXPECT_EQ(tray.menu()->actions()[0]->text(), QStringLiteral("Close application"));
    EXPECT_EQ(tray.actionFor(items[3].id), nullptr);
}

TEST_F(TrayTest, IconActivationsAreRoutedByButton) {
    await(tray.setContextMenu(standardMenu()));
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        int leftDowns, rightDowns;
    };
    const std::vector<Case> cases = {
        {QSystemTrayIcon::Trigger, 1, 0},
        {QSystemTrayIcon::Context, 0, 1},
        {QSystemTrayIcon::DoubleClick, 0, 0},
        {QSystemTrayIcon::MiddleClick, 0, 0},
    };
    for (const auto& c : cases) {
        recorder.leftDowns = recorder.rightDowns = 0;
        emit tray.icon()->activated(c.reason);
        EXPECT_EQ(recorder.leftDowns, c.leftDowns) << c.reason;
        EXPECT_EQ(recorder.rightDowns, c.rightDowns) << c.reason;
    }
}

TEST_F(TrayTest, MenuOpenedForARightClickIsRefreshedBeforeItShowsAndReportedOnce) {
    await(tray.setContextMenu(standardMenu()));
    // The listener rebuilds the menu, as the coordinator does for a right click.
    recorder.onRight = [&] {
        await(tray.setContextMenu({TrayMenuItem::item("next_break", "Next break in 5:00", true),
                                   TrayMenuItem::item("quit", "Close application")}));
    };

    // What Qt does on a right press on an XEmbed icon: open the menu, then report Context.
    tray.menu()->popup(QPoint(300, 300));
    emit tray.icon()->activated(QSystemTrayIcon::Context);
    ASSERT_TRUE(waitUntil([&] { return tray.menu()->isVisible(); }));
    EXPECT_EQ(recorder.rightDowns, 1);
    EXPECT_FALSE(recorder.menuVisibleAtRightDown);
    ASSERT_EQ(tray.menu()->actions().size(), 2);
    EXPECT_EQ(tray.menu()->actions()[0]->text(), QStringLiteral("Next break in 5:00"));

    // The coordinator then asks for the menu; it is open already and stays the one menu.
    await(tray.popUpContextMenu());
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.rightDowns, 1);
    EXPECT_TRUE(tray.menu()->isVisible());
    tray.menu()->hide();
}

TEST_F(TrayTest, PopUpOpensTheMenuWithoutRaisingTheApplicationWindow) {
    QQuickWindow mainWindow;
    mainWindow.resize(400, 300);
    await(tray.setContextMenu(standardMenu()));

    await(tray.popUpContextMenu());
    EXPECT_TRUE(waitUntil([&] { return tray.menu()->isVisible(); }));
    EXPECT_EQ(recorder.rightDowns, 0) << "a pop-up asked for by a listener is no new click";
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_NE(QGuiApplication::focusWindow(), &mainWindow);

    tray.menu()->hide();
    ASSERT_TRUE(waitUntil([&] { return !tray.menu()->isVisible(); }));
    await(tray.popUpContextMenu()); // opens again once closed
    EXPECT_TRUE(waitUntil([&] { return tray.menu()->isVisible(); }));
    tray.menu()->hide();
}

TEST_F(TrayTest, DestroyRemovesTheIconForGood) {
    await(tray.setIcon("icons/tray.png"));
    await(tray.setContextMenu(standardMenu()));
    QPointer<QSystemTrayIcon> icon = tray.icon();
    ASSERT_TRUE(trayTool({"wait-item", "--timeout", "10"}));
    await(tray.destroy());
    EXPECT_TRUE(trayTool({"wait-gone", "--timeout", "5"})) << "the host lets the item go";
    EXPECT_TRUE(icon.isNull());
    EXPECT_EQ(tray.icon(), nullptr);
    EXPECT_THROW(await(tray.setIcon("icons/tray.png")), PlatformError);
    EXPECT_THROW(await(tray.setContextMenu(standardMenu())), PlatformError);
}

TEST(LinuxPlatformTest, ComponentsAreTheOnesItOwnsAndShareTheAssetFolder) {
    IsolatedEnvironment env;
    TempDir assets;
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.save(QString::fromStdString((assets.path() / "icon.png").string()));
    LinuxPlatform platform(assets.path());
    const PlatformComponents components = platform.components();
    EXPECT_EQ(components.windowManager, &platform.windowManager());
    EXPECT_EQ(components.tray, &platform.tray());
    EXPECT_EQ(components.displays, &platform.displays());
    EXPECT_EQ(components.audio, &platform.audio());
    EXPECT_EQ(components.launchAtLogin, &platform.launchAtLogin());
    EXPECT_EQ(components.notifications, &platform.notifications());
    // The tray it hands out is the live one, reading the platform's asset folder.
    await(components.tray->setIcon("icon.png"));
    ASSERT_TRUE(trayTool({"wait-item", "--timeout", "10"}));
    EXPECT_EQ(iconColours("#ffff0000"), "#ffff0000");
    // Audio is the stand-in for the audio plugin, which sits beside the asset folder.
    EXPECT_EQ(platform.audio().library().file(), assets.path().parent_path() / "engine" / "audio.so");
}

} // namespace
