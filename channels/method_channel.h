#pragma once

// Method calls over a BinaryMessenger, encoded with the standard method codec.

#include "channels/binary_messenger.h"
#include "channels/method_call.h"
#include "channels/method_result.h"
#include "channels/value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumivo::channels {

// Answers one incoming method call, at once or later. Copies share the call:
// the first answer is sent, later ones are dropped with a diagnostic. An
// answer that cannot be encoded is sent as a "handler_failed" error instead.
class MethodReply {
public:
    MethodReply(std::string channel, std::string method, BinaryReply reply);

    void operator()(const MethodResult& result) const;
    void success(const Value& value = {}) const { (*this)(MethodResult::success(value)); }
    void error(std::string code, std::optional<std::string> message = std::nullopt,
               Value details = {}) const {
        (*this)(MethodResult::failure(std::move(code), std::move(message), std::move(details)));
    }
    void notImplemented() const { (*this)(MethodResult::notImplemented()); }

    bool replied() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

using MethodCallHandler = std::function<void(const MethodCall& call, const MethodReply& reply)>;
using MethodResultCallback = std::function<void(MethodResult result)>;

// Thrown by a method call handler that does not implement the call; the
// channel answers "not implemented".
class MethodNotImplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A named channel on a messenger. The object is a light handle: the handler
// it installs does not refer back to it, so it may be destroyed while the
// handler stays installed; set an empty handler to remove it.
//
// Incoming calls that cannot be decoded are answered with the error
// "malformed_call" without reaching the handler. A handler that throws before
// answering gets "not implemented" for MethodNotImplementedError and the
// error "handler_failed" for any other exception; nothing escapes into the
// messenger.
//
// A reply that cannot be decoded is dropped with a diagnostic line and the
// caller receives the error "malformed_reply".
class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name);

    const std::string& name() const { return _name; }

    // Calls a method on the other side. Without a callback the answer is
    // ignored. Throws EncodeError when the argument cannot be encoded.
    void invokeMethod(std::string method, Value argument = {},
                      MethodResultCallback callback = {}) const;

    // Sets the handler of incoming calls; an empty handler removes it.
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    BinaryMessenger* _messenger;
    std::string _name;
};

// A method call handler that dispatches on the exact method name and answers
// "not implemented" for every name it does not know.
class MethodCallDispatcher {
public:
    MethodCallDispatcher& on(std::string method, MethodCallHandler handler);

    void operator()(const MethodCall& call, const MethodReply& reply) const;

private:
    std::map<std::string, MethodCallHandler, std::less<>> _handlers;
};

} // namespace lumivo::channels
