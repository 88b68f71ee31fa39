// Prints the screens Qt sees, one per line, primary first:
//   <name> <x>,<y> <width>x<height> [primary]
// The harness uses it to check that the throwaway X server's monitors reach Qt.
#include <QGuiApplication>
#include <QScreen>
#include <QTextStream>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QTextStream out(stdout);
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    out << screen->name() << ' ' << g.x() << ',' << g.y() << ' ' << g.width() << 'x'
        << g.height() << (screen == primary ? " primary" : "") << '\n';
  }
  return QGuiApplication::screens().isEmpty() ? 1 : 0;
}
