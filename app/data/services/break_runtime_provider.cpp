/*
 * Keeps one process-wide system service and break runtime, each created on first request and
 * destroyed by reset. The system service comes from the installed factory, or is a no-op service
 * on the environment's scheduler when none is set.
 */
#include "data/services/break_runtime_provider.h"

#include "services/app_environment.h"

namespace lumivo {
namespace {
struct Holder {
    BreakRuntimeProvider::SystemServiceFactory factory;
    std::unique_ptr<DesktopSystemService> system;
    std::unique_ptr<DesktopBreakRuntime> desktop;
};

Holder& holder() {
    static Holder h;
    return h;
}
} // namespace

DesktopSystemService& BreakRuntimeProvider::system() {
    Holder& h = holder();
    if (!h.system)
        h.system = h.factory
                       ? h.factory()
                       : std::make_unique<NoopDesktopSystemService>(appEnvironment().scheduler);
    return *h.system;
}

DesktopBreakRuntime& BreakRuntimeProvider::desktop() {
    Holder& h = holder();
    if (!h.desktop) {
        AppEnvironment& env = appEnvironment();
        // Asking for the runtime first creates the system service too, since the runtime is built
        // on it.
        h.desktop = std::make_unique<DesktopBreakRuntime>(system(), env.preferences, env.clock,
                                                          env.scheduler);
    }
    return *h.desktop;
}

// A factory set after system() has run only takes effect after reset.
void BreakRuntimeProvider::setSystemServiceFactory(SystemServiceFactory factory) {
    holder().factory = std::move(factory);
}

void BreakRuntimeProvider::reset() {
    Holder& h = holder();
    // The runtime goes before the service it refers to.
    h.desktop.reset();
    h.system.reset();
}

} // namespace lumivo
