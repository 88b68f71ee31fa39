/*
 * Builds a copy of the record in which each field given in Changes takes its new value, and every
 * other field, launchAtLoginAvailable included, keeps its own.
 */
#include "application/desktop_behavior_settings.h"

namespace lumivo {

DesktopBehaviorSettings DesktopBehaviorSettings::copyWith(const Changes& changes) const {
    DesktopBehaviorSettings next = *this;
    next.launchAtLogin = changes.launchAtLogin.value_or(launchAtLogin);
    next.openWindowAtLaunch = changes.openWindowAtLaunch.value_or(openWindowAtLaunch);
    next.showAcrossWorkspaces = changes.showAcrossWorkspaces.value_or(showAcrossWorkspaces);
    next.showTrayCountdown = changes.showTrayCountdown.value_or(showTrayCountdown);
    next.updatingLaunchAtLogin = changes.updatingLaunchAtLogin.value_or(updatingLaunchAtLogin);
    return next;
}

} // namespace lumivo
