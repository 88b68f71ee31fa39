/*
 * Links the program to its host over the activity channel. initialize() installs the handler for
 * the host's calls, reads the activity state once and then re-reads it every pollInterval. Each
 * read goes through refreshActivityState(), which waits at most answerLimit, parses the reply,
 * publishes a changed state and keeps any idle-unavailable reason; _refreshAndTrack() turns the
 * outcome of each poll into the activityUnavailable value, logging only when the reason changes.
 * Break warnings go through a DesktopWarningNotifications built on first use, and update checks go
 * to an updater set from outside.
 */
#include "data/services/windows_desktop_system_service.h"

#include "channels/names.h"
#include "core/async/bounded_wait.h"
#include "core/async/channel_call.h"
#include "core/diagnostics/diagnostics.h"
#include "core/theme/windows_appearance.h"
#include "data/services/windows_updater.h"

#include <cmath>

namespace lumivo {

namespace names = channels::names;
using channels::Value;

namespace {

// Asks the host for the activity state and keeps the answer in `answer`, unless the asker
// has given up on it by then (`givenUp`): that answer is dropped with one line. Touches
// nothing of the service once the call is out, which may be gone when a late answer comes.
QCoro::Task<> askActivityState(const channels::MethodChannel& channel,
                               std::shared_ptr<std::optional<channels::MethodResult>> answer,
                               std::shared_ptr<bool> givenUp) {
    channels::MethodResult result =
        co_await callMethod(channel, std::string(names::activity::kGetActivityState));
    // givenUp is set by refreshActivityState once its wait has run out; both shared pointers keep
    // these values alive for as long as this task runs.
    if (*givenUp) {
        logDiagnostic("The host's activity state came after the " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                         WindowsDesktopSystemService::answerLimit)
                                         .count()) +
                      "-second limit and is dropped.");
        co_return;
    }
    *answer = std::move(result);
}

} // namespace

WindowsDesktopSystemService::WindowsDesktopSystemService(channels::BinaryMessenger& messenger,
                                                         Scheduler& scheduler,
                                                         NotificationComponent& notifications,
                                                         WindowsAppearance& appearance)
    : NoopDesktopSystemService(scheduler),
      _channel(messenger, std::string(names::activity::kChannel)), _scheduler(scheduler),
      _notificationComponent(notifications), _appearance(appearance) {}

WindowsDesktopSystemService::~WindowsDesktopSystemService() {
    // The handler's lambda captures this, so it is removed before the service goes away.
    _channel.setMethodCallHandler({});
}

QCoro::Task<> WindowsDesktopSystemService::initialize() {
    // The flag is set before the first await, so a call made while the first read is still pending
    // also returns at once, without waiting for that read.
    if (_initialized)
        co_return;
    _initialized = true;
    _channel.setMethodCallHandler(
        [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
            handleHostCall(call, reply);
        });
    // The first read ends before the poll starts; its failure is recorded rather than thrown, so
    // initialize() completes even when the host cannot report idle time.
    co_await _refreshAndTrack();
    // Each tick starts a detached refresh and does not wait for the previous one.
    _poll = _scheduler.periodic(pollInterval, [this] { spawn(_refreshAndTrack()); });
}

QCoro::Task<> WindowsDesktopSystemService::_refreshAndTrack() {
    std::exception_ptr failure;
    try {
        co_await refreshActivityState();
    } catch (...) {
        failure = std::current_exception();
    }
    // Three outcomes: a read that threw, a read that worked but carried an idleUnavailable reason,
    // and a full read, which clears any earlier reason.
    if (failure)
        _trackFailure(failure);
    else if (_idleUnavailable)
        _trackUnavailable(*_idleUnavailable);
    else
        _trackSuccess();
}

void WindowsDesktopSystemService::_trackFailure(const std::exception_ptr& error) {
    // The host's own words where it gave them ("... did not provide the user's idle time.").
    std::string reason;
    try {
        std::rethrow_exception(error);
    } catch (const ChannelCallError& e) {
        reason = e.errorMessage().value_or(e.what());
    } catch (...) {
        reason = describeException(error);
    }
    _trackUnavailable(reason);
}

void WindowsDesktopSystemService::_trackUnavailable(const std::string& reason) {
    // The same reason as before does nothing, so a host that times out on every poll is logged and
    // published once.
    if (_activityUnavailable.value() == reason)
        return;
    logDiagnostic("Idle detection is unavailable: " + reason +
                  " Breaks keep their schedule without idle holds.");
    _activityUnavailable.set(reason);
}

void WindowsDesktopSystemService::_trackSuccess() {
    // Only the change from unavailable to available is logged and published.
    if (!_activityUnavailable.value())
        return;
    logDiagnostic("Idle detection is available again.");
    _activityUnavailable.set(std::nullopt);
}

void WindowsDesktopSystemService::handleHostCall(const channels::MethodCall& call,
                                                 const channels::MethodReply& reply) {
    if (call.method == names::activity::kActivityChanged) {
        // The host gets its reply only after the refresh finishes, as success or as the refresh's
        // error.
        spawn(answerActivityChanged(reply));
        return;
    }
    // The accent colour and light/dark mode may have changed: the screens' colour
    // builder listens to the appearance revision. Anything else is answered and ignored.
    if (call.method == names::activity::kAppearanceChanged)
        _appearance.refresh();
    reply.success();
}

QCoro::Task<> WindowsDesktopSystemService::answerActivityChanged(channels::MethodReply reply) {
    try {
        co_await refreshActivityState();
    } catch (const std::exception& e) {
        // The error reply carries the failure's text, for example the no-answer message after a
        // timeout.
        reply.error("activity_refresh_failed", std::string(e.what()));
        co_return;
    }
    reply.success();
}

DesktopActivityState WindowsDesktopSystemService::parseActivityState(const Value& reply) {
    // A null reply gives the default state; any other reply must be a map.
    if (reply.isNull())
        return DesktopActivityState{};
    const auto* map = reply.getIf<channels::ValueMap>();
    if (!map)
        throw std::invalid_argument("The activity state is not a map.");
    DesktopActivityState state;
    // A missing key leaves its default, while a key present with the wrong type throws.
    if (auto it = map->find(Value(names::activity::kSessionActive)); it != map->end()) {
        const auto* active = it->second.getIf<bool>();
        if (!active)
            throw std::invalid_argument("\"sessionActive\" is not a boolean.");
        state.sessionActive = *active;
    }
    if (auto it = map->find(Value(names::activity::kIdleSeconds)); it != map->end()) {
        const Value& idle = it->second;
        // Integers are whole seconds; doubles are rounded to the nearest second, so 12.6 gives 13
        // s. The 9.2e18 bound keeps llround within the range of long long, and NaN or infinity is
        // rejected.
        if (idle.isInteger()) {
            state.idleTime = std::chrono::seconds(*idle.asInteger());
        } else if (const auto* real = idle.getIf<double>();
                   real && std::isfinite(*real) && std::fabs(*real) < 9.2e18) {
            state.idleTime = std::chrono::seconds(std::llround(*real));
        } else {
            throw std::invalid_argument("\"idleSeconds\" is not a number of seconds.");
        }
    }
    return state;
}

std::optional<std::string>
WindowsDesktopSystemService::idleUnavailableReason(const channels::Value& reply) {
    const auto* map = reply.getIf<channels::ValueMap>();
    // A reply that is not a map, or has no such key, means the idle time is available.
    if (!map)
        return std::nullopt;
    const auto it = map->find(Value(names::activity::kIdleUnavailable));
    if (it == map->end())
        return std::nullopt;
    const auto* reason = it->second.getIf<std::string>();
    if (!reason)
        throw std::invalid_argument("\"idleUnavailable\" is not a text.");
    return *reason;
}

QCoro::Task<DesktopActivityState> WindowsDesktopSystemService::refreshActivityState() {
    // Both are shared with askActivityState, whose task can outlive this wait.
    auto answer = std::make_shared<std::optional<channels::MethodResult>>();
    auto givenUp = std::make_shared<bool>(false);
    QCoro::Task<> asking = askActivityState(_channel, answer, givenUp);
    const BoundedWaitResult waited =
        co_await waitAtMost(_scheduler, answerLimit, std::move(asking));
    // After a timeout the asking task keeps running, and givenUp makes it drop its late answer;
    // the caller gets a ChannelCallError with the no_answer code.
    if (waited.timedOut) {
        *givenUp = true;
        throw ChannelCallError(std::string(noAnswerCode), std::string(noAnswerMessage));
    }
    // A failure of the channel call itself is rethrown unchanged.
    if (waited.error)
        std::rethrow_exception(waited.error);
    // The answer is always filled here, because the wait neither timed out nor failed; an error
    // reply from the host becomes an exception.
    const Value reply = successValueOrThrow(answer->value());
    const DesktopActivityState state = parseActivityState(reply);
    // Both parses come before any assignment, so a malformed reply leaves the stored reason and
    // state unchanged.
    _idleUnavailable = idleUnavailableReason(reply);
    // Only a state that differs from the last one is published, so a steady poll sends nothing.
    if (!(state == _lastState)) {
        _lastState = state;
        _states.publish(state);
    }
    co_return state;
}

void WindowsDesktopSystemService::prepareBreakWarning() {
    // prepareBreakWarning and showBreakWarning share this one instance, so an initialisation
    // started in advance is reused by the first warning.
    if (!_warnings)
        _warnings =
            DesktopWarningNotifications::windows(_notificationComponent, _channel, _scheduler);
    _warnings->prepare();
}

QCoro::Task<> WindowsDesktopSystemService::showBreakWarning(int seconds) {
    if (!_warnings)
        _warnings =
            DesktopWarningNotifications::windows(_notificationComponent, _channel, _scheduler);
    co_await _warnings->show(seconds);
}

QCoro::Task<> WindowsDesktopSystemService::beginBreak() {
    // Without a warning object no warning was ever shown, so there is nothing to withdraw.
    if (_warnings)
        co_await _warnings->dismiss();
}

QCoro::Task<> WindowsDesktopSystemService::checkForUpdates() {
    if (!_updater)
        throw StateError(WindowsUpdater::notConfiguredMessage);
    co_await _updater->checkForUpdates();
}

} // namespace lumivo
