#pragma once

#include "core/time/clock.h"
#include "core/time/scheduler.h"
#include "services/preference_store.h"

namespace lumivo {

// The process-wide clock, timer source and preference store that the module's singletons
// are built over. Production uses the wall clock, Qt timers and the user's preference file;
// tests install their own before the first singleton is created.
struct AppEnvironment {
    Clock& clock;
    Scheduler& scheduler;
    PreferenceStore& preferences;
};

AppEnvironment& appEnvironment();
// Replaces the environment; pass nullptr to return to the production one.
void setAppEnvironment(AppEnvironment* environment);

} // namespace lumivo
