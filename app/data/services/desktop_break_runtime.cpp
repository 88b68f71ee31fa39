#include "data/services/desktop_break_runtime.h"

#include "core/async/task.h"
#include "domain/models/preference_keys.h"
#include "domain/services/break_schedule.h"
#include "services/preference_store.h"

#include <algorithm>

namespace lumivo {

namespace {
Duration notNegative(Duration d) {
    return std::max(d, Duration::zero());
}
} // namespace

DesktopBreakRuntime::DesktopBreakRuntime(DesktopSystemService& service, PreferenceStore& store,
                                         Clock& clock, Scheduler& scheduler)
    : service_(service), store_(store), clock_(clock), scheduler_(scheduler), events_(scheduler) {}

// ---- shared steps ----

QCoro::Task<> DesktopBreakRuntime::persistSchedule() {
    if (cycleStartedAt_)
        co_await store_.setInt(keys::cycleStartedAt, toEpochMilliseconds(*cycleStartedAt_));
    if (nextBreakAt_)
        co_await store_.setInt(keys::nextBreakAt, toEpochMilliseconds(*nextBreakAt_));
}

void DesktopBreakRuntime::cancelTimers() {
    deadlineTimer_.reset();
    warningTimer_.reset();
}

void DesktopBreakRuntime::scheduleDeadline() {
    cancelTimers();
    if (!isActive_ || isActivityPaused_ || !nextBreakAt_)
        return;
    const Duration remaining = *nextBreakAt_ - clock_.now();
    if (settings_.showWarningNotification) {
        const Duration lead = remaining - warningLead;
        if (lead > Duration::zero())
            warningTimer_ = scheduler_.singleShot(lead, [this] {
                events_.publish(BreakWarningDue{static_cast<int>(
                    std::chrono::duration_cast<std::chrono::seconds>(warningLead).count())});
            });
    }
    deadlineTimer_ = scheduler_.singleShot(notNegative(remaining), [this] { onDeadline(); });
}

void DesktopBreakRuntime::onDeadline() {
    warningTimer_.reset();
    nextBreakAt_.reset();
    isBreakDue_ = true;
    isPostponed_ = false;
    events_.publish(BreakDue{});
}

void DesktopBreakRuntime::beginFreshCycle() {
    isActive_ = true;
    isBreakDue_ = false;
    isPostponed_ = false;
    const DateTime now = clock_.now();
    cycleStartedAt_ = now;
    nextBreakAt_ = BreakSchedule::afterFullInterval(settings_.intervalMinutes, now);
}

QCoro::Task<> DesktopBreakRuntime::scheduleNextCycle() {
    beginFreshCycle();
    co_await store_.setBool(keys::timerActive, true);
    co_await persistSchedule();
    scheduleDeadline();
}

void DesktopBreakRuntime::clearActivityPause() {
    isActivityPaused_ = false;
    restartCycleOnResume_ = false;
    activityPausedAt_.reset();
    activityPauseReason_.reset();
}

void DesktopBreakRuntime::scheduleResume(DateTime at) {
    cancelTimers();
    deadlineTimer_ =
        scheduler_.singleShot(notNegative(at - clock_.now()), [this] { spawn(start(settings_)); });
}

QCoro::Task<> DesktopBreakRuntime::removeStoredSchedule() {
    co_await store_.remove(keys::nextBreakAt);
    co_await store_.remove(keys::cycleStartedAt);
    co_await store_.remove(keys::pauseUntil);
}

QCoro::Task<> DesktopBreakRuntime::incrementCounter(const char* key) {
    const std::int64_t count = store_.getInt(key).value_or(0);
    co_await store_.setInt(key, count + 1);
}

// ---- lifecycle ----

QCoro::Task<> DesktopBreakRuntime::initialize() {
    PreferenceStore& store = *co_await store_.obtain();
    const BreakTimerSettings defaults;
    settings_ = BreakTimerSettings{
        .intervalMinutes = store.getInt(keys::intervalMinutes).value_or(defaults.intervalMinutes),
        .breakDurationSeconds =
            store.getInt(keys::breakDuration).value_or(defaults.breakDurationSeconds),
        .postponeMinutes = store.getInt(keys::postponeMinutes).value_or(defaults.postponeMinutes),
        .maxConsecutiveSkips =
            store.getInt(keys::maxConsecutiveSkips).value_or(defaults.maxConsecutiveSkips),
        .strictMode = store.getBool(keys::strictMode).value_or(defaults.strictMode),
        .showWarningNotification =
            store.getBool(keys::showWarningNotification).value_or(defaults.showWarningNotification),
        .naturalBreaksEnabled =
            store.getBool(keys::naturalBreaksEnabled).value_or(defaults.naturalBreaksEnabled),
        .playSoundOnBreakStart =
            store.getBool(keys::playSoundBreakStart).value_or(defaults.playSoundOnBreakStart),
        .playSoundOnBreakEnd =
            store.getBool(keys::playSoundBreakEnd).value_or(defaults.playSoundOnBreakEnd),
    };

    std::optional<bool> active = store.getBool(keys::timerActive);
    if (!active)
        active = store.getBool(keys::timerActiveAlias);
    isActive_ = active.value_or(true);
    consecutiveSkipsOrPostpones_ = store.getInt(keys::consecutiveSkipsOrPostpones).value_or(0);
    cycleStartedAt_.reset();
    nextBreakAt_.reset();

    co_await store.setBool(keys::timerActive, isActive_);
    co_await store.setBool(keys::timerActiveAlias, isActive_);
    co_await removeStoredSchedule();

    const DateTime now = clock_.now();

    co_await service_.initialize();
    activitySubscription_ = service_.activityStates().listen(
        [this](const DesktopActivityState& state) { spawn(handleActivityState(state)); });
    lastActivityState_ = co_await service_.refreshActivityState();

    if (isActive_) {
        cycleStartedAt_ = now;
        nextBreakAt_ = BreakSchedule::afterFullInterval(settings_.intervalMinutes, now);
        co_await persistSchedule();
        co_await handleActivityState(lastActivityState_);
        scheduleDeadline();
    }
}

QCoro::Task<> DesktopBreakRuntime::start(BreakTimerSettings settings) {
    settings_ = settings;
    beginFreshCycle();
    co_await store_.setBool(keys::timerActive, true);
    co_await store_.remove(keys::pauseUntil);
    co_await persistSchedule();
    scheduleDeadline();
    co_await handleActivityState(lastActivityState_);
}

QCoro::Task<> DesktopBreakRuntime::stop() {
    cancelTimers();
    isActive_ = false;
    isBreakDue_ = false;
    isPostponed_ = false;
    cycleStartedAt_.reset();
    nextBreakAt_.reset();
    clearActivityPause();
    co_await store_.setBool(keys::timerActive, false);
    co_await removeStoredSchedule();
}

QCoro::Task<std::optional<DateTime>> DesktopBreakRuntime::getNextBreakAt() {
    co_return nextBreakAt_;
}

// ---- decisions, pauses and settings changes ----

QCoro::Task<> DesktopBreakRuntime::pauseFor(Duration duration) {
    cancelTimers();
    isActive_ = false;
    isBreakDue_ = false;
    isPostponed_ = false;
    cycleStartedAt_.reset();
    nextBreakAt_.reset();
    clearActivityPause();
    const DateTime resumeAt = saturatingAdd(clock_.now(), duration);
    co_await store_.setBool(keys::timerActive, false);
    co_await store_.setInt(keys::pauseUntil, toEpochMilliseconds(resumeAt));
    co_await store_.remove(keys::nextBreakAt);
    co_await store_.remove(keys::cycleStartedAt);
    scheduleResume(resumeAt);
}

QCoro::Task<> DesktopBreakRuntime::updateSettings(BreakTimerSettings settings,
                                                  bool preserveElapsedForIntervalEdit) {
    const DateTime now = clock_.now();
    settings_ = settings;
    if (!isActive_)
        co_return;
    if (preserveElapsedForIntervalEdit && !isPostponed_)
        nextBreakAt_ = BreakSchedule::afterIntervalChange(cycleStartedAt_.value_or(now),
                                                          settings_.intervalMinutes, now);
    if (!preserveElapsedForIntervalEdit && !nextBreakAt_) {
        cycleStartedAt_ = now;
        nextBreakAt_ = BreakSchedule::afterFullInterval(settings_.intervalMinutes, now);
    }
    if (nextBreakAt_)
        isBreakDue_ = false;
    co_await persistSchedule();
    scheduleDeadline();
    co_await handleActivityState(lastActivityState_);
}

QCoro::Task<bool> DesktopBreakRuntime::skipBreak() {
    if (settings_.strictMode || consecutiveSkipsOrPostpones_ >= settings_.maxConsecutiveSkips)
        co_return false;
    co_await incrementCounter(keys::skipped);
    consecutiveSkipsOrPostpones_ += 1;
    co_await store_.setInt(keys::consecutiveSkipsOrPostpones, consecutiveSkipsOrPostpones_);
    co_await scheduleNextCycle();
    co_return true;
}

QCoro::Task<bool> DesktopBreakRuntime::postponeBreak(Duration duration) {
    if (settings_.strictMode || consecutiveSkipsOrPostpones_ >= settings_.maxConsecutiveSkips ||
        duration <= Duration::zero())
        co_return false;
    const DateTime now = clock_.now();
    const DateTime base = isBreakDue_ ? now : nextBreakAt_.value_or(now);
    isActive_ = true;
    isBreakDue_ = false;
    isPostponed_ = true;
    cycleStartedAt_ = now;
    nextBreakAt_ = saturatingAdd(base, duration);
    co_await store_.setBool(keys::timerActive, true);
    co_await incrementCounter(keys::postponed);
    consecutiveSkipsOrPostpones_ += 1;
    co_await store_.setInt(keys::consecutiveSkipsOrPostpones, consecutiveSkipsOrPostpones_);
    co_await persistSchedule();
    scheduleDeadline();
    co_return true;
}

QCoro::Task<> DesktopBreakRuntime::completeBreak() {
    co_await incrementCounter(keys::breaks);
    consecutiveSkipsOrPostpones_ = 0;
    co_await store_.setInt(keys::consecutiveSkipsOrPostpones, 0);
    co_await scheduleNextCycle();
}

// ---- activity step ----

QCoro::Task<> DesktopBreakRuntime::handleActivityState(DesktopActivityState state) {
    lastActivityState_ = state;
    if (!isActive_ || !nextBreakAt_)
        co_return;

    const bool away = settings_.naturalBreaksEnabled && state.idleTime >= awayThreshold;
    const bool natural = settings_.naturalBreaksEnabled && state.idleTime >= naturalBreakThreshold;
    const char* reason = !state.sessionActive ? pauseReasons::sessionInactive
                         : natural            ? pauseReasons::naturalBreak
                         : away               ? pauseReasons::away
                                              : nullptr;
    const DateTime now = clock_.now();

    if (reason) {
        restartCycleOnResume_ = restartCycleOnResume_ || natural;
        activityPauseReason_ = reason;
        if (!isActivityPaused_) {
            isActivityPaused_ = true;
            activityPausedAt_ = now;
            cancelTimers();
        }
        co_return;
    }

    if (!isActivityPaused_)
        co_return;

    const Duration awayTime = activityPausedAt_ ? now - *activityPausedAt_ : Duration::zero();
    const bool restart = (activityPauseReason_ == pauseReasons::sessionInactive &&
                          awayTime >= naturalBreakThreshold) ||
                         restartCycleOnResume_;
    clearActivityPause();
    if (restart) {
        co_await scheduleNextCycle();
        co_return;
    }
    if (cycleStartedAt_)
        cycleStartedAt_ = saturatingAdd(*cycleStartedAt_, awayTime);
    if (nextBreakAt_)
        nextBreakAt_ = saturatingAdd(*nextBreakAt_, awayTime);
    co_await persistSchedule();
    scheduleDeadline();
}

} // namespace lumivo
