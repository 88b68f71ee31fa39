// The least a Qt tray program holds: a QSystemTrayIcon with its menu and a tooltip that
// changes every second, nothing else. Built twice: plain (Qt Widgets), and with Qt Quick and
// Qml loaded as the program loads them (linked and initialised, no QML engine, no window),
// so that bench/app_resources.sh-style figures show what Qt Quick costs a program in the tray
// before it shows anything.
//
//   tray_floor ICON.png            tray_floor_quick ICON.png

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#ifdef LUMIVO_FLOOR_WITH_QUICK
#include <QQuickWindow>
#endif

int main(int argc, char** argv) {
#ifdef LUMIVO_FLOOR_WITH_QUICK
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
    QApplication app(argc, argv);
    QSystemTrayIcon icon{QIcon(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString())};
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    icon.setContextMenu(&menu);
    icon.show();
    int seconds = 20 * 60;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &icon, [&] {
        --seconds;
        icon.setToolTip(QStringLiteral("Next break in %1:%2")
                            .arg(seconds / 60)
                            .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    });
    tick.start(1000);
    return QApplication::exec();
}
