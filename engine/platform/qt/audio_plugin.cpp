// The audio plugin, data/engine/audio.so: the Qt Multimedia player behind the engine's
// LazyAudioPlayerFactory.

#include "engine/platform/plugin_library.h"
#include "engine/platform/qt/lazy_audio_player.h"
#include "engine/platform/qt/qt_audio_player.h"

extern "C" Q_DECL_EXPORT int lumivo_engine_plugin_abi() { // NOLINT(readability-identifier-naming): the C entry point the engine looks up
    return lumivo::enginePluginAbiVersion;
}

extern "C" Q_DECL_EXPORT lumivo::AudioPlayerFactory* lumivo_audio_player_factory( // NOLINT(readability-identifier-naming): the C entry point the engine looks up
    const char* assetFolder) {
    return new lumivo::QtAudioPlayerFactory(assetFolder ? assetFolder : "");
}

// The entry's type is the one the engine calls it through.
static_assert(std::is_same_v<decltype(&lumivo_audio_player_factory), lumivo::AudioPluginEntry>);
