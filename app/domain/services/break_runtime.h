#pragma once

#include "core/async/broadcast.h"
#include "core/time/clock.h"
#include "domain/models/break_refusal.h"
#include "domain/models/break_runtime_event.h"
#include "domain/models/break_timer_settings.h"

#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

// The break timer as the rest of the application sees it.
class BreakRuntime {
public:
    virtual ~BreakRuntime() = default;

    virtual const BreakTimerSettings& settings() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isBreakDue() const = 0;
    virtual bool isPostponed() const = 0;
    virtual const std::optional<std::string>& activityPauseReason() const = 0;
    virtual std::int64_t consecutiveSkipsOrPostpones() const = 0;
    // Why skipBreak() or postponeBreak() would refuse now (strict mode, the consecutive
    // limit); nothing when it would go ahead.
    virtual std::optional<BreakRefusal> decisionRefusal() const = 0;

    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> start(BreakTimerSettings settings) = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> pauseFor(Duration duration) = 0;
    virtual QCoro::Task<> updateSettings(BreakTimerSettings settings,
                                         bool preserveElapsedForIntervalEdit = false) = 0;
    virtual QCoro::Task<bool> skipBreak() = 0;
    virtual QCoro::Task<bool> postponeBreak(Duration duration) = 0;
    virtual QCoro::Task<> completeBreak() = 0;
    // Ends the break that is due without counting it (not taken, not skipped, not postponed:
    // no counter moves) and starts the next cycle: for a break that could not be shown.
    virtual QCoro::Task<> abandonBreak() = 0;
    // The coming break, due now: the deadline's own steps and BreakDue, whether the timer
    // runs, is held or is off. Does nothing while a break is due.
    virtual QCoro::Task<> takeBreakNow() = 0;
    virtual QCoro::Task<std::optional<DateTime>> getNextBreakAt() = 0;
    // What getNextBreakAt() answers, read at once (the tray's tick asks every second).
    virtual std::optional<DateTime> nextBreakAt() const = 0;
    // When the timed pause under way ends and the timer turns itself on again; nothing while
    // the timer runs, is stopped, or was never paused.
    virtual std::optional<DateTime> pausedUntil() const = 0;
    // A new listenable view of the event source on each call.
    virtual Stream<BreakRuntimeEvent> events() = 0;
    // A new listenable view of the state's changes: one value after each step that may have
    // changed what the accessors above answer (the counters among them).
    virtual Stream<BreakStateChanged> changes() = 0;
};

} // namespace lumivo
