#include "engine/platform/linux/qt_window_manager.h"

#include "engine/platform/linux/x11_window_state.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <string>

namespace lumivo {
namespace {

// The largest size QWindow accepts (QWINDOWSIZE_MAX of the platform headers).
constexpr int maximumExtent = (1 << 24) - 1;
constexpr QSize unboundedSize(maximumExtent, maximumExtent);

int toPixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

QSize toQSize(Size size) {
    return QSize(toPixels(size.width), toPixels(size.height));
}

// Bounds that cover a whole screen without fitting inside one reach across displays.
bool spansScreens(const QRect& bounds) {
    bool containedInOne = false;
    bool coversOne = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        containedInOne = containedInOne || area.contains(bounds);
        coversOne = coversOne || bounds.contains(area);
    }
    return coversOne && !containedInOne;
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

struct NetWmAtoms {
    x11::Atom skipTaskbar = x11::atom("_NET_WM_STATE_SKIP_TASKBAR");
    x11::Atom skipPager = x11::atom("_NET_WM_STATE_SKIP_PAGER");
    x11::Atom above = x11::atom("_NET_WM_STATE_ABOVE");
    x11::Atom staysOnTop = x11::atom("_NET_WM_STATE_STAYS_ON_TOP");
};

} // namespace

QtWindowManager::QtWindowManager(QObject* parent) : QObject(parent) {}

QtWindowManager::~QtWindowManager() {
    if (_window)
        _window->removeEventFilter(this);
}

void QtWindowManager::setWindow(QQuickWindow* window) {
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (!_window)
        return;
    _window->installEventFilter(this);
    _window->create();
    _minimumSize = _window->minimumSize();
}

QWindow& QtWindowManager::requireWindow(const char* operation) const {
    if (!_window)
        throw PlatformError(std::string("No window is attached to ") + operation);
    return *_window;
}

bool QtWindowManager::isMapped() const {
    return _window && _window->isVisible();
}

void QtWindowManager::addListener(WindowListener* listener) {
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void QtWindowManager::removeListener(WindowListener* listener) {
    std::erase(_listeners, listener);
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (!_window || watched != _window.data())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        if (_preventClose) {
            event->ignore();
            const auto listeners = _listeners;
            for (WindowListener* listener : listeners)
                if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
                    listener->onWindowClose();
            return true;
        }
        break;
    case QEvent::Show:
        // Sent before the native window is mapped: the last moment the state may be written
        // into the property, which the window manager reads when it takes the window on.
        writeNetWmStateOnUnmapped();
        _resendStateOnExpose = true;
        break;
    case QEvent::Expose:
        // A request sent between the map and the window manager taking the window on may
        // have been dropped; repeat it once the window is on screen.
        if (_resendStateOnExpose && _window->isExposed()) {
            _resendStateOnExpose = false;
            requestNetWmStateOnMapped();
        }
        break;
    case QEvent::WindowStateChange:
        // Qt's Wayland shell compares a request with the state of the last configure it
        // applied: a request made before the compositor's answer to the one before was
        // applied (full screen left again within a round trip) is dropped, and that answer
        // then brings the old state back. Shortly after a request, a state against it is
        // answered by repeating the request once, on the next turn; later changes are the
        // user's.
        if (onWayland() && !_repeatFullScreenUntil.hasExpired() &&
            _window->windowStates().testFlag(Qt::WindowFullScreen) != _fullScreen) {
            _repeatFullScreenUntil = QDeadlineTimer();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (_window)
                        applyFullScreen();
                },
                Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void QtWindowManager::writeNetWmStateOnUnmapped() {
    if (!_window || !x11::available())
        return;
    const NetWmAtoms atoms;
    std::vector<x11::Atom> wanted;
    if (_skipTaskbar)
        wanted.insert(wanted.end(), {atoms.skipTaskbar, atoms.skipPager});
    if (_alwaysOnTop)
        wanted.insert(wanted.end(), {atoms.above, atoms.staysOnTop});
    x11::setNetWmStateOnUnmapped(
        static_cast<x11::WindowId>(_window->winId()),
        {atoms.skipTaskbar, atoms.skipPager, atoms.above, atoms.staysOnTop}, wanted);
    x11::flush();
}

void QtWindowManager::requestNetWmStateOnMapped() {
    if (!_window || !x11::available())
        return;
    const NetWmAtoms atoms;
    const auto id = static_cast<x11::WindowId>(_window->winId());
    x11::requestNetWmState(id, _skipTaskbar, atoms.skipTaskbar, atoms.skipPager);
    x11::requestNetWmState(id, _alwaysOnTop, atoms.above, atoms.staysOnTop);
    x11::flush();
}

void QtWindowManager::applyFlags() {
    QWindow& window = *_window;
    // Bits this class does not manage stay as they are.
    Qt::WindowFlags flags =
        window.flags() & (Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput);
    flags |= Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (_framelessTitleBar || (_fullScreen && _spanning))
        flags |= Qt::FramelessWindowHint;
    if (_windowButtonsVisible) {
        if (_minimizable)
            flags |= Qt::WindowMinimizeButtonHint;
        if (_resizable)
            flags |= Qt::WindowMaximizeButtonHint;
        if (_closable)
            flags |= Qt::WindowCloseButtonHint;
    }
    // Without X11 there is no EWMH state to keep; Qt's hint is all there is.
    if (_alwaysOnTop && !x11::available())
        flags |= Qt::WindowStaysOnTopHint;
    if (flags != window.flags())
        window.setFlags(flags);
}

void QtWindowManager::applySizeConstraints() {
    QWindow& window = *_window;
    if (_resizable) {
        window.setMaximumSize(unboundedSize);
        window.setMinimumSize(_minimumSize);
    } else {
        const QSize size = window.size();
        window.setMinimumSize(size);
        window.setMaximumSize(size);
    }
}

void QtWindowManager::setGeometryKeepingConstraints(const QRect& geometry) {
    QWindow& window = *_window;
    // A window that may not be resized gets its fixed size moved along.
    if (!_resizable) {
        window.setMinimumSize(QSize(0, 0));
        window.setMaximumSize(unboundedSize);
    }
    window.setGeometry(geometry);
    if (!_resizable) {
        window.setMinimumSize(geometry.size());
        window.setMaximumSize(geometry.size());
    }
}

void QtWindowManager::applyFullScreen() {
    QWindow& window = *_window;
    Qt::WindowStates states = window.windowStates() & ~Qt::WindowFullScreen;
    // A Wayland client places no window, so none spans outputs: full screen there is the
    // compositor's full screen on the primary output (xdg_toplevel.set_fullscreen names the
    // output of the window's screen).
    const bool wayland = onWayland();
    _spanning = _fullScreen && !wayland && spansScreens(window.geometry());
    if (_fullScreen && !_spanning) {
        if (wayland) {
            if (QScreen* primary = QGuiApplication::primaryScreen())
                window.setScreen(primary);
            // The compositor sizes a full-screen window to its output; a window of fixed
            // size (the union of the displays, not resizable) would keep its own size.
            window.setMinimumSize(QSize(0, 0));
            window.setMaximumSize(unboundedSize);
        }
        states |= Qt::WindowFullScreen;
    } else if (wayland) {
        applySizeConstraints();
    }
    applyFlags();
    if (states != window.windowStates())
        window.setWindowStates(states);
}

QCoro::Task<> QtWindowManager::ensureInitialized() {
    // Without a window yet there is nothing to set up: one attached later is made native then.
    if (_window)
        _window->create();
    co_return;
}

QCoro::Task<> QtWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                    std::function<void()> onReady) {
    QWindow& window = requireWindow("prepare");
    if (!options.title.empty())
        window.setTitle(QString::fromStdString(options.title));
    _minimumSize = toQSize(options.minimumSize);
    const QSize size = toQSize(options.size);
    if (size.width() > 0 && size.height() > 0) {
        window.setMinimumSize(QSize(0, 0));
        window.setMaximumSize(unboundedSize);
        window.resize(size);
    }
    applySizeConstraints();
    window.create();
    if (options.center)
        co_await center();
    if (onReady)
        QTimer::singleShot(0, this, [ready = std::move(onReady)] { ready(); });
}

QCoro::Task<> QtWindowManager::setPreventClose(bool prevent) {
    requireWindow("intercept closing of");
    _preventClose = prevent;
    co_return;
}

QCoro::Task<> QtWindowManager::show() {
    QWindow& window = requireWindow("show");
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.setVisible(true);
    window.raise();
    window.requestActivate();
    co_return;
}

QCoro::Task<> QtWindowManager::hide() {
    requireWindow("hide").setVisible(false);
    co_return;
}

QCoro::Task<> QtWindowManager::minimize() {
    requireWindow("minimise").showMinimized();
    co_return;
}

QCoro::Task<> QtWindowManager::focus() {
    QWindow& window = requireWindow("focus");
    window.raise();
    window.requestActivate();
    co_return;
}

QCoro::Task<> QtWindowManager::setSkipTaskbar(bool skip) {
    requireWindow("change the taskbar state of");
    _skipTaskbar = skip;
    if (isMapped()) {
        const NetWmAtoms atoms;
        x11::requestNetWmState(static_cast<x11::WindowId>(_window->winId()), skip,
                               atoms.skipTaskbar, atoms.skipPager);
        x11::flush();
    } else {
        writeNetWmStateOnUnmapped();
    }
    co_return;
}

QCoro::Task<> QtWindowManager::setAlwaysOnTop(bool onTop) {
    QWindow& window = requireWindow("keep above");
    _alwaysOnTop = onTop;
    if (!x11::available()) {
        applyFlags();
    } else if (isMapped()) {
        const NetWmAtoms atoms;
        x11::requestNetWmState(static_cast<x11::WindowId>(window.winId()), onTop, atoms.above,
                               atoms.staysOnTop);
        x11::flush();
    } else {
        writeNetWmStateOnUnmapped();
    }
    if (onTop && window.isVisible())
        window.raise();
    co_return;
}

QCoro::Task<> QtWindowManager::setClosable(bool closable) {
    requireWindow("change closing of");
    _closable = closable;
    applyFlags();
    co_return;
}

QCoro::Task<> QtWindowManager::setMinimizable(bool minimizable) {
    requireWindow("change minimising of");
    _minimizable = minimizable;
    applyFlags();
    co_return;
}

QCoro::Task<> QtWindowManager::setResizable(bool resizable) {
    requireWindow("change resizing of");
    _resizable = resizable;
    applyFlags();
    applySizeConstraints();
    co_return;
}

QCoro::Task<> QtWindowManager::setFullScreen(bool fullScreen) {
    requireWindow("change full screen of");
    _fullScreen = fullScreen;
    _repeatFullScreenUntil = QDeadlineTimer(std::chrono::seconds(2));
    applyFullScreen();
    co_return;
}

QCoro::Task<> QtWindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) {
    requireWindow("change the title bar of");
    _framelessTitleBar = style == TitleBarStyle::hidden;
    _windowButtonsVisible = windowButtonsVisible;
    applyFlags();
    co_return;
}

QCoro::Task<> QtWindowManager::setBounds(Rect bounds) {
    QWindow& window = requireWindow("place");
    QRect geometry(toPixels(bounds.left), toPixels(bounds.top), toPixels(bounds.width()),
                   toPixels(bounds.height()));
    if (geometry.width() <= 0 || geometry.height() <= 0)
        throw PlatformError("Window bounds must not be empty");
    // On Wayland a window never spans outputs (see applyFullScreen): bounds over several
    // displays get the primary one, so that the first frame is drawn at the size the
    // compositor will give it, not at the size of them all.
    if (onWayland() && spansScreens(geometry)) {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            geometry = primary->geometry();
    }
    // The window manager ignores a geometry while it keeps the window full screen.
    if (window.windowStates() & Qt::WindowFullScreen)
        window.setWindowStates(window.windowStates() & ~Qt::WindowFullScreen);
    setGeometryKeepingConstraints(geometry);
    if (_fullScreen)
        applyFullScreen();
    co_return;
}

QCoro::Task<> QtWindowManager::setSize(Size size) {
    QWindow& window = requireWindow("resize");
    const QSize target = toQSize(size);
    if (target.width() <= 0 || target.height() <= 0)
        throw PlatformError("Window size must not be empty");
    if (!_resizable) {
        window.setMinimumSize(QSize(0, 0));
        window.setMaximumSize(unboundedSize);
    }
    window.resize(target);
    applySizeConstraints();
    co_return;
}

QCoro::Task<> QtWindowManager::center() {
    QWindow& window = requireWindow("centre");
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw PlatformError("No screen to centre the window on");
    const QRect area = screen->availableGeometry();
    const QMargins frame = window.frameMargins();
    const QSize outer = window.size().grownBy(frame);
    const QPoint frameTopLeft(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                              area.top() + std::max(0, (area.height() - outer.height()) / 2));
    window.setPosition(frameTopLeft + QPoint(frame.left(), frame.top()));
    co_return;
}

} // namespace lumivo
