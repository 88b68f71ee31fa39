#pragma once

#include "core/time/scheduler.h"
#include "domain/services/desktop_system_service.h"
#include "platform/platform_components.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace lumivo {

// What comes with a break besides the window: the system service's begin and end of a break,
// the start and end sounds, and the warning ahead of it. None of them ever fails a break,
// and the begin, the end and each sound hold it up for `limit` at most (waits on the
// scheduler's time; what is still running then goes on by itself).
class DesktopBreakEffects {
public:
    static constexpr Duration limit = std::chrono::seconds(2);
    static constexpr const char* startSound = "audio/break_start.wav";
    static constexpr const char* endSound = "audio/break_end.wav";

    // Until useSystemService, the system service is one that does nothing.
    DesktopBreakEffects(Scheduler& scheduler, AudioPlayerFactory* audio);

    void useSystemService(DesktopSystemService& service) { _system = &service; }
    DesktopSystemService& systemService() const { return *_system; }

    // The system's begin of a break, then the start sound when `withSound`.
    QCoro::Task<> begin(bool withSound);
    // The system's end of a break, then the end sound when `withSound`.
    QCoro::Task<> end(bool withSound);
    // Shows the warning; one that cannot be shown is dropped.
    QCoro::Task<> warn(int secondsBeforeBreak);

    // For quitting, each waited for without a limit and failing with its error: the
    // system's end of a break, and the release of the audio player (if one was made; it is
    // dropped either way).
    QCoro::Task<> endSystemBreak();
    QCoro::Task<> releaseAudio();

    bool hasAudioPlayer() const { return static_cast<bool>(_audioPlayer); }

private:
    QCoro::Task<> _play(const char* asset);
    QCoro::Task<> _waitBriefly(const char* what, QCoro::Task<> task);

    Scheduler& _scheduler;
    AudioPlayerFactory* _audio;
    NoopDesktopSystemService _noSystemService;
    DesktopSystemService* _system = &_noSystemService;
    // Made on the first sound. Shared with a sound that is still starting after its wait
    // ran out.
    std::shared_ptr<AudioPlayer> _audioPlayer;
};

} // namespace lumivo
