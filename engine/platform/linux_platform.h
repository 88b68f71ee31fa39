#pragma once

#include "domain/services/platform_components.h"
#include "engine/platform/freedesktop_notifications.h"
#include "engine/platform/qt_audio_player.h"
#include "engine/platform/qt_display_enumerator.h"
#include "engine/platform/qt_tray_component.h"
#include "engine/platform/qt_window_manager.h"
#include "engine/platform/xdg_autostart_registrar.h"

#include <filesystem>

namespace lumivo {

// One of each Linux platform component, for the engine to hand to the module. Needs a
// QApplication (the tray menu is a widget). The window is attached later through
// windowManager().setWindow().
class LinuxPlatform {
public:
    explicit LinuxPlatform(std::filesystem::path assetFolder);
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    PlatformComponents components();

    const std::filesystem::path& assetFolder() const { return assetFolder_; }
    QtWindowManager& windowManager() { return windowManager_; }
    QtTrayComponent& tray() { return tray_; }
    QtDisplayEnumerator& displays() { return displays_; }
    QtAudioPlayerFactory& audio() { return audio_; }
    XdgAutostartRegistrar& launchAtLogin() { return launchAtLogin_; }
    FreedesktopNotifications& notifications() { return notifications_; }

private:
    std::filesystem::path assetFolder_;
    QtWindowManager windowManager_;
    QtTrayComponent tray_;
    QtDisplayEnumerator displays_;
    QtAudioPlayerFactory audio_;
    XdgAutostartRegistrar launchAtLogin_;
    FreedesktopNotifications notifications_;
};

} // namespace lumivo
