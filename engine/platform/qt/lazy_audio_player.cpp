/*
 * Stands in for the audio plugin's players. The factory makes LazyAudioPlayers that hold it by
 * reference, so a player must not outlive its factory. The first playAsset awaits factory(), which
 * loads the plugin through PluginLibrary, calls the plugin's entry and keeps the factory it
 * returns. The real player is then made from that factory, and every later call goes straight to
 * that player.
 */
#include "engine/platform/qt/lazy_audio_player.h"

namespace lumivo {

LazyAudioPlayerFactory::LazyAudioPlayerFactory(std::filesystem::path plugin,
                                               std::filesystem::path assetFolder)
    : _library(std::move(plugin)), _assetFolder(std::move(assetFolder)) {}

LazyAudioPlayerFactory::~LazyAudioPlayerFactory() = default;

std::unique_ptr<AudioPlayer> LazyAudioPlayerFactory::create() {
    return std::make_unique<LazyAudioPlayer>(*this);
}

QCoro::Task<AudioPlayerFactory*> LazyAudioPlayerFactory::factory() {
    if (_factory)
        co_return _factory.get();
    try {
        const QFunctionPointer entry = co_await _library.entry(audioPluginEntryName);
        // The entry takes the folder as narrow text (a path's native text is wide on Windows).
        const std::string assetFolder = _assetFolder.string();
        // Two callers may both have waited on the same load; only the first to resume calls the
        // entry, so the plugin makes one factory, which the unique_ptr owns.
        if (!_factory)
            _factory.reset(reinterpret_cast<AudioPluginEntry>(entry)(assetFolder.c_str()));
    } catch (const PlatformError& e) {
        throw PlatformError(std::string("The audio player is not available. ") + e.what());
    }
    // Reached when the entry returned null; the next sound calls the entry again.
    if (!_factory)
        throw PlatformError("The audio player is not available. The plugin " +
                            _library.file().string() + " made no player factory.");
    co_return _factory.get();
}

LazyAudioPlayer::~LazyAudioPlayer() = default;

QCoro::Task<> LazyAudioPlayer::setReleaseMode(ReleaseMode mode) {
    _releaseMode = mode;
    if (_player)
        co_await _player->setReleaseMode(mode);
}

QCoro::Task<> LazyAudioPlayer::stop() {
    if (_player)
        co_await _player->stop();
}

QCoro::Task<> LazyAudioPlayer::release() {
    if (_player)
        co_await _player->release();
}

QCoro::Task<> LazyAudioPlayer::playAsset(std::string path) {
    if (!_player) {
        AudioPlayerFactory* factory = co_await _factory.factory();
        if (!_player) { // a second sound may have made it meanwhile
            _player = factory->create();
            if (_releaseMode)
                co_await _player->setReleaseMode(*_releaseMode);
        }
    }
    co_await _player->playAsset(std::move(path));
}

} // namespace lumivo
