#pragma once

#include <exception>

namespace lumivo {

// Sorts failures for the window transitions, which carry on past the ones a desktop can
// cause and stop at programming errors.
//
// Recoverable: a platform component's failure (PlatformError, also for a missing
// component), every std::runtime_error (the preference store's, a channel call's, decoding,
// I/O and file system errors), a call the other side of a channel does not implement
// (channels::MethodNotImplementedError) and an operation refused in the program's current
// state (StateError). The last two derive from std::logic_error but say nothing wrong about
// our code: the first is a missing piece of a platform, the second a state failure.
//
// Everything else is a programming error: the rest of the std::logic_error family
// (std::invalid_argument, std::out_of_range, ...), std::bad_alloc and other std::exception
// types, and anything that is not a std::exception at all.
bool isRecoverableFailure(const std::exception_ptr& error);

} // namespace lumivo
