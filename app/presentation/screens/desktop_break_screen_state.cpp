/*
 * Runs one break's countdown and its resolution. The constructor fixes the end time, fills the
 * content and starts a one-second periodic timer whose _tick recomputes the seconds left.
 * Postpone, Skip and the end of the countdown all go through resolve, which keeps isResolving set
 * while the injected function answers. _rebuild refreshes the allowances from the runtime after
 * every change and emits changed. dismiss clears _shown and stops the timer.
 */
#include "presentation/screens/desktop_break_screen_state.h"

#include "core/async/task.h"
#include "presentation/error_report.h"

#include <QPointer>
#include <algorithm>

namespace lumivo {

DesktopBreakScreenState::DesktopBreakScreenState(const BreakRuntime& runtime,
                                                 const DesktopBreakPresentation& presentation,
                                                 ResolveFunction onResolve, Clock& clock,
                                                 Scheduler& scheduler, QObject* parent)
    : QObject(parent), _runtime(runtime), _onResolve(std::move(onResolve)), _clock(clock),
      _endsAt(presentation.endsAt) {
    _content.remainingSeconds = secondsRemaining(_endsAt, _clock.now());
    _rebuild();
    _tickTimer = scheduler.periodic(tickPeriod, [this] { _tick(); });
}

DesktopBreakScreenState::~DesktopBreakScreenState() = default;

// For example, 1,500,400 µs left truncates to 1500 ms and rounds up to 2 s, while 999 µs truncates
// to 0 ms and gives 0. If the subtraction overflows, a later end gives maxSeconds and an earlier
// one gives 0.
std::int64_t DesktopBreakScreenState::secondsRemaining(DateTime endsAt, DateTime now) {
    std::int64_t micros = 0;
    if (__builtin_sub_overflow(endsAt.time_since_epoch().count(), now.time_since_epoch().count(),
                               &micros))
        return endsAt > now ? maxSeconds : 0;
    // Truncated to whole milliseconds, then rounded up to whole seconds.
    const std::int64_t ms = micros / 1000;
    if (ms <= 0)
        return 0;
    const std::int64_t seconds = ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
    return std::min(seconds, maxSeconds);
}

void DesktopBreakScreenState::postpone() {
    spawn(resolve(DesktopBreakAction::postpone));
}

void DesktopBreakScreenState::skip() {
    spawn(resolve(DesktopBreakAction::skip));
}

void DesktopBreakScreenState::dismiss() {
    if (!_shown)
        return;
    _shown = false;
    _tickTimer.reset();
    emit changed();
}

void DesktopBreakScreenState::_tick() {
    const std::int64_t left = secondsRemaining(_endsAt, _clock.now());
    // Completes once the count already shown is 1 or less, or when no time is left, so 1 stays on
    // screen for a full tick. The count drops to 0 only once. resolve is spawned on every such
    // tick, so a refused completion is retried, and a resolution already in flight makes it return
    // at once.
    if (_content.remainingSeconds <= 1 || left == 0) {
        if (_shown && _content.remainingSeconds != 0) {
            _content.remainingSeconds = 0;
            _rebuild();
        }
        spawn(resolve(DesktopBreakAction::complete));
        return;
    }
    // Rebuilds only when the whole-second count actually changes, which limits changed signals to
    // one per second at most.
    if (_shown && left != _content.remainingSeconds) {
        _content.remainingSeconds = left;
        _rebuild();
    }
}

QCoro::Task<> DesktopBreakScreenState::resolve(DesktopBreakAction action) {
    // Repeated taps and ticks during a resolution, and any call after dismiss, do nothing.
    if (_content.isResolving || !_shown)
        co_return;
    _content.isResolving = true;
    _rebuild();

    // The screen may be taken down (and this object deleted) while the answer is awaited.
    QPointer<DesktopBreakScreenState> self(this);
    bool resolved = false;
    std::exception_ptr failure;
    try {
        resolved = co_await _onResolve(action);
    } catch (...) {
        failure = std::current_exception();
    }

    // A resolved break stops the countdown and keeps isResolving true. A refused or failed one
    // re-enables the buttons, but only while the object survives and is still shown.
    if (self && resolved) {
        // The coordinator removes the screen; it stays disabled until then.
        self->_tickTimer.reset();
    } else if (self && self->_shown) {
        self->_content.isResolving = false;
        self->_rebuild();
    }
    // The failure is reported after the state is restored, wrapped with resolveFailureContext, and
    // goes no further.
    if (failure)
        reportError(failure, resolveFailureContext);
}

void DesktopBreakScreenState::_rebuild() {
    // Every field except remainingSeconds and isResolving is overwritten from the runtime; for
    // example, a maximum of 3 with 3 used sets skipLimitReached, which hides the actions.
    const BreakTimerSettings& settings = _runtime.settings();
    DesktopBreakContent next = _content;
    next.postponeMinutes = settings.postponeMinutes;
    next.maxConsecutiveSkips = settings.maxConsecutiveSkips;
    next.consecutiveSkipsOrPostpones = _runtime.consecutiveSkipsOrPostpones();
    next.strictMode = settings.strictMode;
    // Computed afresh: the limit may have been reached since the break was presented.
    next.skipLimitReached = next.consecutiveSkipsOrPostpones >= next.maxConsecutiveSkips;
    // The whole content is replaced and changed is emitted even when nothing differs.
    _content = next;
    emit changed();
}

} // namespace lumivo
