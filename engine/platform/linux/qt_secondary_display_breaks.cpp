#include "engine/platform/linux/qt_secondary_display_breaks.h"

#include "channels/names.h"
#include "engine/platform/linux/x11_window_state.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace lumivo {

namespace names = channels::names;

// One other display's break: its messenger pair (the host's end answered here), its QML
// engine with the module's break in it, and the window that made. Members go in reverse
// order: the engine (and with it the app and its handler) before the messengers.
struct QtSecondaryDisplayBreaks::Display {
    QScreen* screen = nullptr;
    channels::LoopbackMessengerPair messengers;
    channels::MethodChannel channel;
    ModuleContext context;
    std::unique_ptr<QQmlApplicationEngine> qml;
    QQuickWindow* window = nullptr;
    bool shown = false;
    QMetaObject::Connection geometryConnection;

    explicit Display(QScreen* on)
        : screen(on), messengers([](std::function<void()> task) {
              QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                        Qt::QueuedConnection);
          }),
          channel(messengers.host(), std::string(names::secondaryBreak::kChannel)) {}

    ~Display() {
        QObject::disconnect(geometryConnection);
        channel.setMethodCallHandler({});
        if (window)
            window->hide();
        qml.reset();
    }
};

bool QtSecondaryDisplayBreaks::perDisplayModeFor(const DisplaySession& session) {
    if (session.perDisplayVariable == "1" || session.platformName.startsWith(u"wayland"))
        return true;
    // Qt on xcb in a Wayland session draws through Xwayland, whose compositor gives a
    // full-screen window one output, however wide the window asked to be.
    if (session.sessionType == u"wayland" || !session.waylandDisplay.isEmpty())
        return true;
    // One window's geometry is in one screen's logical pixels: with screens of different
    // scales the union of their logical geometries leaves part of a screen uncovered.
    const auto differs = [](const QList<qreal>& scales) {
        return std::any_of(scales.begin(), scales.end(),
                           [&](qreal scale) { return !qFuzzyCompare(scale, scales.front()); });
    };
    QList<qreal> configured;
    for (const QString& entry : session.screenScaleFactors.split(u';', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qreal scale = entry.section(u'=', -1).toDouble(&ok);
        if (ok)
            configured.push_back(scale);
    }
    return differs(configured) || differs(session.screenScales);
}

bool QtSecondaryDisplayBreaks::isPerDisplayMode() {
    DisplaySession session;
    session.platformName = QGuiApplication::platformName();
    session.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    session.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    session.perDisplayVariable = qEnvironmentVariable(perDisplayVariable);
    session.screenScaleFactors = qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS");
    for (const QScreen* screen : QGuiApplication::screens())
        session.screenScales.push_back(screen->devicePixelRatio());
    const bool perDisplay = perDisplayModeFor(session);
    if (perDisplay && !session.platformName.startsWith(u"wayland") &&
        session.perDisplayVariable != "1")
        std::fprintf(stderr, "Breaks: a window on each display (%s).\n",
                     session.sessionType == u"wayland" || !session.waylandDisplay.isEmpty()
                         ? "X11 through a Wayland compositor"
                         : "screens of different scales");
    return perDisplay;
}

QtSecondaryDisplayBreaks::QtSecondaryDisplayBreaks(ModuleEntry entry,
                                                   channels::BinaryMessenger& primary,
                                                   std::string assetFolder)
    : _entry(entry), _primaryWindow(primary, std::string(names::window::kChannel)),
      _assetFolder(std::move(assetFolder)) {
    _mainWindowTimer.setSingleShot(true);
    connect(&_mainWindowTimer, &QTimer::timeout, this, [this] { _showWaiting(); });
    _preparedTimer.setSingleShot(true);
    connect(&_preparedTimer, &QTimer::timeout, this, [this] {
        _prepared = false;
        _sync();
    });
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen*) { _sync(); });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { _sync(); });
    connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        // Before the screen goes: its window with it.
        _displays.erase(screen);
        _uncovered.erase(screen);
        _sync();
    });
}

QtSecondaryDisplayBreaks::~QtSecondaryDisplayBreaks() {
    _displays.clear();
}

void QtSecondaryDisplayBreaks::present(const channels::ValueMap& presentation) {
    _presentation = presentation;
    _prepared = false;
    _preparedTimer.stop();
    // Displays started earlier (prepared, or presenting already) take the new state; those
    // started by _sync ask for it with "ready".
    for (const auto& [screen, display] : _displays)
        display->channel.invokeMethod(std::string(names::secondaryBreak::kBreakStateChanged),
                                      channels::Value(presentation));
    _sync();
}

void QtSecondaryDisplayBreaks::dismiss() {
    _presentation.reset();
    _prepared = false;
    _preparedTimer.stop();
    _displays.clear();
    _uncovered.clear();
    _stopWaiting();
}

void QtSecondaryDisplayBreaks::setUncoveredListener(const UncoveredListener& listener) {
    _uncoveredListener = listener;
}

void QtSecondaryDisplayBreaks::prepare() {
    if (_presentation)
        return;
    _prepared = true;
    _preparedTimer.start(_preparedFor);
    _sync();
}

void QtSecondaryDisplayBreaks::setMainWindow(QQuickWindow* window) {
    _mainWindow = window;
}

std::vector<QQuickWindow*> QtSecondaryDisplayBreaks::windows() const {
    std::vector<QQuickWindow*> out;
    for (QScreen* screen : QGuiApplication::screens())
        if (const auto it = _displays.find(screen); it != _displays.end() && it->second->window)
            out.push_back(it->second->window);
    return out;
}

// Every screen but the primary has a window while a break is presented or prepared, shown
// only while it is presented; no other screen has one.
void QtSecondaryDisplayBreaks::_sync() {
    if (!_presentation && !_prepared) {
        _displays.clear();
        _uncovered.clear();
        return;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    std::erase_if(_displays, [&](const auto& entry) {
        return entry.first == primary || !screens.contains(entry.first);
    });
    for (QScreen* screen : screens) {
        if (screen == primary || _displays.contains(screen) || _uncovered.contains(screen))
            continue;
        if (auto display = _open(screen)) {
            _displays.emplace(screen, std::move(display));
            continue;
        }
        _uncovered.insert(screen);
        if (_uncoveredListener)
            _uncoveredListener(screen->name().toStdString());
    }
    if (!_presentation)
        return;
    if (_mainWindowDrawn())
        _showWaiting();
    else
        _showAfterMainWindow();
}

std::unique_ptr<QtSecondaryDisplayBreaks::Display> QtSecondaryDisplayBreaks::_open(QScreen* screen) {
    auto display = std::make_unique<Display>(screen);
    display->channel.setMethodCallHandler(
        [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
            _onCall(call, reply);
        });
    display->qml = std::make_unique<QQmlApplicationEngine>();
    display->context.qml = display->qml.get();
    display->context.messenger = &display->messengers.module();
    display->context.arguments = {"--lumivo-secondary-break"};
    display->context.assetFolder = _assetFolder;
    display->context.executablePath = QCoreApplication::applicationFilePath().toStdString();
    const int status = _entry ? _entry(&display->context) : -1;
    for (QObject* root : display->qml->rootObjects())
        if (auto* window = qobject_cast<QQuickWindow*>(root))
            display->window = window;
    if (status != 0 || !display->window) {
        std::fprintf(stderr, "lumivo_desktop: the break on %s could not start (code %d).\n",
                     qPrintable(screen->name()), status);
        return nullptr;
    }
    // A screen that moves or changes size takes its window along.
    Display* placed = display.get();
    display->geometryConnection =
        connect(screen, &QScreen::geometryChanged, this, [this, placed](const QRect&) {
            if (placed->shown)
                _place(*placed);
        });
    return display;
}

// A window's first exposure holds the UI thread until its first frame is drawn; the main
// break window, whose steps are still under way when the break is presented, comes first.
bool QtSecondaryDisplayBreaks::_mainWindowDrawn() const {
    return !_mainWindow || _mainWindow->isExposed();
}

void QtSecondaryDisplayBreaks::_showAfterMainWindow() {
    if (_mainWindowTimer.isActive())
        return;
    // Emitted on the render thread: queued to this one.
    _mainFrameConnection = connect(_mainWindow, &QQuickWindow::frameSwapped, this,
                                   [this] { _showWaiting(); }, Qt::QueuedConnection);
    // However the main window fares, the other displays do not wait longer than this.
    _mainWindowTimer.start(mainWindowWait);
}

void QtSecondaryDisplayBreaks::_stopWaiting() {
    _mainWindowTimer.stop();
    QObject::disconnect(_mainFrameConnection);
}

void QtSecondaryDisplayBreaks::_showWaiting() {
    _stopWaiting();
    for (const auto& [screen, display] : _displays)
        if (!display->shown)
            _place(*display);
}

// Full screen on its screen, above other windows and out of the taskbar.
void QtSecondaryDisplayBreaks::_place(Display& display) {
    display.shown = true;
    QQuickWindow& window = *display.window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setScreen(display.screen);
    window.setGeometry(display.screen->geometry());
    if (x11::available() && !window.isVisible()) {
        window.create();
        const auto id = static_cast<x11::WindowId>(window.winId());
        const std::vector<x11::Atom> wanted{
            x11::atom("_NET_WM_STATE_ABOVE"), x11::atom("_NET_WM_STATE_STAYS_ON_TOP"),
            x11::atom("_NET_WM_STATE_SKIP_TASKBAR"), x11::atom("_NET_WM_STATE_SKIP_PAGER")};
        x11::setNetWmStateOnUnmapped(id, wanted, wanted);
    }
    window.showFullScreen();
}

void QtSecondaryDisplayBreaks::_onCall(const channels::MethodCall& call,
                                       const channels::MethodReply& reply) {
    if (call.method == names::secondaryBreak::kReady) {
        reply.success(_presentation ? channels::Value(*_presentation) : channels::Value());
        return;
    }
    if (call.method == names::secondaryBreak::kResolveBreak) {
        // The primary instance decides; its answer goes back as it is.
        _primaryWindow.invokeMethod(std::string(names::window::kResolveSecondaryBreak),
                                    call.argument,
                                    [reply](const channels::MethodResult& result) { reply(result); });
        return;
    }
    reply.notImplemented();
}

} // namespace lumivo
