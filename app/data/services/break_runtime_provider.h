#pragma once

#include "data/services/desktop_break_runtime.h"

namespace lumivo {

// The process-wide system service and break runtime. Both belong to the module's object
// graph (module/module.h), which makes them during start-up; these are lookups into it.
// Asking before they exist is a programming error: std::logic_error.
class BreakRuntimeProvider {
public:
    static DesktopSystemService& system();
    static DesktopBreakRuntime& desktop();
};

} // namespace lumivo
