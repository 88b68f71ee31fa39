#pragma once

#include "core/time/clock.h"
#include "core/time/scheduler.h"
#include "services/preference_store.h"

namespace lumivo {

// The clock, the timer source and the preference store that the module's objects are built
// over. The module (module/module.h) owns the production ones: the wall clock, Qt timers and
// the user's preference file; tests hand it their own.
struct AppEnvironment {
    Clock& clock;
    Scheduler& scheduler;
    PreferenceStore& preferences;
};

} // namespace lumivo
