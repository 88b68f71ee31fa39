#pragma once

#include "data/services/desktop_break_runtime.h"

#include <functional>
#include <memory>

namespace lumivo {

// Holder of the process-wide system service and break runtime, each created on first use
// over the application environment.
class BreakRuntimeProvider {
public:
    using SystemServiceFactory = std::function<std::unique_ptr<DesktopSystemService>()>;

    static DesktopSystemService& system();
    static DesktopBreakRuntime& desktop();

    // How `system` is made; the start-up code installs the channel-backed service.
    static void setSystemServiceFactory(SystemServiceFactory factory);
    // Drops both objects (tests only).
    static void reset();
};

} // namespace lumivo
