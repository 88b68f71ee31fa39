/*
 * Serves the activity channel for the host. The module's calls on it are answered from the
 * ActivitySource or handed to the notification-withdrawal callback. Activity and appearance
 * changes are pushed to the module as argument-less calls. The window channel is held alongside
 * and only gets show-settings requests passed on.
 */
#include "linux/runner/host_channels.h"

#include "channels/names.h"

namespace lumivo::host {

namespace names = channels::names;
using channels::Value;
using channels::ValueMap;

HostChannels::HostChannels(channels::BinaryMessenger& messenger, ActivitySource& activity,
                           NotificationWithdrawal withdraw)
    : _activityChannel(messenger, std::string(names::activity::kChannel)),
      _window(messenger), _activity(activity),
      _withdraw(std::move(withdraw)) {
    _activityChannel.setMethodCallHandler(
        [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
            onActivityCall(call, reply);
        });
}

// The handler captures this, so clearing it before members go keeps a late call from reaching a
// half-destroyed object.
HostChannels::~HostChannels() {
    _activityChannel.setMethodCallHandler({});
}

void HostChannels::onActivityCall(const channels::MethodCall& call,
                                  const channels::MethodReply& reply) {
    if (call.method == names::activity::kGetActivityState) {
        // The session's lock and sleep state come from other services than the idle time:
        // a desktop that does not tell the idle time still says when it locks.
        const ActivitySource::Idle idle = _activity.idleSeconds();
        ValueMap state;
        state.emplace(Value(names::activity::kSessionActive), Value(_activity.sessionActive()));
        // Exactly one of idle seconds or an unavailability message is set; an empty error from the
        // source is replaced by the shared default text.
        if (idle.seconds)
            state.emplace(Value(names::activity::kIdleSeconds), Value(*idle.seconds));
        else
            state.emplace(Value(names::activity::kIdleUnavailable),
                          Value(idle.error.empty()
                                    ? std::string(names::activity::kMonitorUnavailableMessage)
                                    : idle.error));
        reply.success(Value(std::move(state)));
        return;
    }
    if (call.method == names::activity::kDismissBreakWarning) {
        // The reply is captured by copy, so it stays usable however late the withdrawal calls
        // done, and answers with either success or the dismissal-failed code and the system's
        // text.
        _withdraw([reply](std::optional<std::string> error) {
            if (error)
                reply.error(std::string(names::activity::kNotificationDismissalFailedCode), *error);
            else
                reply.success();
        });
        return;
    }
    reply.notImplemented();
}

void HostChannels::requestShowSettings() {
    _window.requestShowSettings();
}

void HostChannels::activityChanged() const {
    _activityChannel.invokeMethod(std::string(names::activity::kActivityChanged));
}

void HostChannels::appearanceChanged() const {
    _activityChannel.invokeMethod(std::string(names::activity::kAppearanceChanged));
}

} // namespace lumivo::host
