#pragma once

// Two connected in-process messenger endpoints, one for the host program and
// one for the application module: what one sends, the other's handler
// receives, and the answer comes back to the sender.

#include "channels/binary_messenger.h"

#include <functional>
#include <memory>

namespace lumivo::channels {

// Runs a task later on the thread that owns the messengers, in the order
// posted. Used to deliver messages and answers asynchronously.
using PostFunction = std::function<void(std::function<void()> task)>;

// Not thread-safe: use both endpoints from one thread; a post function may
// hand tasks back to that thread. Without a post function every message and
// every answer is delivered synchronously, inside send() or the reply call.
// Handlers are looked up when a message is delivered. Tasks still pending
// when the pair is destroyed do nothing, and answers given after that are
// dropped.
class LoopbackMessengerPair {
public:
    explicit LoopbackMessengerPair(PostFunction post = {});
    ~LoopbackMessengerPair();
    LoopbackMessengerPair(const LoopbackMessengerPair&) = delete;
    LoopbackMessengerPair& operator=(const LoopbackMessengerPair&) = delete;

    BinaryMessenger& host();
    BinaryMessenger& module();

private:
    struct Shared;
    class Endpoint;

    std::shared_ptr<Shared> _shared;
    std::unique_ptr<Endpoint> _host;
    std::unique_ptr<Endpoint> _module;
};

} // namespace lumivo::channels
