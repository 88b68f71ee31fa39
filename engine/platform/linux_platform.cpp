/*
 * Owns one of each Linux platform component and hands out pointers to them; assetFolder_ is
 * declared first, so it is set before tray_ and audio_ read it.
 */
#include "engine/platform/linux_platform.h"

namespace lumivo {

LinuxPlatform::LinuxPlatform(std::filesystem::path assetFolder)
    : assetFolder_(std::move(assetFolder)), tray_(assetFolder_), audio_(assetFolder_) {}

PlatformComponents LinuxPlatform::components() {
    PlatformComponents components;
    components.windowManager = &windowManager_;
    components.tray = &tray_;
    components.displays = &displays_;
    components.audio = &audio_;
    components.launchAtLogin = &launchAtLogin_;
    components.notifications = &notifications_;
    return components;
}

} // namespace lumivo
