// Feeds arbitrary bytes to every decoder of the channel protocol: as one
// value, as a method call, as a reply envelope, and as an incoming call and a
// reply through a method channel. Whatever decodes must re-encode to bytes
// that decode to the same thing and encode again identically.

#include "channels/codec.h"
#include "channels/diagnostics.h"
#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

namespace {

using namespace lumivo::channels;

[[noreturn]] void failure(const char* what) {
    std::fprintf(stderr, "codec_fuzzer: %s\n", what);
    std::abort();
}

template <typename T, typename Encode, typename Decode>
void checkRoundTrip(const T& decoded, Encode encode, Decode decode) {
    const Bytes first = encode(decoded);
    std::optional<T> again;
    try {
        again.emplace(decode(first));
    } catch (const DecodeError&) {
        failure("re-encoded message does not decode");
    }
    if (!(*again == decoded)) {
        failure("round trip changed the decoded message");
    }
    if (encode(*again) != first) {
        failure("second encoding differs from the first");
    }
}

void fuzzValue(std::span<const std::uint8_t> data) {
    Value value;
    try {
        value = decodeValue(data);
    } catch (const DecodeError&) {
        return;
    }
    checkRoundTrip(value, encodeValue, decodeValue);
}

void fuzzMethodCall(std::span<const std::uint8_t> data) {
    MethodCall call;
    try {
        call = decodeMethodCall(data);
    } catch (const DecodeError&) {
        return;
    }
    checkRoundTrip(call, encodeMethodCall, decodeMethodCall);
}

void fuzzEnvelope(std::span<const std::uint8_t> data) {
    MethodResult result = MethodResult::notImplemented();
    try {
        result = decodeReplyEnvelope(data);
    } catch (const DecodeError&) {
        return;
    }
    checkRoundTrip(result, encodeReplyEnvelope, decodeReplyEnvelope);
}

// The same bytes as an incoming call on a method channel and as the reply to
// a call: the handler side must always answer with a decodable envelope, the
// calling side must always get a result.
void fuzzChannel(std::span<const std::uint8_t> data) {
    LoopbackMessengerPair pair;
    const MethodChannel module(pair.module(), std::string(names::activity::kChannel));
    module.setMethodCallHandler(
        [](const MethodCall& call, const MethodReply& reply) { reply.success(call.argument); });

    bool answered = false;
    pair.host().send(names::activity::kChannel, Bytes(data.begin(), data.end()),
                     [&answered](std::span<const std::uint8_t> reply) {
                         answered = true;
                         try {
                             const MethodResult result = decodeReplyEnvelope(reply);
                             if (result.isNotImplemented()) {
                                 failure("the channel left a call unanswered");
                             }
                         } catch (const DecodeError&) {
                             failure("the channel answered with a malformed envelope");
                         }
                     });
    if (!answered) {
        failure("the channel did not answer");
    }

    pair.module().setMessageHandler(
        names::window::kChannel, [data](std::span<const std::uint8_t>, const BinaryReply& reply) {
            reply(Bytes(data.begin(), data.end()));
        });
    const MethodChannel window(pair.host(), std::string(names::window::kChannel));
    bool resulted = false;
    window.invokeMethod(std::string(names::window::kSettingsReady), Value(),
                        [&resulted](const MethodResult&) { resulted = true; });
    if (!resulted) {
        failure("the caller got no result");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        setDiagnosticSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;

    const std::span<const std::uint8_t> bytes(data, size);
    fuzzValue(bytes);
    fuzzMethodCall(bytes);
    fuzzEnvelope(bytes);
    fuzzChannel(bytes);
    return 0;
}
