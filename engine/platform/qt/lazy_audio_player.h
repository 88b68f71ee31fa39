#pragma once

// The audio component the engine hands to the module: stand-ins for the players of the
// audio plugin (data/engine/audio.so: QtAudioPlayer over Qt Multimedia), which is loaded on
// the first sound, or ahead of it through preload().

#include "engine/platform/plugin_library.h"
#include "platform/platform_components.h"

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>

namespace lumivo {

// The audio plugin's entry: `extern "C" AudioPlayerFactory* lumivo_audio_player_factory(
// const char* assetFolder)`, a new factory the caller owns.
inline constexpr const char* audioPluginEntryName = "lumivo_audio_player_factory";
using AudioPluginEntry = AudioPlayerFactory* (*)(const char* assetFolder);

class LazyAudioPlayerFactory final : public AudioPlayerFactory {
public:
    LazyAudioPlayerFactory(std::filesystem::path plugin, std::filesystem::path assetFolder);
    ~LazyAudioPlayerFactory() override;

    // Players that load the plugin when they first play.
    std::unique_ptr<AudioPlayer> create() override;
    // Starts loading the plugin (on a thread of its own) so that a sound soon to come does
    // not wait for it.
    void preload() { _library.preload(); }
    PluginLibrary& library() { return _library; }
    // The plugin's factory, loading the plugin first when needed. Throws PlatformError
    // (naming the plugin) when it cannot be loaded.
    QCoro::Task<AudioPlayerFactory*> factory();

private:
    PluginLibrary _library;
    std::filesystem::path _assetFolder;
    std::unique_ptr<AudioPlayerFactory> _factory;
};

// Keeps what is asked of it until there is a real player: nothing plays before the first
// playAsset, so stop and release have nothing to do until then; the release mode is handed
// on when the real player is made.
class LazyAudioPlayer final : public AudioPlayer {
public:
    explicit LazyAudioPlayer(LazyAudioPlayerFactory& factory) : _factory(factory) {}
    ~LazyAudioPlayer() override;

    QCoro::Task<> setReleaseMode(ReleaseMode mode) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> playAsset(std::string path) override;
    QCoro::Task<> release() override;

    AudioPlayer* player() const { return _player.get(); } // null until the first sound

private:
    LazyAudioPlayerFactory& _factory;
    std::unique_ptr<AudioPlayer> _player;
    std::optional<ReleaseMode> _releaseMode;
};

} // namespace lumivo
