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
    static constexpr Duration warningLead = std::chrono::seconds(10);
    static constexpr std::chrono::seconds awayThreshold{60};
    static constexpr std::chrono::seconds naturalBreakThreshold{120};

    DesktopBreakRuntime(DesktopSystemService& service, PreferenceStore& store, Clock& clock,
                        Scheduler& scheduler);

    const BreakTimerSettings& settings() const override { return settings_; }
    bool isActive() const override { return isActive_; }
    bool isBreakDue() const override { return isBreakDue_; }
    bool isPostponed() const override { return isPostponed_; }
    const std::optional<std::string>& activityPauseReason() const override {
        return activityPauseReason_;
    }
    std::int64_t consecutiveSkipsOrPostpones() const override {
        return consecutiveSkipsOrPostpones_;
    }

    bool isActivityPaused() const { return isActivityPaused_; }
    bool restartCycleOnResume() const { return restartCycleOnResume_; }
    std::optional<DateTime> activityPausedAt() const { return activityPausedAt_; }
    const DesktopActivityState& lastActivityState() const { return lastActivityState_; }
    std::optional<DateTime> cycleStartedAt() const { return cycleStartedAt_; }
    std::optional<DateTime> nextBreakAt() const { return nextBreakAt_; }
    bool isDeadlineTimerArmed() const { return deadlineTimer_ && deadlineTimer_->isActive(); }
    bool isWarningTimerArmed() const { return warningTimer_ && warningTimer_->isActive(); }

    QCoro::Task<> initialize() override;
    QCoro::Task<> start(BreakTimerSettings settings) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> pauseFor(Duration duration) override;
    QCoro::Task<> updateSettings(BreakTimerSettings settings,
                                 bool preserveElapsedForIntervalEdit = false) override;
    QCoro::Task<bool> skipBreak() override;
    QCoro::Task<bool> postponeBreak(Duration duration) override;
    QCoro::Task<> completeBreak() override;
    QCoro::Task<std::optional<DateTime>> getNextBreakAt() override;
    Stream<BreakRuntimeEvent> events() override { return Stream(events_); }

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
    QCoro::Task<> removeStoredSchedule();
    QCoro::Task<> incrementCounter(const char* key);

    DesktopSystemService& service_;
    PreferenceStore& store_;
    Clock& clock_;
    Scheduler& scheduler_;

    BreakTimerSettings settings_;
    bool isActive_ = false;
    bool isBreakDue_ = false;
    bool isPostponed_ = false;
    bool isActivityPaused_ = false;
    bool restartCycleOnResume_ = false;
    std::optional<DateTime> activityPausedAt_;
    std::optional<std::string> activityPauseReason_;
    DesktopActivityState lastActivityState_;
    std::int64_t consecutiveSkipsOrPostpones_ = 0;
    std::optional<DateTime> cycleStartedAt_;
    std::optional<DateTime> nextBreakAt_;
    Timer deadlineTimer_;
    Timer warningTimer_;
    Broadcast<BreakRuntimeEvent> events_;
    Subscription activitySubscription_;
};

} // namespace lumivo
