// Appearance changes: from a fake desktop portal on the session bus, and from Qt's own
// palette and theme events on the real application and real X windows.

#include "desktop_fakes.h"
#include "linux/runner/activity/linux_activity_monitor.h"

#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QWindow>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <vector>

namespace lumivo::host {
namespace {

using testing::drain;
using testing::FakeService;
using testing::waitUntil;

const QString kPortalPath = "/org/freedesktop/portal/desktop";

TEST(Appearance, PortalSettingsThatChangeTheLookAreReported) {
    FakeService portal = FakeService::portal();
    ASSERT_TRUE(portal.start());
    LinuxActivityMonitor monitor;
    QSignalSpy changed(&monitor, &LinuxActivityMonitor::appearanceChanged);

    struct Case {
        QString group;
        QString key;
        QVariant value;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"org.freedesktop.appearance", "color-scheme", QVariant::fromValue(1u), true},
        {"org.freedesktop.appearance", "accent-color", QVariant::fromValue(0.2), true},
        {"org.freedesktop.appearance", "contrast", QVariant::fromValue(1u), true},
        {"org.gnome.desktop.interface", "gtk-theme", "Adwaita-dark", true},
        {"org.gnome.desktop.interface", "color-scheme", "prefer-dark", true},
        {"org.gnome.desktop.interface", "font-name", "Cantarell 11", false},
        {"org.gnome.desktop.privacy", "color-scheme", "prefer-dark", false},
        {"org.freedesktop.appearance.extra", "color-scheme", QVariant::fromValue(1u), false},
    };
    // Each setting is followed by a marker that is always reported. The portal's signals
    // arrive in order, so once the marker is counted the setting before it was handled.
    const QVariantList marker = {"org.freedesktop.appearance", "color-scheme",
                                 QVariant::fromValue(QDBusVariant(0u))};
    for (const Case& row : cases) {
        SCOPED_TRACE((row.group + " " + row.key).toStdString());
        changed.clear();
        ASSERT_TRUE(
            portal.control(kPortalPath, "EmitSettingChanged",
                           {row.group, row.key, QVariant::fromValue(QDBusVariant(row.value))}));
        ASSERT_TRUE(portal.control(kPortalPath, "EmitSettingChanged", marker));
        const int expected = row.reported ? 2 : 1;
        EXPECT_TRUE(waitUntil([&] { return changed.count() >= expected; }));
        drain(portal);
        EXPECT_EQ(changed.count(), expected);
    }
}

TEST(Appearance, QtThemeAndPaletteChangesAreReportedOncePerChange) {
    LinuxActivityMonitor monitor;
    QSignalSpy changed(&monitor, &LinuxActivityMonitor::appearanceChanged);
    drain(QDBusConnection::sessionBus());
    ASSERT_EQ(changed.count(), 0);

    // The application's palette: Qt tells the application object.
    const QPalette original = QGuiApplication::palette();
    QGuiApplication::setPalette(QPalette(Qt::darkCyan));
    EXPECT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    QGuiApplication::setPalette(original);
    EXPECT_TRUE(waitUntil([&] { return changed.count() >= 2; }));

    // The platform theme: Qt tells every window; two windows still make one report.
    QWindow first;
    QWindow second;
    first.create();
    second.create();
    changed.clear();
    QWindowSystemInterface::handleThemeChange<QWindowSystemInterface::SynchronousDelivery>(nullptr);
    EXPECT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    drain(QDBusConnection::sessionBus());
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace lumivo::host
