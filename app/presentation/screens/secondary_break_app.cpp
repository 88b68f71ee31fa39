/*
 * Runs the break on an additional display from what the host sends over a method channel. Each
 * accepted presentation map replaces `_presentation`, recomputes the countdown from the clock,
 * reapplies the theme and starts a one-second tick; the tick signals a change only when the
 * whole-second value moves. Postpone and Skip go back to the host through `resolve`, which blocks
 * the buttons until the host answers. `_shown` gates every step: once `close()` clears it, the
 * handler is removed, pending calls are cancelled, and coroutines that resume later return without
 * touching state.
 */
#include "presentation/screens/secondary_break_app.h"

#include "channels/method_channel.h"
#include "channels/names.h"
#include "core/async/channel_call.h"
#include "core/async/task.h"
#include "core/diagnostics/diagnostics.h"
#include "presentation/theme/app_theme.h"

namespace lumivo {

namespace names = channels::names::secondaryBreak;

SecondaryBreakApp::SecondaryBreakApp(channels::BinaryMessenger& messenger, Clock& clock,
                                     Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      _channel(std::make_unique<channels::MethodChannel>(messenger, std::string(names::kChannel))), _clock(clock),
      _scheduler(scheduler) {}

SecondaryBreakApp::~SecondaryBreakApp() {
    close();
}

// Runs at most once and never after close(). The handler is registered before "ready" is sent, so
// a state the host pushes before answering is still applied.
void SecondaryBreakApp::start() {
    if (_started || !_shown)
        return;
    _started = true;
    _channel->setMethodCallHandler(
        [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
            // Any other method, and a breakStateChanged whose argument is not a map, falls through
            // to the plain success reply.
            if (call.method == names::kBreakStateChanged) {
                if (const auto* map = call.argument.getIf<channels::ValueMap>()) {
                    try {
                        applyPresentationMap(*map);
                    } catch (const std::exception& error) {
                        reply.error(std::string(names::kInvalidPresentationCode), error.what());
                        // The return keeps the reply from being sent a second time by
                        // reply.success() below.
                        return;
                    }
                }
            }
            reply.success();
        });
    spawn(_askReady());
}

QCoro::Task<> SecondaryBreakApp::_askReady() {
    // The object may be destroyed while this coroutine is suspended, so every use after the await
    // goes through `self`.
    QPointer<SecondaryBreakApp> self(this);
    MethodCallAwaiter call = callMethod(*_channel, std::string(names::kReady));
    // Kept so close() can end this wait.
    _readyCall = call.pending();
    const channels::MethodResult result = co_await call;
    if (!self || !self->_shown)
        co_return;
    const channels::Value answer = successValueOrThrow(result);
    if (const auto* map = answer.getIf<channels::ValueMap>())
        self->applyPresentationMap(*map);
}

void SecondaryBreakApp::close() {
    // Repeated calls are no-ops. The handler is cleared only if start() actually set one.
    if (!_shown)
        return;
    _shown = false;
    if (_started)
        _channel->setMethodCallHandler({});
    _tickTimer.reset();
    _readyCall.cancel();
    _resolveCall.cancel();
    emit changed();
}

void SecondaryBreakApp::applyPresentationMap(const channels::ValueMap& map) {
    // Parsing happens before any state changes, so a malformed map throws with the previous
    // presentation and countdown untouched. This holds even after close().
    DesktopBreakPresentation next = DesktopBreakPresentation::fromMap(map);
    if (!_shown)
        return;
    _presentation = next;
    // Taken at the current clock time rather than copied from the map, so a late delivery already
    // counts the time that has passed.
    _content.remainingSeconds = _presentation->remainingSecondsAt(_clock.now());
    _applyTheme();
    _redraw();
    // The timer is created only for the first presentation; later maps keep the running tick.
    if (!_tickTimer)
        _tickTimer = _scheduler.periodic(tickPeriod, [this] { _tick(); });
}

void SecondaryBreakApp::_tick() {
    if (!_shown || !_presentation)
        return;
    const std::int64_t left = _presentation->remainingSecondsAt(_clock.now());
    // With a 1 s period, two ticks inside the same second give the same value and emit nothing.
    if (left == _content.remainingSeconds)
        return;
    _content.remainingSeconds = left;
    _redraw();
}

void SecondaryBreakApp::_redraw() {
    // Without a presentation this only re-emits changed(), which is enough for an isResolving
    // change.
    if (_presentation) {
        // As received: the flags are the host's, not recomputed here.
        _content.postponeMinutes = _presentation->postponeMinutes;
        _content.maxConsecutiveSkips = _presentation->maxConsecutiveSkips;
        _content.consecutiveSkipsOrPostpones = _presentation->consecutiveSkipsOrPostpones;
        _content.strictMode = _presentation->strictMode;
        _content.skipLimitReached = _presentation->skipLimitReached;
    }
    emit changed();
}

void SecondaryBreakApp::postpone() {
    spawn(resolve(DesktopBreakAction::postpone));
}

void SecondaryBreakApp::skip() {
    spawn(resolve(DesktopBreakAction::skip));
}

QCoro::Task<> SecondaryBreakApp::resolve(DesktopBreakAction action) {
    // Ignores a second press while one resolve is still waiting, and any press after close().
    if (_content.isResolving || !_shown)
        co_return;
    _content.isResolving = true;
    // Redraws before the call so the buttons disable at once.
    _redraw();

    QPointer<SecondaryBreakApp> self(this);
    MethodCallAwaiter call = callMethod(*_channel, std::string(names::kResolveBreak),
                                        channels::Value(actionName(action)));
    _resolveCall = call.pending();
    const channels::MethodResult result = co_await call;
    // Closed meanwhile (the host resolved the break and let this display go): done.
    if (!self || !self->_shown)
        co_return;
    if (result.isNotImplemented()) {
        // Nobody on the other side: not this app's to recover from; the buttons stay off.
        successValueOrThrow(result);
    }
    // Only a success carrying exactly true counts. A success with false or any other value
    // re-enables the buttons, as does an error.
    const bool resolved = result.isSuccess() && result.value() == channels::Value(true);
    if (result.isError())
        logDiagnostic("Secondary break: the host could not resolve the break: " +
                      result.error().code + (result.error().message
                                                 ? ": " + *result.error().message
                                                 : std::string()));
    if (resolved)
        co_return;
    // Goes through `self` because `this` is only known to be alive after the check above.
    self->_content.isResolving = false;
    self->_redraw();
}

ColorScheme SecondaryBreakApp::schemeOf(const DesktopBreakTheme& theme) {
    // Roles the theme does not carry keep the values generated from the seed; the seven it does
    // carry replace them.
    ColorScheme scheme =
        schemeFromSeed(theme.primary, theme.isDark ? Brightness::dark : Brightness::light);
    scheme.primary = theme.primary;
    scheme.onPrimary = theme.onPrimary;
    scheme.surface = theme.surface;
    scheme.onSurface = theme.onSurface;
    scheme.onSurfaceVariant = theme.onSurfaceVariant;
    scheme.outline = theme.outline;
    scheme.outlineVariant = theme.outlineVariant;
    return scheme;
}

void SecondaryBreakApp::attachTheme(AppTheme* theme) {
    _theme = theme;
    // Applied immediately, so a theme attached after a presentation arrived still picks up its
    // colours.
    _applyTheme();
}

void SecondaryBreakApp::_applyTheme() {
    if (!_theme)
        return;
    // With no presentation, or one without a theme, the override is cleared rather than left from
    // an earlier presentation.
    const std::optional<DesktopBreakTheme>& theme =
        _presentation ? _presentation->theme : std::nullopt;
    if (theme)
        _theme->setOwnTheme(theme->isDark, schemeOf(*theme));
    else
        _theme->setOwnTheme(std::nullopt, std::nullopt);
}

} // namespace lumivo
