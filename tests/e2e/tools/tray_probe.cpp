// A minimal tray program for checking the end-to-end desktop harness: a tray
// icon with tooltip "Probe" and the menu One / separator / Two (disabled) / Quit.
// It reports on stdout, one line each:
//   tray-available <0|1>   at start
//   ready                  once the icon is shown
//   clicked One            "One" was chosen in the menu
//   activated <reason>     the icon was clicked (trigger, double-click, middle, context)
//   quit                   "Quit" was chosen; the program then exits with 0
// Usage: tray_probe [icon.png]   (the default icon is the project's 22 px tray icon)
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

#ifndef LUMIVO_PROBE_ICON
#error "LUMIVO_PROBE_ICON must name the default icon file"
#endif

namespace {

void report(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

const char* reasonName(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger: return "trigger";
    case QSystemTrayIcon::DoubleClick: return "double-click";
    case QSystemTrayIcon::MiddleClick: return "middle";
    case QSystemTrayIcon::Context: return "context";
    case QSystemTrayIcon::Unknown: break;
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tray_probe"));
  QApplication::setQuitOnLastWindowClosed(false);

  const QString iconPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(LUMIVO_PROBE_ICON);
  const QIcon icon(iconPath);
  if (icon.isNull()) {
    std::fprintf(stderr, "tray_probe: cannot load %s\n", qPrintable(iconPath));
    return 2;
  }

  report(QSystemTrayIcon::isSystemTrayAvailable() ? "tray-available 1" : "tray-available 0");

  QMenu menu;
  QObject::connect(menu.addAction(QStringLiteral("One")), &QAction::triggered, [] { report("clicked One"); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Two"))->setEnabled(false);
  QSystemTrayIcon tray(icon);
  QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, [&tray] {
    report("quit");
    tray.hide();
    QCoreApplication::quit();
  });

  tray.setToolTip(QStringLiteral("Probe"));
  tray.setContextMenu(&menu);
  QObject::connect(&tray, &QSystemTrayIcon::activated,
                   [](QSystemTrayIcon::ActivationReason reason) {
                     std::printf("activated %s\n", reasonName(reason));
                     std::fflush(stdout);
                   });
  tray.show();
  QTimer::singleShot(0, [] { report("ready"); });
  return QApplication::exec();
}
