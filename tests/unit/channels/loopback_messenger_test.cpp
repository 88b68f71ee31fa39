/*
 * Tests a pair of in-process messenger endpoints, host and module, where a send on one reaches the
 * handler registered for that channel on the other and the handler's reply comes back to the
 * sender's reply callback. Without a poster, delivery and answers happen inside the call; with a
 * TaskQueue poster, each delivery and each answer becomes a queued task. The tests cover unhandled
 * channels, removal, late registration, deferred and repeated answers, and work left after the
 * pair is destroyed.
 */
#include "byte_literals.h"
#include "channels/diagnostics.h"
#include "channels/loopback_messenger.h"
#include "task_queue.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivo::channels {
namespace {

using testing::bytes;
using testing::TaskQueue;

constexpr std::string_view kChannel = "test/loopback";

// Records the answers that arrive for sent messages.
struct Answers {
    std::vector<Bytes> received;
    // The handler captures this, so an Answers must outlive every send that uses it; each reply is
    // copied into received in arrival order.
    BinaryReplyHandler handler() {
        return [this](std::span<const std::uint8_t> reply) {
            received.emplace_back(reply.begin(), reply.end());
        };
    }
};

// Records each message in *seen and answers at once with prefix followed by the message, so prefix
// 0xa and message {1} give {0xa, 1}.
BinaryMessageHandler echoWithPrefix(std::uint8_t prefix, std::vector<Bytes>* seen) {
    return [prefix, seen](std::span<const std::uint8_t> message, const BinaryReply& reply) {
        seen->emplace_back(message.begin(), message.end());
        Bytes answer{prefix};
        answer.insert(answer.end(), message.begin(), message.end());
        reply(answer);
    };
}

TEST(LoopbackMessenger, EachEndpointReachesOnlyThePeer) {
    LoopbackMessengerPair pair;
    std::vector<Bytes> hostSeen;
    std::vector<Bytes> moduleSeen;
    pair.host().setMessageHandler(kChannel, echoWithPrefix(0xa, &hostSeen));
    pair.module().setMessageHandler(kChannel, echoWithPrefix(0xb, &moduleSeen));

    Answers answers;
    pair.module().send(kChannel, bytes({{1}}), answers.handler());
    pair.host().send(kChannel, bytes({{2}}), answers.handler());

    EXPECT_EQ(hostSeen, std::vector<Bytes>{bytes({{1}})});
    EXPECT_EQ(moduleSeen, std::vector<Bytes>{bytes({{2}})});
    // Both answers are already in place because the pair has no poster, in send order: the host's
    // prefix 0xa on the module's message, then 0xb.
    EXPECT_EQ(answers.received, (std::vector<Bytes>{bytes({{0xa, 1}}), bytes({{0xb, 2}})}));
}

TEST(LoopbackMessenger, WithoutPeerHandlerTheAnswerIsEmpty) {
    LoopbackMessengerPair pair;
    std::vector<Bytes> ownSeen;
    // A handler on the sending side itself does not answer its own messages.
    pair.host().setMessageHandler(kChannel, echoWithPrefix(0xa, &ownSeen));
    // Nor does one on another channel of the peer.
    std::vector<Bytes> otherSeen;
    pair.module().setMessageHandler("test/other", echoWithPrefix(0xb, &otherSeen));

    Answers answers;
    pair.host().send(kChannel, bytes({{1}}), answers.handler());

    EXPECT_TRUE(ownSeen.empty());
    EXPECT_TRUE(otherSeen.empty());
    // Even with nobody to answer, the sender gets exactly one reply, and it is empty.
    EXPECT_EQ(answers.received, std::vector<Bytes>{Bytes{}});
}

TEST(LoopbackMessenger, RemovedHandlerNoLongerAnswers) {
    LoopbackMessengerPair pair;
    std::vector<Bytes> seen;
    pair.module().setMessageHandler(kChannel, echoWithPrefix(0xb, &seen));
    // Setting nullptr removes the handler for the channel.
    pair.module().setMessageHandler(kChannel, nullptr);

    Answers answers;
    pair.host().send(kChannel, bytes({{1}}), answers.handler());

    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(answers.received, std::vector<Bytes>{Bytes{}});
}

TEST(LoopbackMessenger, PostedDeliveryWaitsForTheLoopAndKeepsOrder) {
    TaskQueue loop;
    LoopbackMessengerPair pair(loop.poster());
    std::vector<Bytes> seen;
    pair.module().setMessageHandler(kChannel, echoWithPrefix(0xb, &seen));

    Answers answers;
    pair.host().send(kChannel, bytes({{1}}), answers.handler());
    pair.host().send(kChannel, bytes({{2}}), answers.handler());
    // With a poster, send only queues work; nothing runs until the loop does.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(answers.received.empty());

    // Two deliveries, then two answers, each its own task.
    EXPECT_EQ(loop.runAll(), 4u);
    EXPECT_EQ(seen, (std::vector<Bytes>{bytes({{1}}), bytes({{2}})}));
    EXPECT_EQ(answers.received, (std::vector<Bytes>{bytes({{0xb, 1}}), bytes({{0xb, 2}})}));
}

TEST(LoopbackMessenger, HandlerIsLookedUpAtDelivery) {
    TaskQueue loop;
    LoopbackMessengerPair pair(loop.poster());
    Answers answers;
    pair.host().send(kChannel, bytes({{1}}), answers.handler());

    std::vector<Bytes> seen;
    // Registered after the send but before the loop runs, this handler still receives the message.
    pair.module().setMessageHandler(kChannel, echoWithPrefix(0xb, &seen));
    loop.runAll();

    EXPECT_EQ(seen, std::vector<Bytes>{bytes({{1}})});
    EXPECT_EQ(answers.received, std::vector<Bytes>{bytes({{0xb, 1}})});
}

TEST(LoopbackMessenger, DeferredAnswerArrivesWhenGiven) {
    LoopbackMessengerPair pair;
    BinaryReply kept;
    pair.module().setMessageHandler(
        kChannel,
        [&kept](std::span<const std::uint8_t>, BinaryReply reply) { kept = std::move(reply); });

    Answers answers;
    pair.host().send(kChannel, bytes({{1}}), answers.handler());
    EXPECT_TRUE(answers.received.empty());

    // Without a poster, calling the kept reply delivers the answer right away.
    kept(bytes({{0, 0}}));
    EXPECT_EQ(answers.received, std::vector<Bytes>{bytes({{0, 0}})});
}

TEST(LoopbackMessenger, OnlyTheFirstAnswerCounts) {
    std::vector<std::string> lines;
    const ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
    LoopbackMessengerPair pair;
    pair.module().setMessageHandler(kChannel,
                                    [](std::span<const std::uint8_t>, const BinaryReply& reply) {
                                        reply(bytes({{0, 1}}));
                                        reply(bytes({{0, 2}}));
                                    });

    Answers answers;
    pair.host().send(kChannel, bytes({{1}}), answers.handler());

    // The second reply is dropped and reported once through the diagnostic sink, with the channel
    // name in the line.
    EXPECT_EQ(answers.received, std::vector<Bytes>{bytes({{0, 1}})});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(kChannel), std::string::npos) << lines[0];
}

TEST(LoopbackMessenger, HandlerMayRemoveItselfWhileRunning) {
    LoopbackMessengerPair pair;
    int calls = 0;
    pair.module().setMessageHandler(
        kChannel, [&](std::span<const std::uint8_t> message, const BinaryReply& reply) {
            ++calls;
            // Removing the handler inside its own call lets this call finish and reply; the second
            // send finds no handler and gets an empty answer.
            pair.module().setMessageHandler(kChannel, nullptr);
            reply(Bytes(message.begin(), message.end()));
        });

    Answers answers;
    pair.host().send(kChannel, bytes({{7}}), answers.handler());
    pair.host().send(kChannel, bytes({{8}}), answers.handler());

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answers.received, (std::vector<Bytes>{bytes({{7}}), Bytes{}}));
}

TEST(LoopbackMessenger, WorkLeftAfterThePairIsGoneDoesNothing) {
    TaskQueue loop;
    Answers answers;
    BinaryReply kept;
    int delivered = 0;
    {
        LoopbackMessengerPair pair(loop.poster());
        pair.module().setMessageHandler(kChannel,
                                        [&](std::span<const std::uint8_t>, BinaryReply reply) {
                                            ++delivered;
                                            kept = std::move(reply);
                                        });
        pair.host().send(kChannel, bytes({{1}}), answers.handler());
        loop.runAll();
        pair.host().send(kChannel, bytes({{2}}), answers.handler());
        // The second delivery is still queued when the pair is destroyed.
        ASSERT_EQ(loop.pending(), 1u);
    }
    // The pending delivery finds no pair; a late answer finds no sender.
    loop.runAll();
    kept(bytes({{0, 0}}));
    // Runs anything the late answer may have queued.
    loop.runAll();

    // Only the first message reached the handler, and no answer reached Answers, since the first
    // reply was given only after the pair was gone.
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(answers.received.empty());
}

} // namespace
} // namespace lumivo::channels
