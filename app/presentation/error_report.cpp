/*
 * Keeps one process-wide reporting function and wraps every reported failure in a ContextualError
 * before handing it on; with no function set, the failure goes to reportUnhandledError.
 */
#include "presentation/error_report.h"

#include "core/diagnostics/diagnostics.h"

namespace lumivo {
namespace {

ErrorReporting& errorReporting() {
    static ErrorReporting reporting;
    return reporting;
}

} // namespace

// The message is built once here from the context and describeException's text of the cause.
ContextualError::ContextualError(std::string context, std::exception_ptr cause)
    : std::runtime_error("Error " + context + ": " + describeException(cause)),
      _context(std::move(context)), _cause(std::move(cause)) {}

void setErrorReporting(ErrorReporting reporting) {
    errorReporting() = std::move(reporting);
}

void reportError(std::exception_ptr error, const std::string& context) {
    auto contextual = std::make_exception_ptr(ContextualError(context, std::move(error)));
    if (const ErrorReporting& reporting = errorReporting())
        reporting(contextual);
    else
        reportUnhandledError(contextual);
}

} // namespace lumivo
