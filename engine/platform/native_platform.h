#pragma once

#include "engine/module_api.h"
#include "platform/platform_components.h"

#include <filesystem>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>

class QQuickWindow;

namespace lumivo::channels {
class BinaryMessenger;
}

namespace lumivo {

// The platform components of the operating system the engine is built for, which the
// engine hands to the module. Each system has its implementation in a folder of its own
// (engine/platform/linux/); CMake builds the one for the target system.
class NativePlatform {
public:
    virtual ~NativePlatform() = default;

    // Made by the implementation built for this system. Needs the toolkit's application
    // object; `assetFolder` is what the components' relative asset paths start from.
    static std::unique_ptr<NativePlatform> create(std::filesystem::path assetFolder);

    // The module's entry for the break on an additional display, once the module is loaded,
    // and the host's end of the main instance's channels. Where breaks show on each display
    // in a window of its own, components() then offers SecondaryDisplayBreaks over it.
    virtual void useSecondaryBreakEntry(ModuleEntry entry, channels::BinaryMessenger& primary,
                                        std::string assetFolder) = 0;
    // One of each component, owned by the platform.
    virtual PlatformComponents components() = 0;
    // The module's top-level window, once the QML engine has made it.
    virtual void attachWindow(QQuickWindow* window) = 0;
    // Withdraws the notification shown under `tag`; nothing when none is. Throws
    // PlatformError when the system refuses.
    virtual QCoro::Task<> closeNotification(std::string tag) = 0;
};

} // namespace lumivo
