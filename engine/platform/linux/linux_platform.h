#pragma once

#include "engine/platform/linux/freedesktop_notifications.h"
#include "engine/platform/linux/portal_accent_color_reader.h"
#include "engine/platform/linux/lazy_auto_updater.h"
#include "engine/platform/qt/lazy_audio_player.h"
#include "engine/platform/qt/qt_display_enumerator.h"
#include "engine/platform/linux/qt_secondary_display_breaks.h"
#include "engine/platform/linux/qt_tray_component.h"
#include "engine/platform/linux/qt_window_manager.h"
#include "engine/platform/linux/xdg_autostart_registrar.h"
#include "engine/platform/native_platform.h"

#include <filesystem>
#include <memory>
#include <string>

namespace lumivo {

// One of each Linux platform component, for the engine to hand to the module. Needs a
// QApplication (the tray menu is a widget). The window is attached later. Audio and the
// updater are stand-ins for the components of the engine's plugins, `audio.so` and
// `updater.so` in `pluginFolder` (by default "engine" beside the asset folder: data/engine/).
class LinuxPlatform final : public NativePlatform {
public:
    explicit LinuxPlatform(const std::filesystem::path& assetFolder);
    LinuxPlatform(std::filesystem::path assetFolder, const std::filesystem::path& pluginFolder);
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // Per-display breaks only on Wayland, or on X11 when LUMIVO_BREAK_PER_DISPLAY=1.
    void useSecondaryBreakEntry(ModuleEntry entry, channels::BinaryMessenger& primary,
                                std::string assetFolder) override;
    PlatformComponents components() override;
    // The window is made when it is first shown or ahead of a break, with the warning: the
    // audio plugin starts loading then, so that the break's sounds do not wait for it.
    void attachWindow(QQuickWindow* window) override {
        if (window)
            _audio.preload();
        _windowManager.setWindow(window);
        _mainWindow = window;
        if (_secondaryBreaks)
            _secondaryBreaks->setMainWindow(window);
    }
    QCoro::Task<> closeNotification(std::string tag) override {
        return _notifications.closeTag(std::move(tag));
    }

    const std::filesystem::path& assetFolder() const { return _assetFolder; }
    QtWindowManager& windowManager() { return _windowManager; }
    QtTrayComponent& tray() { return _tray; }
    QtDisplayEnumerator& displays() { return _displays; }
    LazyAudioPlayerFactory& audio() { return _audio; }
    XdgAutostartRegistrar& launchAtLogin() { return _launchAtLogin; }
    FreedesktopNotifications& notifications() { return _notifications; }
    QtSecondaryDisplayBreaks* secondaryBreaks() { return _secondaryBreaks.get(); }
    // Null unless the build has an update feed and a key to check updates with, and always
    // for a copy the system's package manager updates (externalUpdates()).
    LazyAutoUpdater* updater() const { return _updater.get(); }
    // What the user's update check says for a copy installed by a distribution's package
    // (under /usr, outside /usr/local); empty for any other copy.
    const std::string& externalUpdates() const { return _externalUpdates; }

private:
    std::filesystem::path _assetFolder;
    QtWindowManager _windowManager;
    QtTrayComponent _tray;
    QtDisplayEnumerator _displays;
    LazyAudioPlayerFactory _audio;
    XdgAutostartRegistrar _launchAtLogin;
    FreedesktopNotifications _notifications;
    PortalAccentColorReader _accentColor;
    std::unique_ptr<QtSecondaryDisplayBreaks> _secondaryBreaks;
    std::string _externalUpdates;
    std::unique_ptr<LazyAutoUpdater> _updater; // null without a feed and a key
    QQuickWindow* _mainWindow = nullptr;
};

} // namespace lumivo
