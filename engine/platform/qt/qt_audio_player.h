#pragma once

#include "platform/platform_components.h"

#include <QObject>
#include <QPointer>
#include <QSoundEffect>
#include <chrono>
#include <filesystem>

namespace lumivo {

// Short sounds with QSoundEffect. Asset paths are looked up under "assets/" in the asset
// folder. Playing never holds a caller up for long: without an audio output, or when the
// sound has not loaded or started within the limit, playAsset writes a diagnostic line and
// completes without playing.
class QtAudioPlayer final : public QObject, public AudioPlayer {
public:
    static constexpr std::chrono::milliseconds defaultStartLimit{500};

    explicit QtAudioPlayer(std::filesystem::path assetFolder,
                           std::chrono::milliseconds startLimit = defaultStartLimit,
                           QObject* parent = nullptr);
    ~QtAudioPlayer() override;

    // Where an asset path is looked up; throws PlatformError for paths that leave the folder.
    std::filesystem::path assetFile(const std::string& path) const;
    // The effect of the last sound (null before the first one and after release()).
    QSoundEffect* effect() const { return _effect; }

    QCoro::Task<> setReleaseMode(ReleaseMode mode) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> playAsset(std::string path) override;
    QCoro::Task<> release() override;

private:
    std::filesystem::path _assetFolder;
    std::chrono::milliseconds _startLimit;
    QPointer<QSoundEffect> _effect;
    int _loopCount = 1;
};

class QtAudioPlayerFactory final : public AudioPlayerFactory {
public:
    explicit QtAudioPlayerFactory(std::filesystem::path assetFolder)
        : _assetFolder(std::move(assetFolder)) {}
    std::unique_ptr<AudioPlayer> create() override;

private:
    std::filesystem::path _assetFolder;
};

} // namespace lumivo
