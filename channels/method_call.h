#pragma once

#include "channels/value.h"

#include <iosfwd>
#include <string>

namespace lumivo::channels {

// A call on a method channel: the method's name and its one argument.
// Method names are matched exactly, byte for byte (std::string equality).
struct MethodCall {
    std::string method;
    Value argument;

    friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

// Readable rendering for diagnostics and test output, e.g. getActivityState(null).
std::string toDebugString(const MethodCall& call);
std::ostream& operator<<(std::ostream& out, const MethodCall& call);

} // namespace lumivo::channels
