#pragma once

#include <exception>
#include <functional>
#include <string_view>

namespace lumivo {

// One line to the debug console (Qt's message handler; tests install their own).
void logDiagnostic(std::string_view line);

// Text of an exception for diagnostics: what() for std::exception, a fixed text otherwise.
std::string describeException(const std::exception_ptr& error);

// The application's global error handler: where failures of work that nobody awaits end
// up (timer callbacks, the activity step, detached tasks). Start-up installs the real
// hook; the default writes a diagnostic line.
using GlobalErrorHandler = std::function<void(std::exception_ptr)>;
void setGlobalErrorHandler(GlobalErrorHandler handler);
void reportUnhandledError(const std::exception_ptr& error);

} // namespace lumivo
