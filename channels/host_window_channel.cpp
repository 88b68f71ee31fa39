/*
 * Keeps the host side of the window handshake. requestShowSettings sends showSettings at once
 * after the module's settingsReady call; before that it records a single pending request, which
 * onCall sends after answering settingsReady.
 */
#include "channels/host_window_channel.h"

#include "channels/names.h"

#include <string>

namespace lumivo::channels {

HostWindowChannel::HostWindowChannel(BinaryMessenger& messenger)
    : _channel(messenger, std::string(names::window::kChannel)) {
    _channel.setMethodCallHandler(
        [this](const MethodCall& call, const MethodReply& reply) { onCall(call, reply); });
}

HostWindowChannel::~HostWindowChannel() {
    // The installed handler captures this, so it is removed here; otherwise a later call would
    // reach a destroyed object.
    _channel.setMethodCallHandler({});
}

void HostWindowChannel::onCall(const MethodCall& call, const MethodReply& reply) {
    if (call.method != names::window::kSettingsReady) {
        reply.notImplemented();
        return;
    }
    _moduleReady = true;
    reply.success();
    if (_showSettingsPending) {
        _showSettingsPending = false;
        sendShowSettings();
    }
}

void HostWindowChannel::requestShowSettings() {
    if (_moduleReady)
        sendShowSettings();
    else
        _showSettingsPending = true;
}

void HostWindowChannel::sendShowSettings() const {
    _channel.invokeMethod(std::string(names::window::kShowSettings));
}

} // namespace lumivo::channels
