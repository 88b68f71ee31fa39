/*
 * Reports Qt's screens as Displays and tells registered listeners when a screen is added or
 * removed, when its geometry changes, or when another screen becomes the primary one. The
 * constructor hooks each existing screen's geometry signal and the application's screen signals.
 * Without a QGuiApplication it hooks nothing, and only the queries work.
 */
#include "engine/platform/qt/qt_display_enumerator.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace lumivo {

QtDisplayEnumerator::QtDisplayEnumerator(QObject* parent) : QObject(parent) {
    auto* app = qGuiApp;
    if (!app)
        return;
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        raise(DisplayEventKind::added, toDisplay(*screen));
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        // Drops this screen's geometry connection before reporting its removal.
        disconnect(screen, nullptr, this, nullptr);
        raise(DisplayEventKind::removed, toDisplay(*screen));
    });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* screen) {
        if (screen)
            raise(DisplayEventKind::changed, toDisplay(*screen));
    });
}

Display QtDisplayEnumerator::toDisplay(const QScreen& screen) {
    const QRect geometry = screen.geometry();
    const QString serial = screen.serialNumber();
    Display display;
    display.id = (serial.isEmpty() ? screen.name() : serial).toStdString();
    display.name = screen.name().toStdString();
    display.size = Size{double(geometry.width()), double(geometry.height())};
    display.visiblePosition = Point{double(geometry.x()), double(geometry.y())};
    return display;
}

void QtDisplayEnumerator::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this,
            [this, screen] { raise(DisplayEventKind::changed, toDisplay(*screen)); });
}

void QtDisplayEnumerator::raise(DisplayEventKind kind, const Display& display) {
    // Iterates a copy so that a listener may add or remove listeners from its callback. A listener
    // removed meanwhile is skipped, and one added meanwhile hears only later events.
    const auto listeners = _listeners;
    for (DisplayListener* listener : listeners)
        if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
            listener->onDisplayEvent(kind, display);
}

QCoro::Task<Display> QtDisplayEnumerator::primaryDisplay() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Throws rather than returning an empty Display when Qt has no primary screen.
    if (!screen)
        throw PlatformError("No display is connected");
    co_return toDisplay(*screen);
}

QCoro::Task<std::vector<Display>> QtDisplayEnumerator::allDisplays() {
    std::vector<Display> displays;
    for (const QScreen* screen : QGuiApplication::screens())
        displays.push_back(toDisplay(*screen));
    co_return displays;
}

void QtDisplayEnumerator::addListener(DisplayListener* listener) {
    // Null and duplicate listeners are ignored, so each listener is called once per event.
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void QtDisplayEnumerator::removeListener(DisplayListener* listener) {
    // Removing a listener that was never added does nothing.
    std::erase(_listeners, listener);
}

} // namespace lumivo
