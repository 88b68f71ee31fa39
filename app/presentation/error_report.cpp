#include "presentation/error_report.h"

#include "core/diagnostics/diagnostics.h"

namespace lumivo {

ContextualError::ContextualError(std::string context, std::exception_ptr cause)
    : std::runtime_error("Error " + context + ": " + describeException(cause)),
      _context(std::move(context)), _cause(std::move(cause)) {}

void reportError(std::exception_ptr error, const std::string& context) {
    reportUnhandledError(std::make_exception_ptr(ContextualError(context, std::move(error))));
}

} // namespace lumivo
