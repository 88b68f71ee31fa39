#include "application/desktop_break_effects.h"

#include "core/async/bounded_wait.h"
#include "core/diagnostics/diagnostics.h"

#include <string>

namespace lumivo {

namespace {

// Coroutines, so that even a service that throws before it has a task to give fails
// inside the wait rather than around it.
QCoro::Task<> beginBreakOn(DesktopSystemService* service) {
    co_await service->beginBreak();
}

QCoro::Task<> endBreakOn(DesktopSystemService* service) {
    co_await service->endBreak();
}

// Takes the player by value: the sound may still be starting when the break has stopped
// waiting for it.
QCoro::Task<> playFrom(std::shared_ptr<AudioPlayer> player, std::string asset) {
    co_await player->setReleaseMode(ReleaseMode::stopAndKeep);
    co_await player->stop();
    co_await player->playAsset(std::move(asset));
}

} // namespace

DesktopBreakEffects::DesktopBreakEffects(Scheduler& scheduler, AudioPlayerFactory* audio)
    : _scheduler(scheduler), _audio(audio), _noSystemService(scheduler) {}

QCoro::Task<> DesktopBreakEffects::begin(bool withSound) {
    QCoro::Task<> begin = beginBreakOn(_system);
    co_await _waitBriefly("Beginning the break", std::move(begin));
    if (withSound)
        co_await _play(startSound);
}

QCoro::Task<> DesktopBreakEffects::end(bool withSound) {
    QCoro::Task<> end = endBreakOn(_system);
    co_await _waitBriefly("Ending the break", std::move(end));
    if (withSound)
        co_await _play(endSound);
}

QCoro::Task<> DesktopBreakEffects::warn(int secondsBeforeBreak) {
    try {
        co_await _system->showBreakWarning(secondsBeforeBreak);
    } catch (...) {
        // A warning that cannot be shown is dropped; the break still comes.
    }
}

QCoro::Task<> DesktopBreakEffects::endSystemBreak() {
    co_await _system->endBreak();
}

QCoro::Task<> DesktopBreakEffects::releaseAudio() {
    const std::shared_ptr<AudioPlayer> player = std::exchange(_audioPlayer, nullptr);
    if (player)
        co_await player->release();
}

QCoro::Task<> DesktopBreakEffects::_play(const char* asset) {
    std::shared_ptr<AudioPlayer> player;
    try {
        if (!_audioPlayer) {
            if (!_audio)
                throw PlatformError("No audio player is available.");
            _audioPlayer = _audio->create();
        }
        player = _audioPlayer;
    } catch (...) {
        logDiagnostic("Break sound failed: " + describeException(std::current_exception()));
        co_return;
    }
    if (!player)
        co_return;
    QCoro::Task<> sound = playFrom(std::move(player), std::string(asset));
    co_await _waitBriefly("Break sound", std::move(sound));
}

QCoro::Task<> DesktopBreakEffects::_waitBriefly(const char* what, QCoro::Task<> task) {
    const BoundedWaitResult result = co_await waitAtMost(_scheduler, limit, std::move(task));
    if (result.timedOut)
        logDiagnostic(std::string(what) + " did not finish in time; the break goes on.");
    else if (result.error)
        logDiagnostic(std::string(what) + " failed: " + describeException(result.error));
}

} // namespace lumivo
