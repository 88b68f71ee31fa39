#include "engine/platform/linux/linux_platform.h"

namespace lumivo {

std::unique_ptr<NativePlatform> NativePlatform::create(std::filesystem::path assetFolder) {
    return std::make_unique<LinuxPlatform>(std::move(assetFolder));
}

LinuxPlatform::LinuxPlatform(std::filesystem::path assetFolder)
    : _assetFolder(std::move(assetFolder)), _tray(_assetFolder), _audio(_assetFolder) {}

void LinuxPlatform::useSecondaryBreakEntry(ModuleEntry entry, channels::BinaryMessenger& primary,
                                           std::string assetFolder) {
    if (entry && QtSecondaryDisplayBreaks::isPerDisplayMode()) {
        _secondaryBreaks =
            std::make_unique<QtSecondaryDisplayBreaks>(entry, primary, std::move(assetFolder));
        _secondaryBreaks->setMainWindow(_mainWindow);
    } else {
        _secondaryBreaks.reset();
    }
}

PlatformComponents LinuxPlatform::components() {
    PlatformComponents components;
    components.windowManager = &_windowManager;
    components.tray = &_tray;
    components.displays = &_displays;
    components.audio = &_audio;
    components.launchAtLogin = &_launchAtLogin;
    components.notifications = &_notifications;
    components.accentColor = &_accentColor;
    components.secondaryBreaks = _secondaryBreaks.get();
    return components;
}

} // namespace lumivo
