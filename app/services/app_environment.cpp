/*
 * Hands out the environment in force: one installed through setAppEnvironment, or else a
 * production one built on first use.
 */
#include "services/app_environment.h"

#include "core/time/qt_scheduler.h"

namespace lumivo {
namespace {
AppEnvironment* installed = nullptr;

AppEnvironment& production() {
    static SystemClock clock;
    static QtScheduler scheduler;
    static PreferenceStore preferences(PreferenceStore::defaultPath());
    static AppEnvironment environment{clock, scheduler, preferences};
    return environment;
}
} // namespace

AppEnvironment& appEnvironment() {
    // Passing null to setAppEnvironment sends later calls back to the production objects.
    return installed ? *installed : production();
}

void setAppEnvironment(AppEnvironment* environment) {
    installed = environment;
}

} // namespace lumivo
