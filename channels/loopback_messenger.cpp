/*
 * Connects two in-process BinaryMessenger endpoints through one Shared block, which holds the post
 * function and a handler map per endpoint. send() queues a task that looks up the peer's handler
 * for the channel and calls it. The handler's answer is queued again through answer() and goes
 * back to the sender's callback. Endpoints and queued tasks hold only weak pointers to Shared, so
 * work that runs after the pair is destroyed returns without doing anything.
 */
#include "channels/loopback_messenger.h"

#include "channels/diagnostics.h"

#include <map>
#include <string>
#include <utility>

namespace lumivo::channels {

struct LoopbackMessengerPair::Shared {
    using Handlers = std::map<std::string, BinaryMessageHandler, std::less<>>;

    PostFunction post;
    Handlers handlers[2]; // indexed by endpoint: 0 host, 1 module

    // Without a post function the task runs inline, so delivery happens inside send() or inside
    // the reply call.
    void dispatch(std::function<void()> task) const {
        if (post) {
            post(std::move(task));
        } else {
            task();
        }
    }
};

class LoopbackMessengerPair::Endpoint : public BinaryMessenger {
public:
    Endpoint(std::weak_ptr<Shared> shared, int self) : _shared(std::move(shared)), _self(self) {}

    void send(std::string_view channel, Bytes message, BinaryReplyHandler onReply) override {
        const auto shared = _shared.lock();
        if (!shared) {
            return;
        }
        // peer is the other endpoint's index: host 0 sends to 1, and module 1 sends to 0. The
        // channel is copied into a std::string because the view may not outlive the queued task.
        shared->dispatch([weak = _shared, peer = 1 - _self, channel = std::string(channel),
                          message = std::move(message), onReply = std::move(onReply)]() {
            deliver(weak, peer, channel, message, onReply);
        });
    }

    void setMessageHandler(std::string_view channel, BinaryMessageHandler handler) override {
        const auto shared = _shared.lock();
        if (!shared) {
            return;
        }
        auto& handlers = shared->handlers[_self];
        if (handler) {
            handlers.insert_or_assign(std::string(channel), std::move(handler));
        } else if (const auto it = handlers.find(channel); it != handlers.end()) {
            handlers.erase(it);
        }
    }

private:
    static void deliver(const std::weak_ptr<Shared>& weak, int peer, const std::string& channel,
                        const Bytes& message, const BinaryReplyHandler& onReply) {
        const auto shared = weak.lock();
        if (!shared) {
            return;
        }
        const auto& handlers = shared->handlers[peer];
        const auto it = handlers.find(channel);
        if (it == handlers.end()) {
            // A channel with no handler on the peer's side gets an empty answer.
            answer(weak, onReply, {});
            return;
        }
        // A copy: the handler may replace or remove itself while it runs.
        const BinaryMessageHandler handler = it->second;
        // Every copy of the reply callback shares this flag, so only the first answer goes back
        // and later ones only report a diagnostic.
        auto replied = std::make_shared<bool>(false);
        handler(message, [weak, onReply, replied, channel](Bytes reply) {
            if (*replied) {
                reportDiagnostic(channel + ": a message was answered more than once");
                return;
            }
            *replied = true;
            answer(weak, onReply, std::move(reply));
        });
    }

    static void answer(const std::weak_ptr<Shared>& weak, const BinaryReplyHandler& onReply,
                       Bytes reply) {
        const auto shared = weak.lock();
        if (!shared || !onReply) {
            return;
        }
        shared->dispatch([weak, onReply, reply = std::move(reply)]() {
            // The pair may be destroyed between posting and running, so the task checks again
            // before calling back.
            if (weak.expired()) {
                return;
            }
            onReply(reply);
        });
    }

    std::weak_ptr<Shared> _shared;
    int _self;
};

LoopbackMessengerPair::LoopbackMessengerPair(PostFunction post)
    : _shared(std::make_shared<Shared>()), _host(std::make_unique<Endpoint>(_shared, 0)),
      _module(std::make_unique<Endpoint>(_shared, 1)) {
    _shared->post = std::move(post);
}

// Defined here, where Endpoint is complete, so the unique_ptr members can be destroyed.
LoopbackMessengerPair::~LoopbackMessengerPair() = default;

BinaryMessenger& LoopbackMessengerPair::host() {
    return *_host;
}
BinaryMessenger& LoopbackMessengerPair::module() {
    return *_module;
}

} // namespace lumivo::channels
