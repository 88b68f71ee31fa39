#include "channels/method_channel.h"

#include "channels/codec.h"
#include "channels/diagnostics.h"
#include "channels/names.h"

#include <utility>

namespace lumivo::channels {

namespace {

std::string describeCall(const std::string& channel, const std::string& method) {
    return channel + ": " + toDebugString(Value(method));
}

Bytes malformedCallEnvelope(const DecodeError& error) {
    return encodeErrorEnvelope(MethodError{std::string(names::protocol::kMalformedCallCode),
                                           std::string(names::protocol::kMalformedCallMessage),
                                           Value(error.what())});
}

} // namespace

struct MethodReply::State {
    std::string channel;
    std::string method;
    BinaryReply reply;
    bool replied = false;
};

MethodReply::MethodReply(std::string channel, std::string method, BinaryReply reply)
    : state_(
          std::make_shared<State>(State{std::move(channel), std::move(method), std::move(reply)})) {
}

void MethodReply::operator()(const MethodResult& result) const {
    if (state_->replied) {
        reportDiagnostic(describeCall(state_->channel, state_->method) +
                         " answered more than once; dropped " + toDebugString(result));
        return;
    }
    Bytes envelope;
    try {
        envelope = encodeReplyEnvelope(result);
    } catch (const EncodeError& e) {
        reportDiagnostic(describeCall(state_->channel, state_->method) +
                         " answer could not be encoded: " + e.what());
        envelope = encodeErrorEnvelope(
            MethodError{std::string(names::protocol::kHandlerFailedCode), e.what(), Value()});
    }
    state_->replied = true;
    if (state_->reply) {
        state_->reply(std::move(envelope));
    }
}

bool MethodReply::replied() const {
    return state_->replied;
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name)) {}

void MethodChannel::invokeMethod(std::string method, Value argument,
                                 MethodResultCallback callback) const {
    MethodCall call{std::move(method), std::move(argument)};
    Bytes message = encodeMethodCall(call);
    if (!callback) {
        messenger_->send(name_, std::move(message));
        return;
    }
    messenger_->send(name_, std::move(message),
                     [channel = name_, method = std::move(call.method),
                      callback = std::move(callback)](std::span<const std::uint8_t> reply) {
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
        messenger_->setMessageHandler(name_, nullptr);
        return;
    }
    messenger_->setMessageHandler(name_, [channel = name_, handler = std::move(handler)](
                                             std::span<const std::uint8_t> bytes,
                                             BinaryReply reply) {
        MethodCall call;
        try {
            call = decodeMethodCall(bytes);
        } catch (const DecodeError& e) {
            reportDiagnostic(channel + ": answered a malformed method call: " + e.what());
            if (reply) {
                reply(malformedCallEnvelope(e));
            }
            return;
        }
        const MethodReply methodReply(channel, call.method, std::move(reply));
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
    handlers_.insert_or_assign(std::move(method), std::move(handler));
    return *this;
}

void MethodCallDispatcher::operator()(const MethodCall& call, const MethodReply& reply) const {
    const auto it = handlers_.find(call.method);
    if (it == handlers_.end() || !it->second) {
        reply.notImplemented();
        return;
    }
    it->second(call, reply);
}

} // namespace lumivo::channels
