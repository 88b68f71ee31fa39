#pragma once

// Raw message passing between the host program and the application module:
// named channels carrying opaque bytes, each message answered at most once.

#include "channels/value.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace lumivo::channels {

// Receives the answer to a sent message. Zero bytes mean the other side has no
// handler for the channel or did not implement the method.
using BinaryReplyHandler = std::function<void(std::span<const std::uint8_t> reply)>;

// Handed to a message handler to answer one message, at once or later. Only
// the first call counts.
using BinaryReply = std::function<void(Bytes reply)>;

// Handles the messages that arrive on one channel.
using BinaryMessageHandler =
    std::function<void(std::span<const std::uint8_t> message, BinaryReply reply)>;

class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    // Sends a message on a channel. The reply handler, if any, is called once
    // with the answer.
    virtual void send(std::string_view channel, Bytes message, BinaryReplyHandler onReply = {}) = 0;

    // Sets the handler for a channel, replacing any earlier one. An empty
    // handler removes it; messages then get the empty answer.
    virtual void setMessageHandler(std::string_view channel, BinaryMessageHandler handler) = 0;
};

} // namespace lumivo::channels
