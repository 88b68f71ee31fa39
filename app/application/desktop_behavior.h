#pragma once

#include "application/desktop_behavior_settings.h"
#include "core/async/observable.h"
#include "platform/platform_components.h"

#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

class PreferenceStore;

// The desktop behaviour switches: read at start-up from the preference store and the
// launch-at-login registrar, changed by the setters the settings card calls. Every change is
// published whole in `settings` (the coordinator's `behaviorSettings`), and only after the
// store or the system took it.
class DesktopBehavior {
public:
    DesktopBehavior(PreferenceStore& preferences, LaunchAtLoginRegistrar* registrar,
                    Observable<DesktopBehaviorSettings>& settings);

    // The entry the registrar writes starts `executablePath` without arguments. Does
    // nothing without a registrar (the switch is then not offered, see load).
    void setUpLaunchAtLogin(const std::string& appName, const std::string& executablePath);

    // Reads the three stored switches and the launch-at-login state. On the very first
    // start the entry is registered once, without asking. A registrar that fails leaves
    // the launch-at-login switch unavailable; the store's failures pass on.
    QCoro::Task<> load(bool isFirstLaunch);

    // Each stores its switch, then publishes it (a store whose file cannot be written keeps
    // the value in memory; see PreferenceStore).
    QCoro::Task<> setShowAcrossWorkspaces(bool value);
    QCoro::Task<> setOpenWindowAtLaunch(bool value);
    QCoro::Task<> setShowTrayCountdown(bool value);

    // Registers or removes the launch-at-login entry and publishes the state the system
    // reports. Fails only with DesktopBehaviorException, with `updatingLaunchAtLogin` back
    // to false.
    QCoro::Task<> setLaunchAtLogin(bool enabled);

private:
    LaunchAtLoginRegistrar& _registrarOrThrow() const;
    QCoro::Task<> _store(const char* key, bool value);

    PreferenceStore& _preferences;
    LaunchAtLoginRegistrar* _registrar;
    Observable<DesktopBehaviorSettings>& _settings;
};

} // namespace lumivo
