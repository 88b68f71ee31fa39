/*
 * Turns a byte-level BinaryMessenger into method calls. invokeMethod encodes a call, sends it and
 * decodes the reply envelope for the callback. setMethodCallHandler installs a byte handler that
 * decodes the call, wraps the reply in a MethodReply and runs the user handler, turning decode
 * failures and exceptions into error answers. MethodReply copies share one State, so only the
 * first answer passes; MethodCallDispatcher routes calls by exact method name.
 */
#include "channels/method_channel.h"

#include "channels/codec.h"
#include "channels/diagnostics.h"
#include "channels/names.h"

#include <utility>

namespace lumivo::channels {

namespace {

std::string describeCall(const std::string& channel, const std::string& method) {
    // Example: channel lumivo/desktop_window with method settingsReady gives
    // lumivo/desktop_window: "settingsReady".
    return channel + ": " + toDebugString(Value(method));
}

// The decoder's message travels in the error details, so the caller can see why its call was
// rejected.
Bytes malformedCallEnvelope(const DecodeError& error) {
    return encodeErrorEnvelope(MethodError{std::string(names::protocol::kMalformedCallCode),
                                           std::string(names::protocol::kMalformedCallMessage),
                                           Value(error.what())});
}

} // namespace

// Channel and method are kept only for diagnostic text; replied is shared by every copy of the
// MethodReply.
struct MethodReply::State {
    std::string channel;
    std::string method;
    BinaryReply reply;
    bool replied = false;
};

MethodReply::MethodReply(std::string channel, std::string method, BinaryReply reply)
    : _state(
          std::make_shared<State>(State{std::move(channel), std::move(method), std::move(reply)})) {
}

void MethodReply::operator()(const MethodResult& result) const {
    if (_state->replied) {
        reportDiagnostic(describeCall(_state->channel, _state->method) +
                         " answered more than once; dropped " + toDebugString(result));
        return;
    }
    Bytes envelope;
    try {
        envelope = encodeReplyEnvelope(result);
    } catch (const EncodeError& e) {
        reportDiagnostic(describeCall(_state->channel, _state->method) +
                         " answer could not be encoded: " + e.what());
        envelope = encodeErrorEnvelope(
            MethodError{std::string(names::protocol::kHandlerFailedCode), e.what(), Value()});
    }
    // The answer is marked after encoding but before sending. An answer given from inside the
    // reply callback is therefore dropped, and an encoding failure or an empty reply callback
    // still counts as the one answer.
    _state->replied = true;
    if (_state->reply) {
        _state->reply(std::move(envelope));
    }
}

bool MethodReply::replied() const {
    return _state->replied;
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : _messenger(&messenger), _name(std::move(name)) {}

void MethodChannel::invokeMethod(std::string method, Value argument,
                                 MethodResultCallback callback) const {
    MethodCall call{std::move(method), std::move(argument)};
    // Encoding happens before send, so an EncodeError from the argument leaves nothing sent.
    Bytes message = encodeMethodCall(call);
    if (!callback) {
        _messenger->send(_name, std::move(message));
        return;
    }
    _messenger->send(_name, std::move(message),
                     [channel = _name, method = std::move(call.method),
                      callback = std::move(callback)](std::span<const std::uint8_t> reply) {
                         // MethodResult has no public default constructor, so the optional holds
                         // the result until one of the two branches fills it.
                         std::optional<MethodResult> result;
                         try {
                             result = decodeReplyEnvelope(reply);
                         } catch (const DecodeError& e) {
                             reportDiagnostic(describeCall(channel, method) +
                                              " dropped a malformed reply: " + e.what());
                             result = MethodResult::failure(
                                 std::string(names::protocol::kMalformedReplyCode),
                                 std::string(names::protocol::kMalformedReplyMessage),
                                 Value(e.what()));
                         }
                         callback(std::move(*result));
                     });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        _messenger->setMessageHandler(_name, nullptr);
        return;
    }
    // The lambda captures the name by value and not this, which lets the channel object be
    // destroyed while the handler stays installed.
    _messenger->setMessageHandler(_name, [channel = _name, handler = std::move(handler)](
                                             std::span<const std::uint8_t> bytes,
                                             BinaryReply reply) {
        MethodCall call;
        try {
            call = decodeMethodCall(bytes);
        } catch (const DecodeError& e) {
            reportDiagnostic(channel + ": answered a malformed method call: " + e.what());
            // With an empty reply callback no answer is sent, and the failure is only reported.
            if (reply) {
                reply(malformedCallEnvelope(e));
            }
            return;
        }
        const MethodReply methodReply(channel, call.method, std::move(reply));
        // Turns an exception into an answer only when the handler has not answered yet; after an
        // answer the exception is only reported.
        auto failBeforeReply = [&](const MethodResult& result, const std::string& what) {
            if (methodReply.replied()) {
                reportDiagnostic(describeCall(channel, call.method) +
                                 " handler threw after answering: " + what);
            } else {
                methodReply(result);
            }
        };
        try {
            handler(call, methodReply);
        } catch (const MethodNotImplementedError& e) {
            failBeforeReply(MethodResult::notImplemented(), e.what());
        } catch (const std::exception& e) {
            failBeforeReply(
                MethodResult::failure(std::string(names::protocol::kHandlerFailedCode), e.what()),
                e.what());
        } catch (...) {
            failBeforeReply(MethodResult::failure(std::string(names::protocol::kHandlerFailedCode),
                                                  std::string("unknown exception")),
                            "unknown exception");
        }
    });
}

MethodCallDispatcher& MethodCallDispatcher::on(std::string method, MethodCallHandler handler) {
    // Registering a name again replaces its handler; returning *this allows chained on() calls.
    _handlers.insert_or_assign(std::move(method), std::move(handler));
    return *this;
}

void MethodCallDispatcher::operator()(const MethodCall& call, const MethodReply& reply) const {
    const auto it = _handlers.find(call.method);
    // A name registered with an empty handler is answered like an unknown one.
    if (it == _handlers.end() || !it->second) {
        reply.notImplemented();
        return;
    }
    it->second(call, reply);
}

} // namespace lumivo::channels
