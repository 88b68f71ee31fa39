#pragma once

// The root window with its settings page, as the program shows it: the views loaded from the
// compiled module in a real window, over the real break runtime, the real preference file in
// a temporary folder, a real coordinator on fake platform components and the real system
// service over a fake host, all on virtual time.

#include "coordinator_harness.h"
#include "core/theme/windows_appearance.h"
#include "data/services/windows_desktop_system_service.h"
#include "fake_host.h"
#include "presentation/desktop_coordinator_bridge.h"
#include "presentation/screens/desktop_root_state.h"
#include "presentation/screens/settings_screen_services.h"
#include "presentation/screens/settings_screen_state.h"
#include "view_harness.h"

#include <QAccessible>
#include <QTest>
#include <memory>
#include <string>

namespace lumivo::testing {

class SettingsViewFixture {
public:
    explicit SettingsViewFixture(QSize size = QSize(920, 760))
        : host(h.clock),
          system(host.moduleMessenger(), h.clock, notifications, WindowsAppearance::instance()),
          view(size) {}

    SettingsViewFixture(const SettingsViewFixture&) = delete;
    SettingsViewFixture& operator=(const SettingsViewFixture&) = delete;

    // The program's start-up over this preference file (runtime, then coordinator), then the
    // window's content with its settings page; waits for the page's load.
    void open(const std::string& stored = "{}") {
        startUp(stored);
        view.load(QStringLiteral("DesktopRoot.qml"),
                  {{QStringLiteral("coordinator"), QVariant::fromValue(bridge.get())},
                   {QStringLiteral("settingsServices"), QVariant::fromValue(services.get())}});
        view.activate();
        pump();
    }

    // The settings page alone, as the "/settings" route shows it.
    void openPage(const char* section, const std::string& stored = "{}") {
        startUp(stored);
        view.load(QStringLiteral("SettingsPage.qml"),
                  {{QStringLiteral("services"), QVariant::fromValue(services.get())},
                   {QStringLiteral("section"), QString::fromLatin1(section)}});
        view.activate();
        pump();
    }

    // Runtime and coordinator up over this preference file, and the services of the page.
    void startUp(const std::string& stored = "{}") {
        h.givenStored(stored);
        h.startUp();
        services = std::make_unique<SettingsScreenServices>(
            [this]() -> BreakRuntime& { return *h.runtime; }, *h.coordinator,
            [this]() -> DesktopSystemService& { return system; }, *h.store, h.clock, h.clock,
            environment);
        services->setFollowsApplicationState(false);
        bridge = std::make_unique<DesktopCoordinatorBridge>(
            *h.coordinator, [this]() -> const BreakRuntime& { return *h.runtime; }, h.clock,
            h.clock);
    }

    // Runs what the last input left due on virtual time and on Qt's queue, until both are
    // quiet, then lets the scene settle.
    void pump() {
        for (int i = 0; i < 4; ++i) {
            h.clock.runPending();
            QCoreApplication::processEvents();
        }
        view.settle();
    }
    void advance(Duration d) {
        h.clock.advance(d);
        pump();
    }

    DesktopRootState* rootState() const {
        return view.root()->property("rootState").value<DesktopRootState*>();
    }
    SettingsScreenState* pageState() const {
        QObject* page = view.findObject(QStringLiteral("settings-page"));
        return page ? page->property("pageState").value<SettingsScreenState*>() : nullptr;
    }
    QQuickItem* page() const { return view.find<QQuickItem>(QStringLiteral("settings-page")); }
    // Selects a sidebar destination by clicking it.
    void showSection(const char* section) {
        view.click(view.item(QStringLiteral("desktop-sidebar-destination-") +
                             QString::fromLatin1(section)));
        pump();
    }

    QQuickItem* item(const QString& name) const { return view.item(name); }
    QQuickItem* item(const char* name) const { return view.item(QString::fromLatin1(name)); }
    QString text(const char* name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    // A key as the user types it, to the item with the keyboard focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&view.window(), key, modifiers);
        pump();
    }
    QQuickItem* focused() { return view.window().activeFocusItem(); }

    // What the platform's accessibility interface reports for an item.
    struct Accessible {
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        QString description;
        bool checkable = false;
        bool checked = false;
    };
    static Accessible accessible(QQuickItem* item) {
        Accessible out;
        QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!face)
            return out;
        out.role = face->role();
        out.name = face->text(QAccessible::Name);
        out.description = face->text(QAccessible::Description);
        out.checkable = face->state().checkable;
        out.checked = face->state().checked;
        return out;
    }

    CoordinatorHarness h;
    FakeHost host;
    FakeNotificationComponent notifications;
    WindowsDesktopSystemService system;
    LinuxDesktopEnvironment environment{LinuxDisplayServer::x11, "GNOME"};
    std::unique_ptr<SettingsScreenServices> services;
    std::unique_ptr<DesktopCoordinatorBridge> bridge;
    // Declared last, so the views go before what they show.
    ViewHarness view;
};

} // namespace lumivo::testing
