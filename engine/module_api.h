#pragma once

// The contract between the engine and the application module it loads.

#include "platform/platform_components.h"

#include <functional>
#include <string>
#include <vector>

class QQmlApplicationEngine;

namespace lumivo::channels {
class BinaryMessenger;
}

namespace lumivo {

inline constexpr int moduleAbiVersion = 3;
inline constexpr const char* moduleEntryName = "lumivo_module_main";
// The break on an additional display (secondaryBreakMain), for engines a host starts beside
// the main one: same context, with the messenger of that display's "lumivo/secondary_break".
inline constexpr const char* secondaryBreakEntryName = "lumivo_secondary_break_main";

struct ModuleContext {
    int abiVersion = moduleAbiVersion;
    // The QML engine, or, where the engine makes it only when first asked, its maker (the
    // first call makes it; every call answers the same one). One of the two is set.
    QQmlApplicationEngine* qml = nullptr;
    std::function<QQmlApplicationEngine&()> makeQml;
    channels::BinaryMessenger* messenger = nullptr; // the module's end of the channels
    PlatformComponents components;
    std::vector<std::string> arguments;
    std::string assetFolder;    // the folder the asset paths are relative to
    std::string executablePath; // absolute path of the running program
};

// The module's entry point: starts the module and returns 0, or a non-zero code when it
// cannot start. Asynchronous start-up work goes on in the event loop afterwards.
using ModuleEntry = int (*)(ModuleContext* context);

} // namespace lumivo
