#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace lumivo {

// A failure handed to the application's error reporting with a description of what was
// being done when it happened ("while resolving a desktop break"). Its text reads
// "Error while resolving a desktop break: <the failure's text>".
class ContextualError final : public std::runtime_error {
public:
    ContextualError(std::string context, std::exception_ptr cause);

    const std::string& context() const { return _context; }
    const std::exception_ptr& cause() const { return _cause; }

private:
    std::string _context;
    std::exception_ptr _cause;
};

// The application's error reporting: where failures that a user action caught at its
// boundary go. The module points it at its framework error reporting, which summarises
// repeats; while none is set (an engine without the module's hooks) such failures reach
// the global error handler.
using ErrorReporting = std::function<void(std::exception_ptr)>;
void setErrorReporting(ErrorReporting reporting);

// Reports a failure that the user action caught at its boundary; it goes no further.
void reportError(std::exception_ptr error, const std::string& context);

} // namespace lumivo
