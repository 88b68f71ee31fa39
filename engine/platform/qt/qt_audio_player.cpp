/*
 * Plays short sounds from files under the asset folder's assets directory, with one QSoundEffect
 * per player that the first playAsset makes and later sounds reuse. playAsset checks the path,
 * waits for the effect to load and then to start, and gives up with a warning when either wait
 * runs past the start limit. release deletes the effect, so the next sound makes a new one; the
 * QPointers let a sound still waiting notice that.
 */
#include "engine/platform/qt/qt_audio_player.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace lumivo {
namespace {

// Time left of the limit, never negative: with a 500 ms limit and 620 ms elapsed it answers 0.
std::chrono::milliseconds remaining(const QElapsedTimer& elapsed, std::chrono::milliseconds limit) {
    const auto left = limit - std::chrono::milliseconds(elapsed.elapsed());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

} // namespace

QtAudioPlayer::QtAudioPlayer(std::filesystem::path assetFolder,
                             std::chrono::milliseconds startLimit, QObject* parent)
    : QObject(parent), _assetFolder(std::move(assetFolder)), _startLimit(startLimit) {}

QtAudioPlayer::~QtAudioPlayer() {
    delete _effect;
}

std::filesystem::path QtAudioPlayer::assetFile(const std::string& path) const {
    const std::filesystem::path relative(path);
    if (path.empty() || relative.is_absolute())
        throw PlatformError("Not an asset path: \"" + path + "\"");
    // Any '..' component is refused, even one a later part would undo: a/../b.wav throws.
    for (const auto& part : relative)
        if (part == "..")
            throw PlatformError("Asset path leaves the asset folder: " + path);
    // sounds/click.wav becomes <folder>/assets/sounds/click.wav.
    return _assetFolder / "assets" / relative;
}

QCoro::Task<> QtAudioPlayer::setReleaseMode(ReleaseMode mode) {
    switch (mode) {
    case ReleaseMode::stopAndKeep:
        _loopCount = 1;
        break;
    }
    // An effect made later takes _loopCount when it is created.
    if (_effect)
        _effect->setLoopCount(_loopCount);
    co_return;
}

QCoro::Task<> QtAudioPlayer::stop() {
    if (_effect)
        _effect->stop();
    co_return;
}

QCoro::Task<> QtAudioPlayer::release() {
    if (_effect) {
        _effect->stop();
        delete _effect;
    }
    co_return;
}

QCoro::Task<> QtAudioPlayer::playAsset(std::string path) {
    const std::filesystem::path file = assetFile(path);
    if (!std::filesystem::is_regular_file(file))
        throw PlatformError("Sound asset not found: " + file.string());

    if (!_effect) {
        _effect = new QSoundEffect(QMediaDevices::defaultAudioOutput(), this);
        _effect->setLoopCount(_loopCount);
    } else {
        _effect->stop();
    }
    QPointer<QSoundEffect> effect = _effect;
    const QUrl source = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    // Only a different source is set, so a repeated sound keeps the source already set.
    if (effect->source() != source)
        effect->setSource(source);

    // Decoding needs no audio device, so a broken file is reported on every machine.
    QElapsedTimer elapsed;
    elapsed.start();
    while (effect &&
           (effect->status() == QSoundEffect::Loading || effect->status() == QSoundEffect::Null)) {
        const auto left = remaining(elapsed, _startLimit);
        if (left.count() == 0)
            break;
        // Resumes on the next status change or when the time left runs out, and the loop then
        // looks again.
        co_await qCoro(effect.data(), &QSoundEffect::statusChanged, left);
    }
    if (!effect) // released meanwhile
        co_return;
    if (effect->status() == QSoundEffect::Error)
        throw PlatformError("Sound asset could not be loaded: " + file.string());
    if (effect->status() != QSoundEffect::Ready) {
        qWarning("Sound did not load in time; not playing %s", path.c_str());
        co_return;
    }
    if (effect->audioDevice().isNull()) {
        // The default output may have appeared since the effect was made.
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            qWarning("No audio output; not playing %s", path.c_str());
            co_return;
        }
        effect->setAudioDevice(output);
    }

    // A short sound may start and end between two looks; remember that it started.
    auto started = std::make_shared<bool>(false);
    // The flag is shared with the connected lambda, which sets it whenever playing turns on,
    // including while this coroutine is suspended.
    const auto watch =
        QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect, started] {
            if (effect && effect->isPlaying())
                *started = true;
        });
    effect->play();
    *started = *started || effect->isPlaying();
    while (effect && !*started) {
        // The timer is not restarted after loading, so loading and starting share one limit: if
        // loading took 300 of 500 ms, the start waits at most 200.
        const auto left = remaining(elapsed, _startLimit);
        if (left.count() == 0)
            break;
        co_await qCoro(effect.data(), &QSoundEffect::playingChanged, left);
    }
    QObject::disconnect(watch);
    if (effect && !*started)
        qWarning("Sound did not start in time: %s", path.c_str());
}

std::unique_ptr<AudioPlayer> QtAudioPlayerFactory::create() {
    return std::make_unique<QtAudioPlayer>(_assetFolder);
}

} // namespace lumivo
