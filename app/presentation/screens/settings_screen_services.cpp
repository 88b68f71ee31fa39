/*
 * Builds the bundle a settings page reads. The runtime and system accessors and the environment
 * are moved in; the coordinator, store, clock and scheduler are held by reference, so they must
 * outlive it.
 */
#include "presentation/screens/settings_screen_services.h"

namespace lumivo {

SettingsScreenServices::SettingsScreenServices(RuntimeAccess runtime,
                                               DesktopAppCoordinator& coordinator,
                                               SystemAccess system, PreferenceStore& preferences,
                                               Clock& clock, Scheduler& scheduler,
                                               LinuxDesktopEnvironment environment, QObject* parent)
    : QObject(parent), _runtime(std::move(runtime)), _coordinator(coordinator),
      _system(std::move(system)), _preferences(preferences), _clock(clock), _scheduler(scheduler),
      _environment(std::move(environment)) {}

} // namespace lumivo
