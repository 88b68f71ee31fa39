/*
 * Runs the desktop break timer: it holds the cycle start, the next break, pauses and the due flag,
 * arms a deadline timer and an optional warning timer on the scheduler, and mirrors schedule and
 * counters into the preference store. initialize reads settings and the active flag, subscribes to
 * the service's activity states and starts the first cycle. Public calls change the in-memory
 * state, persist it, re-arm timers through scheduleDeadline and then call changed; activity
 * reports can suspend the countdown and later shift or restart the cycle.
 */
#include "data/services/desktop_break_runtime.h"

#include "core/async/task.h"
#include "domain/models/preference_keys.h"
#include "domain/services/break_schedule.h"
#include "services/preference_migration.h"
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
    : _service(service), _store(store), _clock(clock), _scheduler(scheduler), _events(scheduler),
      _changes(scheduler) {}

// ---- shared steps ----

QCoro::Task<> DesktopBreakRuntime::persistSchedule() {
    // Only times that are set are written; clearing the schedule is left to callers, which remove
    // the keys themselves.
    if (_cycleStartedAt)
        co_await _store.setInt(keys::cycleStartedAt, toEpochMilliseconds(*_cycleStartedAt));
    if (_nextBreakAt)
        co_await _store.setInt(keys::nextBreakAt, toEpochMilliseconds(*_nextBreakAt));
}

void DesktopBreakRuntime::cancelTimers() {
    _deadlineTimer.reset();
    _warningTimer.reset();
}

void DesktopBreakRuntime::scheduleDeadline() {
    // Every rescheduling first drops both timers, so each call leaves at most one deadline and one
    // warning armed.
    cancelTimers();
    // Inactive, paused by activity, or no next break: nothing is armed, and the timers just
    // dropped stay dropped.
    if (!_isActive || _isActivityPaused || !_nextBreakAt)
        return;
    const Duration remaining = saturatingSub(*_nextBreakAt, _clock.now());
    if (_settings.showWarningNotification) {
        // The warning fires breakWarningLead before the break; when less than that remains, no
        // warning is armed.
        const Duration lead = saturatingSub(remaining, breakWarningLead);
        if (lead > Duration::zero())
            _warningTimer =
                _scheduler.singleShot(lead, [this] { _events.publish(BreakWarningDue{}); });
    }
    // A deadline already past gives a zero delay, so an overdue break fires on the next wakeup
    // rather than being lost.
    _deadlineTimer = _scheduler.singleShot(notNegative(remaining), [this] { onDeadline(); });
}

void DesktopBreakRuntime::onDeadline() {
    _warningTimer.reset();
    // With the next break cleared, scheduleDeadline arms nothing until a new cycle or a
    // postponement sets one.
    _nextBreakAt.reset();
    _isBreakDue = true;
    _isPostponed = false;
    _events.publish(BreakDue{});
    changed();
}

void DesktopBreakRuntime::beginFreshCycle() {
    _isActive = true;
    _pausedUntil.reset();
    _isBreakDue = false;
    _isPostponed = false;
    const DateTime now = _clock.now();
    _cycleStartedAt = now;
    // The next break is one full interval after now; time elapsed in the previous cycle is
    // discarded.
    _nextBreakAt = BreakSchedule::afterFullInterval(_settings.intervalMinutes, now);
}

QCoro::Task<> DesktopBreakRuntime::scheduleNextCycle() {
    beginFreshCycle();
    co_await _store.setBool(keys::timerActive, true);
    co_await persistSchedule();
    scheduleDeadline();
}

void DesktopBreakRuntime::clearActivityPause() {
    _isActivityPaused = false;
    // Also forgets a pending restart, so a later resume only shifts the cycle.
    _restartCycleOnResume = false;
    _activityPausedAt.reset();
    _activityPauseReason.reset();
}

void DesktopBreakRuntime::scheduleResume(DateTime at) {
    cancelTimers();
    // When the pause ends, start runs with the settings in force then. This timer shares the
    // deadline slot, so any later scheduleDeadline or cancelTimers drops the resume.
    _deadlineTimer = _scheduler.singleShot(notNegative(saturatingSub(at, _clock.now())),
                                           [this] { spawn(start(_settings)); });
}

QCoro::Task<> DesktopBreakRuntime::removeStoredSchedule() {
    co_await _store.remove(keys::nextBreakAt);
    co_await _store.remove(keys::cycleStartedAt);
    co_await _store.remove(keys::pauseUntil);
}

QCoro::Task<> DesktopBreakRuntime::incrementCounter(const char* key) {
    // A missing counter counts as 0, so the first increment stores 1.
    const std::int64_t count = _store.getInt(key).value_or(0);
    co_await _store.setInt(key, count + 1);
}

// ---- lifecycle ----

QCoro::Task<> DesktopBreakRuntime::initialize() {
    PreferenceStore& store = *co_await _store.obtain();
    // Stored preferences are normalized before any of them is read below.
    co_await normalizeStoredPreferences(store);
    const BreakTimerSettings defaults;
    // Each setting missing from the store falls back to the value of a default-built
    // BreakTimerSettings.
    _settings = BreakTimerSettings{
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

    // The primary flag wins; the alias is read only when it is absent, and with neither the timer
    // starts active.
    std::optional<bool> active = store.getBool(keys::timerActive);
    if (!active)
        active = store.getBool(keys::timerActiveAlias);
    _isActive = active.value_or(true);
    _consecutiveSkipsOrPostpones = store.getInt(keys::consecutiveSkipsOrPostpones).value_or(0);
    _cycleStartedAt.reset();
    _nextBreakAt.reset();
    _pausedUntil.reset();

    // Both keys are rewritten with the value in force, so they agree from here on.
    co_await store.setBool(keys::timerActive, _isActive);
    co_await store.setBool(keys::timerActiveAlias, _isActive);
    // A stored schedule or pause from an earlier run is discarded, as in memory above: an active
    // timer restarts its cycle from now rather than resuming.
    co_await removeStoredSchedule();

    const DateTime now = _clock.now();

    co_await _service.initialize();
    // Each reported state spawns its own handleActivityState task; reports arrive for as long as
    // _activitySubscription is held.
    _activitySubscription = _service.activityStates().listen(
        [this](const DesktopActivityState& state) { spawn(handleActivityState(state)); });
    // A desktop whose activity cannot be read still gets its breaks: the service says why
    // and keeps trying; until then the user counts as present.
    try {
        _lastActivityState = co_await _service.refreshActivityState();
    } catch (...) {
        _lastActivityState = DesktopActivityState{};
    }

    if (_isActive) {
        _cycleStartedAt = now;
        _nextBreakAt = BreakSchedule::afterFullInterval(_settings.intervalMinutes, now);
        co_await persistSchedule();
        // The initial state is applied before arming, so a session already idle or inactive leaves
        // the countdown paused and scheduleDeadline arms nothing.
        co_await handleActivityState(_lastActivityState);
        scheduleDeadline();
    }
    changed();
}

QCoro::Task<> DesktopBreakRuntime::start(BreakTimerSettings settings) {
    _settings = settings;
    // start always begins a full new cycle, even from a pause or a due break, and clears any
    // pause-until.
    beginFreshCycle();
    co_await _store.setBool(keys::timerActive, true);
    co_await _store.remove(keys::pauseUntil);
    co_await persistSchedule();
    scheduleDeadline();
    // Activity is re-applied after arming; if the user counts as away, the timers just armed are
    // cancelled again.
    co_await handleActivityState(_lastActivityState);
    changed();
}

QCoro::Task<> DesktopBreakRuntime::stop() {
    // Clears the schedule, any pause-until and any activity pause; unlike pauseFor it arms no
    // resume timer.
    cancelTimers();
    _isActive = false;
    _isBreakDue = false;
    _isPostponed = false;
    _cycleStartedAt.reset();
    _nextBreakAt.reset();
    _pausedUntil.reset();
    clearActivityPause();
    co_await _store.setBool(keys::timerActive, false);
    co_await removeStoredSchedule();
    changed();
}

QCoro::Task<std::optional<DateTime>> DesktopBreakRuntime::getNextBreakAt() {
    // Answered from memory, without reading the store.
    co_return _nextBreakAt;
}

// ---- decisions, pauses and settings changes ----

QCoro::Task<> DesktopBreakRuntime::pauseFor(Duration duration) {
    cancelTimers();
    _isActive = false;
    _isBreakDue = false;
    _isPostponed = false;
    _cycleStartedAt.reset();
    _nextBreakAt.reset();
    clearActivityPause();
    // A duration too large saturates at DateTime::max instead of wrapping into the past.
    const DateTime resumeAt = saturatingAdd(_clock.now(), duration);
    _pausedUntil = resumeAt;
    co_await _store.setBool(keys::timerActive, false);
    // The resume instant is stored in milliseconds; the resume timer itself lives only in memory.
    co_await _store.setInt(keys::pauseUntil, toEpochMilliseconds(resumeAt));
    co_await _store.remove(keys::nextBreakAt);
    co_await _store.remove(keys::cycleStartedAt);
    // The resume timer is the only one left armed; at resumeAt it calls start.
    scheduleResume(resumeAt);
    changed();
}

QCoro::Task<> DesktopBreakRuntime::updateSettings(BreakTimerSettings settings,
                                                  bool preserveElapsedForIntervalEdit) {
    const DateTime now = _clock.now();
    _settings = settings;
    // New settings take effect and are announced even when the timer is inactive; the schedule is
    // only touched while active.
    changed();
    if (!_isActive)
        co_return;
    // With preserveElapsedForIntervalEdit the next break is recomputed from the cycle start and
    // the new interval, keeping time already elapsed; a postponed break keeps its postponed time.
    if (preserveElapsedForIntervalEdit && !_isPostponed)
        _nextBreakAt = BreakSchedule::afterIntervalChange(_cycleStartedAt.value_or(now),
                                                          _settings.intervalMinutes, now);
    // Without it, an existing next break stands, and only a missing one, as after a due break,
    // gets a full new interval from now.
    if (!preserveElapsedForIntervalEdit && !_nextBreakAt) {
        _cycleStartedAt = now;
        _nextBreakAt = BreakSchedule::afterFullInterval(_settings.intervalMinutes, now);
    }
    // A next break now exists, so any due flag is cleared.
    if (_nextBreakAt)
        _isBreakDue = false;
    co_await persistSchedule();
    scheduleDeadline();
    co_await handleActivityState(_lastActivityState);
    changed();
}

std::optional<BreakRefusal> DesktopBreakRuntime::decisionRefusal() const {
    // Strict mode refuses every skip and postpone; otherwise the consecutive count must stay below
    // the limit. Example: limit 2 with count 2 refuses.
    if (_settings.strictMode)
        return BreakRefusal::strictMode;
    if (_consecutiveSkipsOrPostpones >= _settings.maxConsecutiveSkips)
        return BreakRefusal::consecutiveLimit;
    return std::nullopt;
}

QCoro::Task<bool> DesktopBreakRuntime::skipBreak() {
    if (decisionRefusal())
        co_return false;
    // The total and the consecutive counts are separate keys; only completeBreak resets the
    // consecutive one.
    co_await incrementCounter(keys::skipped);
    _consecutiveSkipsOrPostpones += 1;
    co_await _store.setInt(keys::consecutiveSkipsOrPostpones, _consecutiveSkipsOrPostpones);
    co_await scheduleNextCycle();
    changed();
    co_return true;
}

QCoro::Task<bool> DesktopBreakRuntime::postponeBreak(Duration duration) {
    // A zero or negative duration is refused too, and counts nothing.
    if (decisionRefusal() || duration <= Duration::zero())
        co_return false;
    const DateTime now = _clock.now();
    // A due break is postponed from now; one still pending moves its own time. Example: a break
    // due in 8 minutes, postponed by 5, comes in 13.
    const DateTime base = _isBreakDue ? now : _nextBreakAt.value_or(now);
    _isActive = true;
    _pausedUntil.reset();
    _isBreakDue = false;
    _isPostponed = true;
    // The cycle restarts at now, while _isPostponed keeps updateSettings from recomputing this
    // time from the interval.
    _cycleStartedAt = now;
    _nextBreakAt = saturatingAdd(base, duration);
    co_await _store.setBool(keys::timerActive, true);
    co_await incrementCounter(keys::postponed);
    _consecutiveSkipsOrPostpones += 1;
    co_await _store.setInt(keys::consecutiveSkipsOrPostpones, _consecutiveSkipsOrPostpones);
    co_await persistSchedule();
    scheduleDeadline();
    changed();
    co_return true;
}

QCoro::Task<> DesktopBreakRuntime::completeBreak() {
    co_await incrementCounter(keys::breaks);
    // Completing a break resets the consecutive count that decisionRefusal checks.
    _consecutiveSkipsOrPostpones = 0;
    co_await _store.setInt(keys::consecutiveSkipsOrPostpones, 0);
    co_await scheduleNextCycle();
    changed();
}

QCoro::Task<> DesktopBreakRuntime::takeBreakNow() {
    // A break already due is left alone, so a repeated request does not publish BreakDue twice.
    if (_isBreakDue)
        co_return;
    cancelTimers();
    clearActivityPause();
    _pausedUntil.reset();
    co_await _store.remove(keys::pauseUntil);
    co_await _store.remove(keys::nextBreakAt);
    // The due state is entered as if the deadline had fired, publishing BreakDue.
    onDeadline();
}

QCoro::Task<> DesktopBreakRuntime::abandonBreak() {
    // Abandoning starts a fresh cycle without changing any counter.
    co_await scheduleNextCycle();
    changed();
}

// ---- activity step ----

QCoro::Task<> DesktopBreakRuntime::handleActivityState(DesktopActivityState state) {
    // Recorded first even when inactive, so start and updateSettings can re-apply the latest
    // state.
    _lastActivityState = state;
    if (!_isActive || !_nextBreakAt)
        co_return;

    // Idle time only counts when natural breaks are enabled; an inactive session pauses
    // regardless. Precedence: inactive session, then natural break, then away.
    const bool away = _settings.naturalBreaksEnabled && state.idleTime >= awayThreshold;
    const bool natural = _settings.naturalBreaksEnabled && state.idleTime >= naturalBreakThreshold;
    const char* reason = !state.sessionActive ? pauseReasons::sessionInactive
                         : natural            ? pauseReasons::naturalBreak
                         : away               ? pauseReasons::away
                                              : nullptr;
    const DateTime now = _clock.now();

    if (reason) {
        // Once a natural-break idle is seen during a pause, the restart stays pending until the
        // pause clears.
        _restartCycleOnResume = _restartCycleOnResume || natural;
        // Compared by pointer, which works because the reason only ever holds one of the
        // pauseReasons pointers chosen above.
        const bool newReason = _activityPauseReason != reason;
        _activityPauseReason = reason;
        // The pause time is taken at the first report with a reason, so a change of reason does
        // not restart the away clock.
        if (!_isActivityPaused) {
            _isActivityPaused = true;
            _activityPausedAt = now;
            cancelTimers();
        }
        // Only a new reason is announced; repeated reports of the same one stay quiet.
        if (newReason)
            changed();
        co_return;
    }

    // Present and not paused: nothing changes.
    if (!_isActivityPaused)
        co_return;

    const Duration awayTime =
        _activityPausedAt ? saturatingSub(now, *_activityPausedAt) : Duration::zero();
    // The cycle restarts when a natural break was seen, or when an inactive session lasted at
    // least naturalBreakThreshold; otherwise the countdown resumes shifted by the time away.
    const bool restart = (_activityPauseReason == pauseReasons::sessionInactive &&
                          awayTime >= naturalBreakThreshold) ||
                         _restartCycleOnResume;
    clearActivityPause();
    if (restart) {
        co_await scheduleNextCycle();
        changed();
        co_return;
    }
    // Example: a pause began with 20 minutes left and lasted 7; cycle start and next break both
    // move 7 minutes later, so 20 minutes still remain.
    if (_cycleStartedAt)
        _cycleStartedAt = saturatingAdd(*_cycleStartedAt, awayTime);
    if (_nextBreakAt)
        _nextBreakAt = saturatingAdd(*_nextBreakAt, awayTime);
    co_await persistSchedule();
    scheduleDeadline();
    changed();
}

} // namespace lumivo
