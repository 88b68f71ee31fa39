#include "channels/loopback_messenger.h"
#include "core/async/task.h"
#include "core/diagnostics/diagnostics.h"
#include "engine/embedding.h"
#include "engine/module_api.h"
#include "engine/platform/linux_platform.h"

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

QCoro::Task<> closeTagged(LinuxPlatform* platform, std::string tag,
                          std::function<void(std::optional<std::string>)> done) {
    try {
        co_await platform->notifications().closeTag(tag);
    } catch (const std::exception& e) {
        done(std::string(e.what()));
        co_return;
    }
    done(std::nullopt);
}

class QtEngine final : public Engine {
public:
    QtEngine(int& argc, char** argv, LaunchSettings settings)
        : app_(argc, argv), settings_(std::move(settings)),
          dataFolder_(resolve(QCoreApplication::applicationDirPath(), settings_.dataFolder)),
          messengers_([this](std::function<void()> task) { post(std::move(task)); }),
          platform_((dataFolder_ + "/bundle").toStdString()) {
        // The window hides to the tray; only quit() ends the program.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&qml_, &QQmlApplicationEngine::objectCreated, &app_,
                         [this](QObject* object, const QUrl&) {
                             if (auto* window = qobject_cast<QQuickWindow*>(object))
                                 platform_.windowManager().setWindow(window);
                         });
    }

    ~QtEngine() override {
        if (library_.isLoaded())
            // Objects of the module may still be referenced by Qt until exit: keep it mapped.
            library_.setLoadHints(QLibrary::PreventUnloadHint);
    }

    channels::BinaryMessenger& messenger() override { return messengers_.host(); }

    bool runModule(std::string& error) override {
        const QString path = resolve(dataFolder_, settings_.module);
        if (!QFileInfo::exists(path)) {
            error = "The application module " + path.toStdString() + " is missing.";
            return false;
        }
        library_.setFileName(path);
        library_.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library_.load()) {
            error = "The application module could not be loaded: " +
                    library_.errorString().toStdString();
            return false;
        }
        auto entry = reinterpret_cast<ModuleEntry>(library_.resolve(moduleEntryName));
        if (!entry) {
            error = "The application module " + path.toStdString() + " has no entry point.";
            return false;
        }
        context_.qml = &qml_;
        context_.messenger = &messengers_.module();
        context_.components = platform_.components();
        context_.arguments = settings_.arguments;
        context_.assetFolder = (dataFolder_ + "/bundle").toStdString();
        context_.executablePath = QCoreApplication::applicationFilePath().toStdString();
        const int status = entry(&context_);
        if (status != 0) {
            error = "The application module failed to start (code " + std::to_string(status) + ").";
            return false;
        }
        return true;
    }

    int exec() override { return QApplication::exec(); }

    void post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(&app_, std::move(fn), Qt::QueuedConnection);
    }

    void closeNotification(std::string tag,
                           std::function<void(std::optional<std::string>)> done) override {
        spawn(closeTagged(&platform_, std::move(tag), std::move(done)));
    }

private:
    QApplication app_;
    LaunchSettings settings_;
    QString dataFolder_;
    channels::LoopbackMessengerPair messengers_;
    LinuxPlatform platform_;
    QQmlApplicationEngine qml_;
    QLibrary library_;
    ModuleContext context_;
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
    return std::make_unique<QtEngine>(argc, argv, std::move(settings));
}

} // namespace lumivo::engine
