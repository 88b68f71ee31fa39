/*
 * Creates the Windows platform and lends its member components to the engine by address, so the
 * pointers in PlatformComponents hold only while the WindowsPlatform lives.
 */
#include "engine/platform/windows/windows_platform.h"

namespace lumivo {

std::unique_ptr<NativePlatform> NativePlatform::create(std::filesystem::path assetFolder) {
    return std::make_unique<WindowsPlatform>(std::move(assetFolder));
}

// _assetFolder is declared before _tray and _audio, so it is already set when they are built from
// it.
WindowsPlatform::WindowsPlatform(std::filesystem::path assetFolder)
    : _assetFolder(std::move(assetFolder)), _tray(_assetFolder), _audio(_assetFolder) {}

// The entry is ignored: nothing is started for other displays.
void WindowsPlatform::useSecondaryBreakEntry(ModuleEntry /*entry*/,
                                             channels::BinaryMessenger& /*primary*/,
                                             std::string /*assetFolder*/) {
    // One break window covers the union of the displays.
}

PlatformComponents WindowsPlatform::components() {
    PlatformComponents components;
    components.windowManager = &_windowManager;
    components.tray = &_tray;
    components.displays = &_displays;
    components.audio = &_audio;
    components.launchAtLogin = &_launchAtLogin;
    components.notifications = &_notifications;
    components.accentColor = &_accentColor;
    return components;
}

} // namespace lumivo
