#include "engine/platform/plugin_library.h"

#include "platform/platform_components.h"

#include <QCoreApplication>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <thread>

namespace lumivo {

PluginLibrary::PluginLibrary(std::filesystem::path file, QObject* parent)
    : QObject(parent), _file(std::move(file)) {}

// A load still running on its thread finds this object gone when it reports (QPointer).
PluginLibrary::~PluginLibrary() = default;

void PluginLibrary::preload() {
    if (_state != State::idle)
        return;
    _state = State::loading;
    const QString path = QString::fromStdString(_file.string());
    QPointer<PluginLibrary> self(this);
    // The thread's handle keeps the library mapped (a QLibrary never unloads on destruction),
    // so the load on the event loop afterwards only finds it there. The report goes through
    // the application object, which outlives every plugin user; `self` is only read there.
    std::thread([path, self]() mutable {
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        library.load();
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [self = std::move(self)] {
                    if (self)
                        self->_finishLoading();
                },
                Qt::QueuedConnection);
    }).detach();
}

void PluginLibrary::_finishLoading() {
    const std::string name = _file.string();
    _library.setFileName(QString::fromStdString(name));
    _library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!_library.load()) {
        _state = State::failed;
        _error = "The plugin " + name +
                 " could not be loaded: " + _library.errorString().toStdString();
    } else if (auto abi = reinterpret_cast<EnginePluginAbiEntry>(
                   _library.resolve(enginePluginAbiEntryName));
               !abi) {
        _state = State::failed;
        _error = "The file " + name + " is not a plugin of this program (it has no " +
                 enginePluginAbiEntryName + ").";
    } else if (const int version = abi(); version != enginePluginAbiVersion) {
        _state = State::failed;
        _error = "The plugin " + name + " was built for another version of the program (ABI " +
                 std::to_string(version) + ", this program needs " +
                 std::to_string(enginePluginAbiVersion) + ").";
    } else {
        _state = State::loaded;
    }
    emit loadFinished();
}

QCoro::Task<QFunctionPointer> PluginLibrary::entry(const char* name) {
    preload();
    if (_state == State::loading)
        co_await qCoro(this, &PluginLibrary::loadFinished);
    if (_state != State::loaded)
        throw PlatformError(_error);
    const QFunctionPointer function = _library.resolve(name);
    if (!function)
        throw PlatformError("The plugin " + _file.string() + " has no entry " + name + ".");
    co_return function;
}

} // namespace lumivo
