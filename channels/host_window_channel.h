#pragma once

#include "channels/method_channel.h"

namespace lumivo::channels {

// The host's end of the window channel: answers the module's "settingsReady" and delivers
// show-settings requests once the module has said it is ready (one waiting request, however
// many arrived before). Every other call is answered as not implemented.
class HostWindowChannel {
public:
    explicit HostWindowChannel(BinaryMessenger& messenger);
    ~HostWindowChannel();
    HostWindowChannel(const HostWindowChannel&) = delete;
    HostWindowChannel& operator=(const HostWindowChannel&) = delete;

    void requestShowSettings();

    bool moduleReady() const { return _moduleReady; }
    bool showSettingsPending() const { return _showSettingsPending; }

private:
    void onCall(const MethodCall& call, const MethodReply& reply);
    void sendShowSettings() const;

    MethodChannel _channel;
    bool _moduleReady = false;
    bool _showSettingsPending = false;
};

} // namespace lumivo::channels
