#pragma once

#include <stdexcept>

namespace lumivo {

// An operation that cannot run in the current state of the program (for example an update
// check in a build without an update feed). A failure of the platform, not a programming
// error, although it derives from std::logic_error.
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace lumivo
