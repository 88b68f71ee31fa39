#pragma once

#include "channels/host_window_channel.h"
#include "channels/method_channel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lumivo::host {

// What the host knows of the user's presence.
class ActivitySource {
public:
    struct Idle {
        std::optional<std::int64_t> seconds; // none when the desktop did not say
        std::string error;                   // why not
    };
    virtual ~ActivitySource() = default;
    virtual Idle idleSeconds() = 0;
    virtual bool sessionActive() = 0;
};

// Withdraws the warning notification; calls done with nothing, or with the system's text.
using NotificationWithdrawal =
    std::function<void(std::function<void(std::optional<std::string> error)> done)>;

// The host's side of the activity and window channels: answers the module's calls, pushes
// session and appearance changes, and delivers show-settings requests once the module has
// said it is ready (one waiting request, however many arrived before).
class HostChannels {
public:
    HostChannels(channels::BinaryMessenger& messenger, ActivitySource& activity,
                 NotificationWithdrawal withdraw);
    ~HostChannels();

    void activityChanged() const;
    void appearanceChanged() const;
    void requestShowSettings();

    bool moduleReady() const { return _window.moduleReady(); }
    bool showSettingsPending() const { return _window.showSettingsPending(); }

private:
    void onActivityCall(const channels::MethodCall& call, const channels::MethodReply& reply);

    channels::MethodChannel _activityChannel;
    channels::HostWindowChannel _window;
    ActivitySource& _activity;
    NotificationWithdrawal _withdraw;
};

} // namespace lumivo::host
