/*
 * Renders method calls and method results as readable text by reusing Value's toDebugString for
 * the name, argument, code, message and details; operator<< streams the same text.
 */
#include "channels/method_call.h"
#include "channels/method_result.h"

#include <ostream>

namespace lumivo::channels {

std::string toDebugString(const MethodCall& call) {
    // The method name goes through Value's rendering, so it appears quoted with control bytes
    // escaped.
    return toDebugString(Value(call.method)) + "(" + toDebugString(call.argument) + ")";
}

std::ostream& operator<<(std::ostream& out, const MethodCall& call) {
    return out << toDebugString(call);
}

std::string toDebugString(const MethodResult& result) {
    if (result.isSuccess()) {
        return "success(" + toDebugString(result.value()) + ")";
    }
    if (result.isError()) {
        const MethodError& e = result.error();
        // An absent message is shown as null, the same as on the wire.
        const Value message = e.message ? Value(*e.message) : Value();
        return "error(" + toDebugString(Value(e.code)) + ", " + toDebugString(message) + ", " +
               toDebugString(e.details) + ")";
    }
    return "notImplemented";
}

std::ostream& operator<<(std::ostream& out, const MethodResult& result) {
    return out << toDebugString(result);
}

} // namespace lumivo::channels
