#pragma once

#include "engine/embedding.h"
#include "engine/module_api.h"
#include "platform/platform_components.h"

#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

class QQuickWindow;

namespace lumivo::channels {
class BinaryMessenger;
}

namespace lumivo {

// The platform components of the operating system the engine is built for, which the
// engine hands to the module. Each system has its implementation in a folder of its own
// (engine/platform/linux/, engine/platform/windows/); CMake builds the one for the target system.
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
    // The host's own top-level window (a host with its own message loop, which has the
    // engine's view made inside it), before any window of the module exists.
    virtual void attachHostWindow(void* /*nativeWindow*/) {}
    // The module's top-level window, once the QML engine has made it.
    virtual void attachWindow(QQuickWindow* window) = 0;
    // Withdraws the notification shown under `tag`; nothing when none is. Throws
    // PlatformError when the system refuses.
    virtual QCoro::Task<> closeNotification(std::string tag) = 0;
    // A message of the host's top-level window (where the host owns it), offered to the
    // components before the host's own handling; the result when one of them handled it.
    virtual std::optional<std::intptr_t> handleTopLevelMessage(
        const engine::NativeMessage& /*message*/) {
        return std::nullopt;
    }
};

} // namespace lumivo
