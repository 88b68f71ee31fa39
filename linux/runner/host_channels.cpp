#include "linux/runner/host_channels.h"

#include "channels/names.h"

namespace lumivo::host {

namespace names = channels::names;
using channels::Value;
using channels::ValueMap;

HostChannels::HostChannels(channels::BinaryMessenger& messenger, ActivitySource& activity,
                           NotificationWithdrawal withdraw)
    : activityChannel_(messenger, std::string(names::activity::kChannel)),
      windowChannel_(messenger, std::string(names::window::kChannel)), activity_(activity),
      withdraw_(std::move(withdraw)) {
    activityChannel_.setMethodCallHandler(
        [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
            onActivityCall(call, reply);
        });
    windowChannel_.setMethodCallHandler(
        [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
            onWindowCall(call, reply);
        });
}

HostChannels::~HostChannels() {
    activityChannel_.setMethodCallHandler({});
    windowChannel_.setMethodCallHandler({});
}

void HostChannels::onActivityCall(const channels::MethodCall& call,
                                  const channels::MethodReply& reply) {
    if (call.method == names::activity::kGetActivityState) {
        const ActivitySource::Idle idle = activity_.idleSeconds();
        if (!idle.seconds) {
            reply.error(std::string(names::activity::kMonitorUnavailableCode),
                        idle.error.empty()
                            ? std::string(names::activity::kMonitorUnavailableMessage)
                            : idle.error);
            return;
        }
        ValueMap state;
        state.emplace(Value(names::activity::kSessionActive), Value(activity_.sessionActive()));
        state.emplace(Value(names::activity::kIdleSeconds), Value(*idle.seconds));
        reply.success(Value(std::move(state)));
        return;
    }
    if (call.method == names::activity::kDismissBreakWarning) {
        withdraw_([reply](std::optional<std::string> error) {
            if (error)
                reply.error(std::string(names::activity::kNotificationDismissalFailedCode), *error);
            else
                reply.success();
        });
        return;
    }
    reply.notImplemented();
}

void HostChannels::onWindowCall(const channels::MethodCall& call,
                                const channels::MethodReply& reply) {
    if (call.method != names::window::kSettingsReady) {
        reply.notImplemented();
        return;
    }
    moduleReady_ = true;
    reply.success();
    if (showSettingsPending_) {
        showSettingsPending_ = false;
        sendShowSettings();
    }
}

void HostChannels::requestShowSettings() {
    if (moduleReady_)
        sendShowSettings();
    else
        showSettingsPending_ = true;
}

void HostChannels::sendShowSettings() const {
    windowChannel_.invokeMethod(std::string(names::window::kShowSettings));
}

void HostChannels::activityChanged() const {
    activityChannel_.invokeMethod(std::string(names::activity::kActivityChanged));
}

void HostChannels::appearanceChanged() const {
    activityChannel_.invokeMethod(std::string(names::activity::kAppearanceChanged));
}

} // namespace lumivo::host
