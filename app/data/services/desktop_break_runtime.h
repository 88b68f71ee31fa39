#pragma once

#include "domain/services/break_runtime.h"
#include "domain/services/desktop_system_service.h"

namespace lumivo {

class PreferenceStore;

// Pause reasons of the activity step.
namespace pauseReasons {
inline constexpr const char* sessionInactive = "Screen locked or computer asleep";
inline constexpr const char* naturalBreak = "Natural break detected";
inline constexpr const char* away = "Paused while you are away";
} // namespace pauseReasons

// The state machine that counts down to the next break, raises the warning and the break
// as events, takes the user's decision about a break, pauses and resumes, and keeps its
// counters and on/off state in the preference store.
class DesktopBreakRuntime final : public BreakRuntime {
public:
    static constexpr std::chrono::seconds awayThreshold{60};
    static constexpr std::chrono::seconds naturalBreakThreshold{120};

    DesktopBreakRuntime(DesktopSystemService& service, PreferenceStore& store, Clock& clock,
                        Scheduler& scheduler);

    const BreakTimerSettings& settings() const override { return _settings; }
    bool isActive() const override { return _isActive; }
    bool isBreakDue() const override { return _isBreakDue; }
    bool isPostponed() const override { return _isPostponed; }
    const std::optional<std::string>& activityPauseReason() const override {
        return _activityPauseReason;
    }
    std::int64_t consecutiveSkipsOrPostpones() const override {
        return _consecutiveSkipsOrPostpones;
    }

    bool isActivityPaused() const { return _isActivityPaused; }
    bool restartCycleOnResume() const { return _restartCycleOnResume; }
    std::optional<DateTime> activityPausedAt() const { return _activityPausedAt; }
    const DesktopActivityState& lastActivityState() const { return _lastActivityState; }
    std::optional<DateTime> cycleStartedAt() const { return _cycleStartedAt; }
    std::optional<DateTime> nextBreakAt() const override { return _nextBreakAt; }
    std::optional<DateTime> pausedUntil() const override { return _pausedUntil; }
    bool isDeadlineTimerArmed() const { return _deadlineTimer && _deadlineTimer->isActive(); }
    bool isWarningTimerArmed() const { return _warningTimer && _warningTimer->isActive(); }

    QCoro::Task<> initialize() override;
    QCoro::Task<> start(BreakTimerSettings settings) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> pauseFor(Duration duration) override;
    QCoro::Task<> updateSettings(BreakTimerSettings settings,
                                 bool preserveElapsedForIntervalEdit = false) override;
    QCoro::Task<bool> skipBreak() override;
    QCoro::Task<bool> postponeBreak(Duration duration) override;
    QCoro::Task<> completeBreak() override;
    QCoro::Task<> abandonBreak() override;
    QCoro::Task<> takeBreakNow() override;
    std::optional<BreakRefusal> decisionRefusal() const override;
    QCoro::Task<std::optional<DateTime>> getNextBreakAt() override;
    Stream<BreakRuntimeEvent> events() override { return Stream(_events); }
    Stream<BreakStateChanged> changes() override { return Stream(_changes); }

    // The activity step: holds the countdown while the user is away or the session is
    // locked, and on return either restarts the cycle or leaves the time away out of it.
    QCoro::Task<> handleActivityState(DesktopActivityState state);

private:
    QCoro::Task<> persistSchedule();
    void scheduleDeadline();
    // The flags and times of a new cycle of the full interval from now (memory only).
    void beginFreshCycle();
    QCoro::Task<> scheduleNextCycle();
    void scheduleResume(DateTime at);
    void clearActivityPause();
    void cancelTimers();
    void onDeadline();
    void changed() { _changes.publish(BreakStateChanged{}); }
    QCoro::Task<> removeStoredSchedule();
    QCoro::Task<> incrementCounter(const char* key);

    DesktopSystemService& _service;
    PreferenceStore& _store;
    Clock& _clock;
    Scheduler& _scheduler;

    BreakTimerSettings _settings;
    bool _isActive = false;
    bool _isBreakDue = false;
    bool _isPostponed = false;
    bool _isActivityPaused = false;
    bool _restartCycleOnResume = false;
    std::optional<DateTime> _activityPausedAt;
    std::optional<std::string> _activityPauseReason;
    DesktopActivityState _lastActivityState;
    std::int64_t _consecutiveSkipsOrPostpones = 0;
    std::optional<DateTime> _cycleStartedAt;
    std::optional<DateTime> _nextBreakAt;
    std::optional<DateTime> _pausedUntil;
    Timer _deadlineTimer;
    Timer _warningTimer;
    Broadcast<BreakRuntimeEvent> _events;
    Broadcast<BreakStateChanged> _changes;
    Subscription _activitySubscription;
};

} // namespace lumivo
