#pragma once

// The engine's plugins: shared objects beside the module (data/engine/*.so) that hold the
// components needing heavy libraries (audio: Qt Multimedia; the updater: Qt Network,
// libcrypto, libarchive, its own QML view). The engine links none of those libraries; a
// component's stand-in loads its plugin the first time a call needs the real component, so
// a process that never plays a sound or checks for updates never maps them.

#include <QLibrary>
#include <QObject>
#include <filesystem>
#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

// Raised whenever what the engine and its plugins hand each other changes: a plugin of
// another version (a stale file beside a newer program) is refused, never called.
inline constexpr int enginePluginAbiVersion = 1;
// Every plugin exports `extern "C" int lumivo_engine_plugin_abi()` answering the version it
// was built with.
inline constexpr const char* enginePluginAbiEntryName = "lumivo_engine_plugin_abi";
using EnginePluginAbiEntry = int (*)();

// One plugin file, loaded once and never unloaded. The loading itself (the dynamic loader
// mapping the library and everything it needs, which takes tens of milliseconds) runs on a
// thread of its own, so that the event loop is not held up; the library is then checked
// and its entries are resolved on the event loop.
class PluginLibrary final : public QObject {
    Q_OBJECT
public:
    explicit PluginLibrary(std::filesystem::path file, QObject* parent = nullptr);
    ~PluginLibrary() override;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::filesystem::path& file() const { return _file; }
    bool isLoaded() const { return _state == State::loaded; }

    // Starts loading when nothing has started it yet; returns at once.
    void preload();
    // The entry `name`, once the library is loaded and of this engine's version. Completes
    // at once when it is; otherwise on the turn of the event loop after the load. Throws
    // PlatformError naming the file and what failed (the dynamic loader's message, another
    // version, a missing entry); a library that could not be loaded is not tried again.
    QCoro::Task<QFunctionPointer> entry(const char* name);

signals:
    void loadFinished();

private:
    enum class State { idle, loading, loaded, failed };
    void _finishLoading();

    std::filesystem::path _file;
    QLibrary _library;
    State _state = State::idle;
    std::string _error;
};

} // namespace lumivo
