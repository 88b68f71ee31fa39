#include "channels/loopback_messenger.h"
#include "engine/embedding.h"
#include "engine/module_api.h"
#include "engine/platform/native_platform.h"
#include "engine/platform/plugin_library.h"
#include "platform/notification_component.h"

#include <QApplication>
#include <cstdio>
#include <stdexcept>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#ifdef Q_OS_WIN
#include <QPointer>
#include <QResizeEvent>
#include <QtGui/private/qfontdatabase_p.h>
#ifdef Q_OS_WIN
#include <qpa/qwindowsysteminterface.h>
#endif

#include <windows.h>

#include <algorithm>
#include <vector>
#endif

namespace lumivo::engine {
namespace {

QString resolve(const QString& base, const std::string& path) {
    const QString p = QString::fromStdString(path);
    return QFileInfo(p).isAbsolute() ? p : QDir(base).filePath(p);
}

// Runs detached: every outcome goes to `done`, nothing escapes.
QCoro::Task<> closeTagged(NativePlatform* platform, std::string tag,
                          std::function<void(std::optional<std::string>)> done) {
    std::optional<std::string> error;
    try {
        co_await platform->closeNotification(tag);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    done(std::move(error));
}

// Runs detached: a notification that cannot be shown is only a line in the log.
QCoro::Task<> showOnce(NotificationComponent* notifications, std::string title,
                       std::string body) {
    try {
        if (!co_await notifications->initialize("Lumivo Desktop", "lumivo-desktop", {}))
            throw std::runtime_error("no notification service");
        DesktopNotification notification;
        notification.id = 90;
        notification.title = std::move(title);
        notification.body = std::move(body);
        co_await notifications->show(std::move(notification));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumivo_desktop: cannot show a notification: %s\n", e.what());
    }
}

#ifdef Q_OS_WIN
// The engine's view in the Windows host: a window of Qt's own that the host's top-level
// window holds as its child, and in which each window the module makes for its main window
// (QML's Main.qml) sits as a child filling it. The container outlives those windows: the
// module makes its window on first use and lets it go after a while hidden, while the host
// attaches one view for its whole life.
class ViewContainer final : public QWindow {
public:
    explicit ViewContainer(QWindow* parent) : QWindow(parent) {
        // A child window has no frame and no taskbar button; the flags keep both away should
        // it ever stand alone.
        setFlags(Qt::Tool | Qt::FramelessWindowHint);
    }

    // Makes `window` a child filling the container, shown: it appears when the host's
    // window does, which the module's window manager shows and hides.
    void embed(QQuickWindow* window) {
        std::erase_if(_contents, [](const QPointer<QQuickWindow>& content) { return !content; });
        _contents.emplace_back(window);
        window->setParent(this);
        window->setGeometry(QRect(QPoint(0, 0), size()));
        window->setVisible(true);
    }

    void requestContentUpdate() {
        for (const auto& content : _contents)
            if (content)
                content->requestUpdate();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWindow::resizeEvent(event);
        for (const auto& content : _contents)
            if (content)
                content->setGeometry(QRect(QPoint(0, 0), size()));
    }

    // The host gives the container the keyboard focus (attachContent, WM_ACTIVATE); the
    // keys belong to the module's window inside it. The focus moves natively, without
    // QWindow::requestActivate(), which would also ask for the foreground.
    void focusInEvent(QFocusEvent* event) override {
        QWindow::focusInEvent(event);
        for (auto content = _contents.rbegin(); content != _contents.rend(); ++content)
            if (*content && (*content)->isVisible()) {
                SetFocus(reinterpret_cast<HWND>((*content)->winId()));
                return;
            }
    }

private:
    std::vector<QPointer<QQuickWindow>> _contents;
};

// Messages the system sends to top-level windows only. Qt's platform plugin learns of
// setting, colour, theme, display and activation changes from its own top-level windows;
// in the host every Qt window is a child, so the host's window passes these on to the view.
bool isForQtAsTopLevel(unsigned int message) {
    switch (message) {
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED:
    case WM_SYSCOLORCHANGE:
    case WM_DWMCOLORIZATIONCOLORCHANGED:
    case WM_DISPLAYCHANGE:
    case WM_ACTIVATEAPP:
        return true;
    default:
        return false;
    }
}
#endif

class QtEngine final : public Engine {
public:
    QtEngine(int& argc, char** argv, LaunchSettings settings)
        : _app(argc, argv), _settings(std::move(settings)),
          _dataFolder(resolve(QCoreApplication::applicationDirPath(), _settings.dataFolder)),
          _messengers([this](std::function<void()> task) { post(std::move(task)); }),
          _platform(NativePlatform::create((_dataFolder + "/bundle").toStdString())) {
        // The window hides to the tray; only quit() ends the program.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Made when the module first needs a view: a program in the tray has no QML engine.
    QQmlApplicationEngine& qml() {
        if (!_qml) {
            _qml = std::make_unique<QQmlApplicationEngine>();
            QObject::connect(_qml.get(), &QQmlApplicationEngine::objectCreated, &_app,
                             [this](QObject* object, const QUrl&) {
                                 auto* window = qobject_cast<QQuickWindow*>(object);
                                 if (!window)
                                     return;
#ifdef Q_OS_WIN
                                 // Inside the view before its native window exists, so
                                 // that the window manager finds the host's as its root.
                                 if (_view)
                                     _view->embed(window);
#endif
                                 _platform->attachWindow(window);
                             });
        }
        return *_qml;
    }

    ~QtEngine() override {
        if (_library.isLoaded())
            // Objects of the module may still be referenced by Qt until exit: keep it mapped.
            _library.setLoadHints(QLibrary::PreventUnloadHint);
#ifdef Q_OS_WIN
        // The module's windows are children of the view, which is a child of the host's
        // window: the QML engine deletes its windows first, then the view goes, then Qt's
        // stand-in for the host's window (which leaves the host's window itself alone).
        _qml.reset();
        _view.reset();
        _hostWindow.reset();
#endif
    }

    channels::BinaryMessenger& messenger() override { return _messengers.host(); }

    bool runModule(std::string& error) override {
        const QString path = resolve(_dataFolder, _settings.module);
        if (!QFileInfo::exists(path)) {
            error = "The application module " + path.toStdString() + " is missing.";
            return false;
        }
        _library.setFileName(path);
        _library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!_library.load()) {
            error = "The application module could not be loaded: " +
                    _library.errorString().toStdString();
            return false;
        }
        auto entry = reinterpret_cast<ModuleEntry>(_library.resolve(moduleEntryName));
        if (!entry) {
            error = "The application module " + path.toStdString() + " has no entry point.";
            return false;
        }
        _context.makeQml = [this]() -> QQmlApplicationEngine& { return qml(); };
        _context.messenger = &_messengers.module();
        // The break on other displays runs the same module in engines of its own.
        _platform->useSecondaryBreakEntry(
            reinterpret_cast<ModuleEntry>(_library.resolve(secondaryBreakEntryName)),
            _messengers.host(), (_dataFolder + "/bundle").toStdString());
        _context.components = _platform->components();
        _context.arguments = _settings.arguments;
        _context.assetFolder = (_dataFolder + "/bundle").toStdString();
        _context.executablePath = QCoreApplication::applicationFilePath().toStdString();
        const int status = entry(&_context);
        if (status != 0) {
            error = "The application module failed to start (code " + std::to_string(status) + ").";
            return false;
        }
        return true;
    }

    bool selfTest(std::string& error) override {
        QLibrary module(resolve(_dataFolder, _settings.module));
        module.setLoadHints(QLibrary::PreventUnloadHint);
        if (!module.load()) {
            error = "The application module could not be loaded: " +
                    module.errorString().toStdString();
            return false;
        }
        for (const char* name : {moduleEntryName, secondaryBreakEntryName})
            if (!module.resolve(name)) {
                error = std::string("The application module has no entry ") + name + ".";
                return false;
            }
        // Every plugin of the engine's folder, as its stand-in would load it.
        const QDir plugins(_dataFolder + QStringLiteral("/engine"));
        for (const QFileInfo& file : plugins.entryInfoList(QDir::Files, QDir::Name)) {
            if (!QLibrary::isLibrary(file.fileName()))
                continue;
            QLibrary plugin(file.absoluteFilePath());
            plugin.setLoadHints(QLibrary::PreventUnloadHint);
            if (!plugin.load()) {
                error = "The plugin " + file.fileName().toStdString() +
                        " could not be loaded: " + plugin.errorString().toStdString();
                return false;
            }
            const auto abi =
                reinterpret_cast<EnginePluginAbiEntry>(plugin.resolve(enginePluginAbiEntryName));
            if (!abi || abi() != enginePluginAbiVersion) {
                error = "The plugin " + file.fileName().toStdString() +
                        " is not of this program's version.";
                return false;
            }
        }
        // The QML modules the views import come from the system; one that is missing would
        // otherwise show only when the first window opens.
        QQmlEngine qml;
        QQmlComponent component(&qml);
        component.setData("import QtQuick\nimport QtQuick.Layouts\nimport QtQuick.Templates\n"
                          "import QtQuick.Window\nQtObject {}\n",
                          QUrl());
        if (component.isError()) {
            error = "A QML module the views need is missing: " +
                    component.errorString().trimmed().toStdString();
            return false;
        }
        return true;
    }

    void notify(const std::string& title, const std::string& body) override {
        NotificationComponent* notifications = _platform->components().notifications;
        if (!notifications)
            return;
        [[maybe_unused]] auto shown = showOnce(notifications, title, body);
    }

    int exec() override { return QApplication::exec(); }

    void post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(&_app, std::move(fn), Qt::QueuedConnection);
    }

    void closeNotification(std::string tag,
                           std::function<void(std::optional<std::string>)> done) override {
        // The task runs on by itself once started; its handle may go.
        [[maybe_unused]] auto closing =
            closeTagged(_platform.get(), std::move(tag), std::move(done));
    }

    std::optional<std::intptr_t> handleTopLevelMessage(const NativeMessage& message) override {
#ifdef Q_OS_WIN
        // Qt sees it as it would at a top-level window of its own; the host's handling goes
        // on whatever Qt does with it.
        if (_view && isForQtAsTopLevel(message.message))
            SendMessageW(reinterpret_cast<HWND>(_view->winId()), message.message,
                         static_cast<WPARAM>(message.wParam), static_cast<LPARAM>(message.lParam));
#endif
        return _platform->handleTopLevelMessage(message);
    }

#ifdef Q_OS_WIN
    // Qt documents the embedding of a Qt window in a native one as QWindow::fromWinId() of
    // the native window taken as the Qt window's parent (QWindow::setParent): Qt then
    // creates the view as a child (WS_CHILD) of the host's window and knows it is embedded,
    // so it places it, maps its coordinates and takes its DPI as a child's. The host's
    // attachContent (SetParent to the same window, MoveWindow to the client area) then only
    // sizes it; Qt follows the native size (WM_SIZE), and the module's windows follow the
    // container (ViewContainer::resizeEvent).
    NativeWindow createView(NativeWindow parent, int width, int height,
                            std::string& error) override {
        if (!parent || !IsWindow(static_cast<HWND>(parent))) {
            error = "The engine's view needs the host's window as its parent.";
            return nullptr;
        }
        if (width <= 0 || height <= 0) {
            error = "The engine's view cannot be " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels.";
            return nullptr;
        }
        if (_view) {
            error = "The engine has a view already.";
            return nullptr;
        }
        std::unique_ptr<QWindow> host(QWindow::fromWinId(reinterpret_cast<WId>(parent)));
        if (!host) {
            error = "Qt cannot take the host's window as a parent.";
            return nullptr;
        }
        auto view = std::make_unique<ViewContainer>(host.get());
        view->create();
        const auto handle = reinterpret_cast<HWND>(view->winId());
        if (!handle) {
            error = "Qt could not create the engine's view.";
            return nullptr;
        }
        view->setVisible(true);
        // The size in physical pixels, exactly as the host asks; Qt takes it from WM_SIZE.
        SetWindowPos(handle, nullptr, 0, 0, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        _hostWindow = std::move(host);
        _view = std::move(view);
        _platform->attachHostWindow(parent);
        return handle;
    }

    void requestRedraw() override {
        if (_view)
            _view->requestContentUpdate();
    }

    // WM_FONTCHANGE: fonts were added to or removed from the system. Qt's platform plugin
    // does not watch for it; dropping Qt's font database makes Qt read the system's fonts
    // again (the application's own, Poppins, are registered again from memory) and tells
    // every QQuickWindow through QGuiApplication::fontDatabaseChanged, so that text is laid
    // out anew. This is the call Qt itself makes when application fonts come and go.
    void reloadSystemFonts() override { QFontDatabasePrivate::instance()->invalidate(); }

    // Under the host's GetMessageW loop Qt's event dispatcher still runs timers, posted
    // events and window-system events from its own windows' messages, which the host's
    // DispatchMessageW delivers. Deferred deletions are the exception: Qt deletes an object
    // given to deleteLater() only when the event loop that was running at the call returns,
    // and a call made outside any Qt event (from the host's own calls into the engine, from
    // windows/system's windows such as the notification icon's) records loop level 0,
    // which no Qt loop ever leaves here. The host calls this after each message it
    // dispatched, with no Qt code on the stack, which is the point at which the end of a
    // pass of Qt's own loop would delete them; this also takes the deletions recorded
    // inside Qt events, a moment before the dispatcher's next pass would.
    void loopTurnEnded() override {
        // What Qt's own loop does after each message: the window system's queued events
        // (exposes, geometry changes) and the posted ones (update requests among them), else
        // a window shown by the module is not drawn before some later input reaches Qt.
        QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
#endif

private:
    QApplication _app;
    LaunchSettings _settings;
    QString _dataFolder;
    channels::LoopbackMessengerPair _messengers;
    std::unique_ptr<NativePlatform> _platform;
#ifdef Q_OS_WIN
    // Qt's stand-in for the host's window (QWindow::fromWinId), the view's parent.
    std::unique_ptr<QWindow> _hostWindow;
    std::unique_ptr<ViewContainer> _view;
#endif
    std::unique_ptr<QQmlApplicationEngine> _qml;
    QLibrary _library;
    ModuleContext _context;
};

} // namespace

std::unique_ptr<Engine> Engine::create(int& argc, char** argv, LaunchSettings settings,
                                       [[maybe_unused]] std::string& error) {
#ifndef Q_OS_WIN
    // QApplication ends the process when it cannot reach a display; check first. (Windows
    // always has one: its platform plugin needs no environment.)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform.startsWith("xcb")) &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        error = "No display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM).";
        return nullptr;
    }
#endif
    // Qt Quick's software renderer: the views are flat and change once a second, which a
    // GPU does not draw faster, and an OpenGL context costs tens of megabytes (a software
    // one as much again) and its set-up delays a window's first frame. QT_QUICK_BACKEND
    // still chooses another.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return std::make_unique<QtEngine>(argc, argv, std::move(settings));
}

} // namespace lumivo::engine
