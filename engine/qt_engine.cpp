#include "channels/loopback_messenger.h"
#include "engine/embedding.h"
#include "engine/module_api.h"
#include "engine/platform/native_platform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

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
                                 if (auto* window = qobject_cast<QQuickWindow*>(object))
                                     _platform->attachWindow(window);
                             });
        }
        return *_qml;
    }

    ~QtEngine() override {
        if (_library.isLoaded())
            // Objects of the module may still be referenced by Qt until exit: keep it mapped.
            _library.setLoadHints(QLibrary::PreventUnloadHint);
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
        return _platform->handleTopLevelMessage(message);
    }

private:
    QApplication _app;
    LaunchSettings _settings;
    QString _dataFolder;
    channels::LoopbackMessengerPair _messengers;
    std::unique_ptr<NativePlatform> _platform;
    std::unique_ptr<QQmlApplicationEngine> _qml;
    QLibrary _library;
    ModuleContext _context;
};

} // namespace

std::unique_ptr<Engine> Engine::create(int& argc, char** argv, LaunchSettings settings,
                                       std::string& error) {
    // QApplication ends the process when it cannot reach a display; check first.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform.startsWith("xcb")) &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        error = "No display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM).";
        return nullptr;
    }
    // Qt Quick's software renderer: the views are flat and change once a second, which a
    // GPU does not draw faster, and an OpenGL context costs tens of megabytes (a software
    // one as much again) and its set-up delays a window's first frame. QT_QUICK_BACKEND
    // still chooses another.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return std::make_unique<QtEngine>(argc, argv, std::move(settings));
}

} // namespace lumivo::engine
