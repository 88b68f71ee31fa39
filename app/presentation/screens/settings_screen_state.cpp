/*
 * Drives the settings page. It builds the fields, cards, pause sheet and message bar, loads the
 * form from the preference store, and turns each view input into a spawned task. Edit tasks save
 * the form and, while the timer runs, hand the new settings to the break runtime. Every task
 * copies the shared `_alive` flag and checks it after each await, so work that outlives dispose()
 * does nothing more. The countdown comes from a periodic ticker that derives whole seconds left
 * from the cached next-break time, polls the runtime's activity pause reason and posts deadline
 * refreshes. Loading starts once services are set and, for a view-made object, componentComplete
 * has run.
 */
#include "presentation/screens/settings_screen_state.h"

#include "application/desktop_app_coordinator.h"
#include "application/desktop_behavior_settings.h"
#include "application/desktop_failure_kind.h"
#include "core/async/channel_call.h"
#include "core/async/task.h"
#include "core/diagnostics/desktop_diagnostics.h"
#include "core/diagnostics/diagnostics.h"
#include "data/services/windows_desktop_system_service.h"
#include "domain/services/break_runtime.h"
#include "platform/platform_components.h"
#include "services/preference_store.h"

#include <QGuiApplication>
#include <algorithm>
#include <vector>

namespace lumivo {
namespace {

// Copies any iterable set of choices into the vector a choice field takes.
std::vector<std::int64_t> choiceList(const auto& choices) {
    return {choices.begin(), choices.end()};
}

// Division rounded toward negative infinity, not toward zero, so a deadline already passed reads
// as negative: floorDiv(-300, 1000) gives q = 0 with remainder -300 and differing signs, so q
// becomes -1. `b` must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Only ApplicationActive maps to resumed, which is the state the foreground test in _initState
// compares against.
AppLifecycleState lifecycleStateOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    // Reached only for a value outside the four listed, which counts as inactive.
    return AppLifecycleState::inactive;
}

// Picks the controls whose edits end with a saved or not-saved message; the switches show none.
bool isChoiceList(SettingsControl control) {
    switch (control) {
    case SettingsControl::interval:
    case SettingsControl::breakDuration:
    case SettingsControl::postponeDuration:
    case SettingsControl::maxConsecutiveSkips:
        return true;
    default:
        return false;
    }
}

} // namespace

// Made by the view with no services: only the fields exist until setServices and componentComplete
// have both happened.
SettingsScreenState::SettingsScreenState(QObject* parent) : QObject(parent) {
    _buildFields();
}

// Made in code with services at hand, so loading starts at once without waiting for
// componentComplete. A non-null `runtime` is used instead of the services' runtime.
SettingsScreenState::SettingsScreenState(SettingsScreenServices& services,
                                         DesktopSettingsSection section, QObject* parent,
                                         BreakRuntime* runtime)
    : QObject(parent), _services(&services), _runtimeOverride(runtime), _section(section) {
    _buildFields();
    _initState();
}

// dispose() guards itself, so an earlier explicit call makes this a no-op.
SettingsScreenState::~SettingsScreenState() {
    dispose();
}

// ---- page ----

void SettingsScreenState::setServices(SettingsScreenServices* services) {
    // Once loading has begun the services are fixed; a later or equal value is ignored.
    if (services == _services || _initialized)
        return;
    _services = services;
    emit servicesChanged();
    // A view that had none when it was made loads as soon as they arrive.
    if (_componentComplete)
        _initState();
}

// Loading needs both this call and services; whichever comes last starts it.
void SettingsScreenState::componentComplete() {
    _componentComplete = true;
    _initState();
}

// An unknown name leaves the section unchanged.
void SettingsScreenState::setSection(const QString& name) {
    if (auto section = settingsSectionFromName(name))
        setSection(*section);
}

// Equal sections emit nothing, so bindings are not woken for no change.
void SettingsScreenState::setSection(DesktopSettingsSection section) {
    if (section == _section)
        return;
    _section = section;
    emit sectionChanged();
}

// Negative widths count as 0. Below wideLayoutMinWidth a width W gives content W minus twice
// narrowMargin, so leftMargin works out to narrowMargin and the column fills the page; at or above
// it the content is capped at maxColumnWidth and leftMargin is half the leftover, centring it.
QVariantMap SettingsScreenState::bodyFrame(double availableWidth) const {
    const double width = std::max(0.0, availableWidth);
    const bool wide = width >= wideLayoutMinWidth;
    const double side = wide ? wideMargin : narrowMargin;
    double content = std::max(0.0, width - 2 * side);
    if (wide)
        content = std::min(content, maxColumnWidth);
    return {{QStringLiteral("contentWidth"), content},
            {QStringLiteral("leftMargin"), (width - content) / 2},
            {QStringLiteral("sideMargin"), side},
            {QStringLiteral("bottomSpace"), bottomSpace}};
}

// ---- Timer card ----

QString SettingsScreenState::statusHeadline() const {
    // An activity pause outranks the timer's on/off state.
    if (_pauseReason)
        return QString::fromUtf8(settingsTexts::headlinePausedAutomatically);
    if (_isTimerActive)
        return QString::fromUtf8(settingsTexts::headlineActive);
    return QString::fromUtf8(settingsTexts::headlinePaused);
}

QString SettingsScreenState::statusDetail() const {
    // While running, the runtime's postponed flag picks the wording; without services the plain
    // next-break wording is used.
    if (_pauseReason)
        return pauseReasonLabel() + QString::fromUtf8(settingsTexts::resumesAutomatically);
    if (_isTimerActive) {
        const bool postponed = _services && _desktopRuntime().isPostponed();
        return (postponed ? QStringLiteral("Postponed break") : QStringLiteral("Next break")) +
               QStringLiteral(" in ") + formatRemaining(_remainingSeconds);
    }
    return QString::fromUtf8(settingsTexts::pausedDetail);
}

// The runtime's pause reason when there is one, the generic paused label otherwise.
QString SettingsScreenState::pauseReasonLabel() const {
    return _pauseReason ? QString::fromStdString(*_pauseReason)
                        : QString::fromUtf8(settingsTexts::pausedLabel);
}

QString SettingsScreenState::postponeLabel() const {
    return QStringLiteral("Postpone %1 min").arg(_form->postponeMinutes);
}

bool SettingsScreenState::isPostponeEnabled() const {
    // Postponing needs services, a running timer with no activity pause, strict mode off and fewer
    // consecutive skips or postpones than the limit; with a limit of 3 and 3 already counted it is
    // off.
    if (!_services || !_isTimerActive || _pauseReason)
        return false;
    const BreakRuntime& runtime = _desktopRuntime();
    const BreakTimerSettings& settings = runtime.settings();
    return !settings.strictMode &&
           runtime.consecutiveSkipsOrPostpones() < settings.maxConsecutiveSkips;
}

// Empty when postponing is possible, so a view can show the text only when it is not.
QString SettingsScreenState::postponeUnavailableText() const {
    return isPostponeEnabled() ? QString() : QString::fromUtf8(settingsTexts::postponeRefused);
}

// ---- input from the views ----

void SettingsScreenState::setTimerEnabled(bool enabled) {
    // Each view input spawns its task and returns at once; after dispose the input is dropped.
    if (*_alive)
        spawn(switchTimer(enabled));
}

void SettingsScreenState::postpone() {
    if (*_alive)
        spawn(postponeNextBreak());
}

// Field callbacks come here, so edits run as tasks rather than inside the field's own signal.
void SettingsScreenState::_editLater(SettingsControl control, std::int64_t value) {
    if (*_alive)
        spawn(edit(control, value));
}

// ---- loading, saving, applying ----

QCoro::Task<> SettingsScreenState::loadSettings() {
    // The shared flag is copied because the coroutine may resume after this object is gone; only
    // the copy stays readable then.
    std::shared_ptr<bool> alive = _alive;
    try {
        PreferenceStore& store = *co_await _services->preferences().obtain();
        if (!*alive)
            co_return;
        // The form is shown as soon as it is read, before the slower deadline lookup.
        BreakRuntime& runtime = _desktopRuntime();
        _isTimerActive = runtime.isActive();
        _pauseReason = runtime.activityPauseReason();
        _form->loadFrom(store);
        _rebuild();

        // Only a running timer has a deadline worth reading.
        if (_isTimerActive) {
            std::optional<DateTime> next = co_await runtime.getNextBreakAt();
            if (!next) {
                // Running without a deadline: a fresh cycle with the form's settings.
                const BreakTimerSettings settings = _form->runtimeSettings();
                // Starting anew with the form's settings is what gives the runtime a deadline to
                // report.
                co_await runtime.start(settings);
                next = co_await runtime.getNextBreakAt();
            }
            if (!*alive)
                co_return;
            // Cached in epoch milliseconds so each tick can subtract the clock's time without
            // asking the runtime.
            _nextBreakAtMillis =
                next ? std::optional<std::int64_t>(toEpochMilliseconds(*next)) : std::nullopt;
            // Shown as loaded: a page in the background does not tick before it is seen.
            if (_nextBreakAtMillis && !_pauseReason)
                _remainingSeconds = std::max<std::int64_t>(
                    0, floorDiv(*_nextBreakAtMillis - toEpochMilliseconds(_clock().now()), 1000));
        }
        // Checked again because the running branch may be skipped, leaving the obtain await's
        // check as the last one.
        if (!*alive)
            co_return;
        _rebuild();
        // Both take the loaded state: the ticker starts only for a running timer in the
        // foreground, the pause watch only for a stopped one with a pause end.
        _startNextBreakTicker();
        _watchTimedPause();
    } catch (...) {
        // A failed load is only logged; the page keeps whatever state it reached before the
        // failure.
        logDiagnostic("Settings could not be loaded: " +
                      describeException(std::current_exception()));
    }
}

// The form pointer is copied so the save still has its form if this object is destroyed mid-await;
// the store is read before the await for the same reason.
QCoro::Task<> SettingsScreenState::saveSettings() {
    std::shared_ptr<bool> alive = _alive;
    std::shared_ptr<SettingsForm> form = _form;
    PreferenceStore& preferences = _services->preferences();
    try {
        co_await saveSettingsForm(preferences, form);
    } catch (...) {
        logDiagnostic("Settings could not be saved: " +
                      describeException(std::current_exception()));
    }
    // The save brought the counters up to date.
    if (*alive)
        _rebuild();
}

// The form changes and is shown first so the view reacts at once; saving, handing the settings to
// a running timer and the message follow in that order.
QCoro::Task<> SettingsScreenState::edit(SettingsControl control, std::int64_t value) {
    std::shared_ptr<bool> alive = _alive;
    if (!*alive)
        co_return;
    SettingsForm& form = *_form;
    switch (control) {
    case SettingsControl::interval:
        form.intervalMinutes = value;
        break;
    case SettingsControl::breakDuration:
        form.breakDurationSeconds = value;
        break;
    case SettingsControl::postponeDuration:
        form.postponeMinutes = value;
        break;
    case SettingsControl::maxConsecutiveSkips:
        form.maxConsecutiveSkips = value;
        break;
    // Switch values arrive as 1 or 0; any non-zero value counts as on.
    case SettingsControl::warningNotifications:
        form.showWarningNotification = value != 0;
        break;
    case SettingsControl::playSoundOnBreakStart:
        form.playSoundOnBreakStart = value != 0;
        break;
    case SettingsControl::playSoundOnBreakEnd:
        form.playSoundOnBreakEnd = value != 0;
        break;
    case SettingsControl::strictMode:
        form.strictMode = value != 0;
        break;
    case SettingsControl::naturalBreaks:
        form.naturalBreaksEnabled = value != 0;
        break;
    }
    _rebuild();

    // Saved before the runtime sees the change, so the store holds it even if applying fails or
    // the page goes away.
    co_await saveSettings();
    // A page that is gone hands nothing more to the runtime: a break may be on screen.
    if (!*alive)
        co_return;
    if (_isTimerActive) {
        // Only an interval edit asks the runtime to keep the time already elapsed in the cycle.
        co_await applyActiveTimerSettings(control == SettingsControl::interval);
        if (!*alive)
            co_return;
    }
    // The store's current save problem decides the message, so a failed write reads as not saved
    // even though the form and runtime already use the value.
    if (isChoiceList(control)) {
        // The store keeps what it could not write in memory: the change holds, but only
        // until the program quits.
        if (const std::optional<std::string>& problem =
                _services->preferences().saveProblem().value())
            _showErrorMessage(QString::fromUtf8(settingsTexts::changesNotSavedPrefix) +
                              QString::fromStdString(*problem));
        else
            _showSuccessMessage(QString::fromUtf8(settingsTexts::changesSaved));
    } else if (control == SettingsControl::strictMode)
        _startNextBreakTicker();
}

// The runtime gets the whole form's settings; the deadline is then reread, since the update may
// move it.
QCoro::Task<> SettingsScreenState::applyActiveTimerSettings(bool preserveElapsedForIntervalEdit) {
    std::shared_ptr<bool> alive = _alive;
    const BreakTimerSettings settings = _form->runtimeSettings();
    co_await _desktopRuntime().updateSettings(settings, preserveElapsedForIntervalEdit);
    if (!*alive)
        co_return;
    co_await refreshNextBreakAt();
    if (!*alive)
        co_return;
    // Restarting the ticker lines its count up with the new deadline.
    _startNextBreakTicker();
}

// ---- the timer switch ----

QCoro::Task<> SettingsScreenState::switchTimer(bool enabled) {
    // Turning on needs no question; turning off asks how long through the pause sheet.
    if (enabled) {
        co_await startTimer();
        co_return;
    }
    std::shared_ptr<bool> alive = _alive;
    const std::optional<int> answer = co_await promptPauseDuration();
    if (!*alive)
        co_return;
    // No answer or a negative one means the sheet was left without a choice.
    if (!answer || *answer < 0) {
        // Dismissed or cancelled: the switch stays on and the timer is not touched.
        _isTimerActive = true;
        // Emitting changed lets the view read the switch state back.
        _rebuild();
    } else if (*answer == PauseDurationSheet::turnOffAnswer) {
        co_await stopTimer();
    } else {
        co_await pauseTimer(*answer);
    }
}

QCoro::Task<std::optional<int>> SettingsScreenState::promptPauseDuration() {
    co_return co_await _pauseSheet->prompt();
}

// Any exception from start or from the state updates after it leads to the failure path, which
// puts the page back in its stopped state.
QCoro::Task<> SettingsScreenState::startTimer() {
    std::shared_ptr<bool> alive = _alive;
    bool failed = false;
    try {
        const BreakTimerSettings settings = _form->runtimeSettings();
        co_await _desktopRuntime().start(settings);
        if (!*alive)
            co_return;
        _isTimerActive = true;
        _pauseReason.reset();
        // "Starting..." until the first deadline is read.
        _nextBreakAtMillis.reset();
        _remainingSeconds.reset();
        _rebuild();
        // A timed pause no longer matters once the timer runs.
        _pauseEndWatch.reset();
        _startNextBreakTicker();
        // The first deadline may not be readable right after start, so a primer polls for it.
        _primeNextBreakAt();
        _showSuccessMessage(QString::fromUtf8(settingsTexts::timerStarted));
    } catch (...) {
        failed = true;
    }
    // After dispose the failure changes nothing on screen.
    if (failed && *alive) {
        _showErrorMessage(QString::fromUtf8(settingsTexts::startFailed));
        _isTimerActive = false;
        _rebuild();
        _startNextBreakTicker();
        _watchTimedPause();
    }
}

QCoro::Task<> SettingsScreenState::stopTimer() {
    // Turning off a timer the page already shows as off does nothing.
    if (!_isTimerActive)
        co_return;
    std::shared_ptr<bool> alive = _alive;
    std::optional<std::string> failure;
    try {
        co_await _desktopRuntime().stop();
        if (!*alive)
            co_return;
        _isTimerActive = false;
        _pauseReason.reset();
        _rebuild();
        _startNextBreakTicker();
        _pauseEndWatch.reset();
        _showSuccessMessage(QString::fromUtf8(settingsTexts::timerStopped));
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (failure && *alive)
        _showErrorMessage(QString::fromUtf8(settingsTexts::stopFailedPrefix) +
                          QString::fromStdString(*failure));
}

QCoro::Task<> SettingsScreenState::pauseTimer(int minutes) {
    std::shared_ptr<bool> alive = _alive;
    bool failed = false;
    try {
        // The runtime takes the pause as a duration made from the sheet's minutes.
        co_await _desktopRuntime().pauseFor(minutesToDuration(minutes));
        if (!*alive)
            co_return;
        _isTimerActive = false;
        _pauseReason.reset();
        _rebuild();
        _startNextBreakTicker();
        // Watches for the pause end so the page switches back on by itself.
        _watchTimedPause();
        _showSuccessMessage(QString::fromUtf8(settingsTexts::pausedForPrefix) +
                            pauseMessageDuration(minutes));
    } catch (...) {
        failed = true;
    }
    if (failed && *alive)
        _showErrorMessage(QString::fromUtf8(settingsTexts::pauseFailed));
}

// ---- postpone, desktop behaviour, updates ----

QCoro::Task<> SettingsScreenState::postponeNextBreak() {
    std::shared_ptr<bool> alive = _alive;
    // The coordinator answers whether the postpone happened; a refusal shows the refusal text.
    const bool postponed = co_await _services->coordinator().postponeNextBreak();
    if (!*alive)
        co_return;
    if (postponed) {
        // The runtime counted it in the store: the "Later" count moves now.
        _form->loadCountersFrom(_services->preferences());
        _rebuild();
        // Postponing moves the deadline, so it is read again.
        co_await refreshNextBreakAt();
    } else
        _showErrorMessage(QString::fromUtf8(settingsTexts::postponeRefused));
}

// Runs a coordinator setter and turns its failures into messages: a behaviour exception shows its
// own text, another recoverable failure the generic text; anything else leaves the task.
QCoro::Task<> SettingsScreenState::updateDesktopBehavior(std::function<QCoro::Task<>()> action) {
    std::shared_ptr<bool> alive = _alive;
    std::optional<QString> message;
    try {
        co_await action();
    } catch (const DesktopBehaviorException& e) {
        message = QString::fromStdString(e.message());
    } catch (...) {
        if (!isRecoverableFailure(std::current_exception()))
            throw;
        message = QString::fromUtf8(settingsTexts::desktopSettingFailed);
    }
    if (message && *alive)
        _showErrorMessage(*message);
}

// Only platform, channel and state errors become messages; an empty platform or channel text falls
// back to the unavailable text. Other exceptions leave the task.
QCoro::Task<> SettingsScreenState::checkForUpdates() {
    std::shared_ptr<bool> alive = _alive;
    const QString unavailable = QString::fromUtf8(settingsTexts::updatesUnavailable);
    std::optional<QString> message;
    try {
        co_await _services->system().checkForUpdates();
    } catch (const PlatformError& e) {
        const QString text = QString::fromUtf8(e.what());
        message = text.isEmpty() ? unavailable : text;
    } catch (const ChannelCallError& e) {
        const std::optional<std::string>& text = e.errorMessage();
        message = text && !text->empty() ? QString::fromStdString(*text) : unavailable;
    } catch (const StateError& e) {
        message = QString::fromUtf8(e.what());
    }
    if (message && *alive)
        _showErrorMessage(*message);
}

// ---- the countdown ----

void SettingsScreenState::_startNextBreakTicker() {
    // Nothing runs after dispose or in the background; the foreground change starts it again.
    if (!*_alive || !_isInForeground)
        return;
    _nextBreakTicker.reset();
    // A stopped timer has no countdown; changed is emitted only when one was shown.
    if (!_isTimerActive) {
        if (_remainingSeconds) {
            _remainingSeconds.reset();
            emit changed();
        }
        return;
    }
    // The tick count restarts with each ticker, so the every-nth-tick checks count from here.
    _tickCount = 0;
    _nextBreakTicker = _scheduler().periodic(tickPeriod, [this] { _tickNextBreak(); });
    // Reads the deadline once right away, not only on the tenth tick.
    _refreshNextBreakAtSoon();
}

// A tick that finds the timer stopped also stops its own ticker.
void SettingsScreenState::_tickNextBreak() {
    if (!*_alive)
        return;
    if (!_isTimerActive) {
        _nextBreakTicker.reset();
        if (_remainingSeconds) {
            _remainingSeconds.reset();
            _rebuild();
        }
        return;
    }
    // While an activity pause holds, every second tick checks whether it ended and the countdown
    // stays hidden.
    if (_pauseReason) {
        // Held while the user is away: look again every 2 seconds.
        ++_tickCount;
        if (_tickCount % 2 == 0)
            _followPauseReason();
        if (_remainingSeconds) {
            _remainingSeconds.reset();
            _rebuild();
        }
        return;
    }
    // While counting, every fifth tick checks for an activity pause and every tenth rereads the
    // deadline, catching changes made elsewhere.
    ++_tickCount;
    if (_tickCount % 5 == 0)
        _followPauseReason();
    if (_tickCount % 10 == 0)
        _refreshNextBreakAtSoon();
    if (!_nextBreakAtMillis) {
        _refreshNextBreakAtSoon();
        return;
    }
    // A deadline 2500 ms ahead gives floorDiv(2500, 1000) = 2; one 300 ms past gives -1.
    const std::int64_t remaining =
        floorDiv(*_nextBreakAtMillis - toEpochMilliseconds(_clock().now()), 1000);
    // A deadline reached or passed means a new cycle's deadline should be read.
    if (remaining <= 0)
        _refreshNextBreakAtSoon();
    // The -1 of a passed deadline is shown as 0.
    _remainingSeconds = remaining < 1 ? 0 : remaining;
    _rebuild();
}

// Reports whether the reason changed, so callers only reread the deadline when it did.
bool SettingsScreenState::_refreshPauseReason() {
    if (!*_alive)
        return false;
    const std::optional<std::string>& reason = _desktopRuntime().activityPauseReason();
    if (reason == _pauseReason)
        return false;
    _pauseReason = reason;
    // A new pause hides the countdown.
    if (reason)
        _remainingSeconds.reset();
    _rebuild();
    return true;
}

void SettingsScreenState::_followPauseReason() {
    if (_refreshPauseReason())
        _refreshNextBreakAtSoon();
}

// The pause reason is refreshed first, so the state shown with the new deadline matches.
QCoro::Task<> SettingsScreenState::refreshNextBreakAt() {
    std::shared_ptr<bool> alive = _alive;
    if (!*alive)
        co_return;
    _refreshPauseReason();
    BreakRuntime& runtime = _desktopRuntime();
    // The remaining time is derived from the runtime's deadline and the clock, clamped at 0; no
    // deadline clears both.
    const std::optional<DateTime> next = co_await runtime.getNextBreakAt();
    if (!*alive)
        co_return;
    if (next) {
        const std::int64_t millis = toEpochMilliseconds(*next);
        _nextBreakAtMillis = millis;
        _remainingSeconds =
            std::max<std::int64_t>(0, floorDiv(millis - toEpochMilliseconds(_clock().now()), 1000));
    } else {
        _nextBreakAtMillis.reset();
        _remainingSeconds.reset();
    }
    _rebuild();
}

// The flag is captured by value, so the posted call checks it rather than touching a destroyed
// object.
void SettingsScreenState::_refreshNextBreakAtSoon() {
    // Like a call nobody waits for: it runs after the current step.
    std::shared_ptr<bool> alive = _alive;
    _scheduler().post([this, alive] {
        if (*alive)
            spawn(refreshNextBreakAt());
    });
}

// Only a stopped timer with a pause end gets a watch; a pause end already passed fires at once.
void SettingsScreenState::_watchTimedPause() {
    _pauseEndWatch.reset();
    if (!*_alive || _isTimerActive)
        return;
    const std::optional<DateTime> until = _desktopRuntime().pausedUntil();
    if (!until)
        return;
    const Duration left = std::max(saturatingSub(*until, _clock().now()), Duration::zero());
    // Precise, as the runtime's own resume: a coarse wait of hours may come minutes late.
    _pauseEndWatch = _scheduler().singleShot(
        left, [this] { _timedPauseEnded(); }, TimerPrecision::Precise);
}

// The watch is cleared first; a retry below sets it anew.
void SettingsScreenState::_timedPauseEnded() {
    _pauseEndWatch.reset();
    if (!*_alive || _isTimerActive)
        return;
    BreakRuntime& runtime = _desktopRuntime();
    // The retry waits at least one tick period, so a pause end already reached does not fire again
    // at once.
    if (!runtime.isActive()) {
        // The runtime's resume, due at the same instant, has not run yet: look again a
        // moment later. A pause that was stopped or changed meanwhile says so itself.
        if (const std::optional<DateTime> until = runtime.pausedUntil())
            _pauseEndWatch = _scheduler().singleShot(
                std::max(saturatingSub(*until, _clock().now()), tickPeriod),
                [this] { _timedPauseEnded(); }, TimerPrecision::Precise);
        return;
    }
    // The page follows the runtime into its new cycle, taking any activity pause as it stands.
    _isTimerActive = true;
    _pauseReason = runtime.activityPauseReason();
    // "Starting..." until the new cycle's deadline is read.
    _nextBreakAtMillis.reset();
    _remainingSeconds.reset();
    _rebuild();
    _startNextBreakTicker();
}

// Bumping the generation makes ticks of an earlier primer ignore their results; the try count
// restarts too.
void SettingsScreenState::_primeNextBreakAt() {
    if (!*_alive)
        return;
    _nextBreakPrimer.reset();
    const std::uint64_t generation = ++_primerGeneration;
    _primerTries = 0;
    _nextBreakPrimer =
        _scheduler().periodic(primerPeriod, [this, generation] { spawn(_primerTick(generation)); });
}

// Each period spawns a new tick, so tries may overlap; a tick stops the primer once a deadline is
// known or primerAttempts tries are used.
QCoro::Task<> SettingsScreenState::_primerTick(std::uint64_t generation) {
    std::shared_ptr<bool> alive = _alive;
    ++_primerTries;
    co_await refreshNextBreakAt();
    if (!*alive || generation != _primerGeneration)
        co_return;
    if (_nextBreakAtMillis || _primerTries >= primerAttempts)
        _nextBreakPrimer.reset();
}

// ---- lifecycle ----

void SettingsScreenState::_initState() {
    // Runs once, and only with services; the alive flag is set for all later tasks.
    if (_initialized || !_services)
        return;
    _initialized = true;
    *_alive = true;

    // Without a QGuiApplication, or with following turned off, no connection is made and the
    // foreground flag keeps its default.
    if (_services->followsApplicationState()) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // A page made behind a hidden window (ahead of a break, or after one until the
            // window is let go) is in the background from the start: it counts down only
            // once the application is.
            _isInForeground =
                lifecycleStateOf(QGuiApplication::applicationState()) == AppLifecycleState::resumed;
            _lifecycleConnection = connect(app, &QGuiApplication::applicationStateChanged, this,
                                           [this](Qt::ApplicationState state) {
                                               didChangeAppLifecycleState(lifecycleStateOf(state));
                                           });
        }
    }
    AnalyticsService::initialize();

    // Messages expire through the services' scheduler.
    _messageBar->setScheduler(&_services->scheduler());

    // The Desktop card follows the coordinator's behaviour settings.
    DesktopAppCoordinator* coordinator = &_services->coordinator();
    const std::optional<std::string> session = _services->environment().sessionLabel();
    _desktopCard->setDesktopEnvironmentLabel(
        session ? std::optional<QString>(QString::fromStdString(*session)) : std::nullopt);
    // The tray title setting is always reported as unsupported here.
    _desktopCard->setTrayTitleSupported(false);
    DesktopSettingsCard::Callbacks callbacks;
    // Each callback wraps one coordinator setter, given as a member pointer, into an action run
    // through updateDesktopBehavior, so its failure becomes a message.
    auto behaviorSetter = [this,
                           coordinator](QCoro::Task<> (DesktopAppCoordinator::*setter)(bool)) {
        return [this, coordinator, setter](bool value) {
            if (!*_alive)
                return;
            std::function<QCoro::Task<>()> action = [coordinator, setter, value] {
                return (coordinator->*setter)(value);
            };
            spawn(updateDesktopBehavior(std::move(action)));
        };
    };
    callbacks.onLaunchAtLoginChanged = behaviorSetter(&DesktopAppCoordinator::setLaunchAtLogin);
    callbacks.onOpenWindowAtLaunchChanged =
        behaviorSetter(&DesktopAppCoordinator::setOpenWindowAtLaunch);
    callbacks.onShowTrayCountdownChanged =
        behaviorSetter(&DesktopAppCoordinator::setShowTrayCountdown);
    callbacks.onShowAcrossWorkspacesChanged =
        behaviorSetter(&DesktopAppCoordinator::setShowAcrossWorkspaces);
    callbacks.onCheckForUpdates = [this] {
        if (*_alive)
            spawn(checkForUpdates());
    };
    _desktopCard->setCallbacks(std::move(callbacks));
    // The card shows the current settings at once and then follows each change until dispose
    // cancels the subscription.
    _desktopCard->setSettings(coordinator->behaviorSettings.value());
    _behaviorSubscription =
        coordinator->behaviorSettings.listen([this](const DesktopBehaviorSettings& settings) {
            if (*_alive)
                _desktopCard->setSettings(settings);
        });
    // What the desktop cannot do, while it cannot.
    Observable<std::optional<std::string>>& idle = _services->system().activityUnavailable();
    const auto showIdleProblem = [this](const std::optional<std::string>& reason) {
        _desktopCard->setIdleDetectionProblem(
            reason ? std::optional<QString>(QString::fromStdString(*reason)) : std::nullopt);
    };
    showIdleProblem(idle.value());
    _idleSubscription = idle.listen([this, showIdleProblem](const auto& reason) {
        if (*_alive)
            showIdleProblem(reason);
    });
    Observable<std::optional<std::string>>& saving = _services->preferences().saveProblem();
    const auto showSaveProblem = [this](const std::optional<std::string>& reason) {
        _desktopCard->setSaveProblem(
            reason ? std::optional<QString>(QString::fromStdString(*reason)) : std::nullopt);
    };
    showSaveProblem(saving.value());
    _saveProblemSubscription = saving.listen([this, showSaveProblem](const auto& reason) {
        if (*_alive)
            showSaveProblem(reason);
    });

    // The timer counts as off until the load learns otherwise.
    _isTimerActive = false;
    spawn(loadSettings());
    // With the timer not yet known to run this only clears the countdown; the load starts
    // the ticker when it finishes.
    _startNextBreakTicker();
}

// Input after dispose is ignored.
void SettingsScreenState::didChangeAppLifecycleState(AppLifecycleState state) {
    if (!*_alive)
        return;
    // Coming back starts the ticker and primes the deadline, which may have moved while in the
    // background.
    if (state == AppLifecycleState::resumed) {
        _isInForeground = true;
        _startNextBreakTicker();
        _primeNextBreakAt();
    } else {
        // The primer, if running, is left to finish.
        _isInForeground = false;
        _nextBreakTicker.reset();
    }
}

// The flag goes false first, so pending tasks stop at their next check.
void SettingsScreenState::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    *_alive = false;
    _nextBreakTicker.reset();
    _nextBreakPrimer.reset();
    _pauseEndWatch.reset();
    // The lifecycle connection may be empty; disconnecting it then does nothing.
    QObject::disconnect(_lifecycleConnection);
    _behaviorSubscription.cancel();
    _idleSubscription.cancel();
    _saveProblemSubscription.cancel();
    // A pause sheet still open is dismissed; the switch's wait then ends without effect.
    _pauseSheet->dismiss();
}

// ---- helpers ----

BreakRuntime& SettingsScreenState::_desktopRuntime() const {
    // The override, when given, wins; otherwise the services' accessor is asked on each call.
    return _runtimeOverride ? *_runtimeOverride : _services->runtime();
}

// Both message helpers drop messages after dispose.
void SettingsScreenState::_showSuccessMessage(const QString& text) {
    if (*_alive)
        _messageBar->showSuccess(text);
}

void SettingsScreenState::_showErrorMessage(const QString& text) {
    if (*_alive)
        _messageBar->showError(text);
}

// Every field and card is a child of this object and goes with it. Choices and switches both feed
// _editLater, switches as 1 or 0.
void SettingsScreenState::_buildFields() {
    auto choice = [this](const char* key, const char* label, std::vector<std::int64_t> choices,
                         const char* unit, SettingsControl control) {
        auto* field = new SettingsChoiceField(QString::fromUtf8(key), QString::fromUtf8(label),
                                              std::move(choices), QString::fromUtf8(unit), this);
        field->onSelected([this, control](std::int64_t value) { _editLater(control, value); });
        return field;
    };
    auto toggle = [this](const char* key, const char* title, const char* subtitle,
                         SettingsControl control) {
        auto* field = new SettingsSwitchField(QString::fromUtf8(key), QString::fromUtf8(title),
                                              QString::fromUtf8(subtitle), this);
        field->onToggled([this, control](bool value) { _editLater(control, value ? 1 : 0); });
        return field;
    };

    _intervalField =
        choice("settings-break-interval", "Break Interval",
               choiceList(SettingsForm::intervalChoices), " minutes", SettingsControl::interval);
    _breakDurationField = choice("settings-break-duration", "Break Duration",
                                 choiceList(SettingsForm::breakDurationChoices), " seconds",
                                 SettingsControl::breakDuration);
    _postponeDurationField = choice("settings-postpone-duration", "Postpone Duration",
                                    choiceList(SettingsForm::postponeChoices), " minutes",
                                    SettingsControl::postponeDuration);
    _maxConsecutiveSkipsField = choice(
        "settings-max-consecutive-skips", "Maximum Consecutive Skips",
        choiceList(SettingsForm::maxSkipChoices), " times", SettingsControl::maxConsecutiveSkips);
    _warningSwitch = toggle("settings-warning-notifications", "Warning Notifications",
                            "Show a reminder 10 seconds before the overlay",
                            SettingsControl::warningNotifications);
    _startSoundSwitch = toggle("settings-play-sound-break-start", "Play sound on break start",
                               "Play a notification sound when the break begins",
                               SettingsControl::playSoundOnBreakStart);
    _endSoundSwitch = toggle("settings-play-sound-break-end", "Play sound on break end",
                             "Play a notification sound when the break ends",
                             SettingsControl::playSoundOnBreakEnd);
    _strictModeSwitch =
        toggle("settings-strict-mode", "Strict Mode",
               "Hide skip and postpone controls during breaks", SettingsControl::strictMode);
    _naturalBreaksSwitch = toggle("settings-natural-breaks", "Natural Breaks",
                                  "Pause after 1 minute away and restart the cycle after 2 minutes",
                                  SettingsControl::naturalBreaks);

    _desktopCard = new DesktopSettingsCard(this);
    _statsCard = new StatsOverviewCard(this);
    _pauseSheet = new PauseDurationSheet(this);
    _messageBar = new SettingsMessageBar(this);
    // _rebuild needs every field built, so it runs last.
    _rebuild();
}

// Copies the whole form into the fields and cards and emits one changed signal for all of them.
void SettingsScreenState::_rebuild() {
    const SettingsForm& form = *_form;
    _intervalField->setValue(form.intervalMinutes);
    _breakDurationField->setValue(form.breakDurationSeconds);
    _postponeDurationField->setValue(form.postponeMinutes);
    _maxConsecutiveSkipsField->setValue(form.maxConsecutiveSkips);
    // Strict mode takes the postpone and skip limits out of the form; they keep their values.
    _postponeDurationField->setVisible(!form.strictMode);
    _maxConsecutiveSkipsField->setVisible(!form.strictMode);
    _warningSwitch->setChecked(form.showWarningNotification);
    _startSoundSwitch->setChecked(form.playSoundOnBreakStart);
    _endSoundSwitch->setChecked(form.playSoundOnBreakEnd);
    _strictModeSwitch->setChecked(form.strictMode);
    _naturalBreaksSwitch->setChecked(form.naturalBreaksEnabled);
    // The counts come from the form, which loads and save refresh.
    _statsCard->setCounts(form.breaksDone, form.breaksSkipped, form.breaksPostponed);
    emit changed();
}

} // namespace lumivo
