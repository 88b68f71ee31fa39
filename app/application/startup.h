#pragma once

#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>
#include <vector>

namespace lumivo {

class DesktopBreakRuntime;
class DesktopSystemService;
class PreferenceStore;

namespace flags {
inline constexpr std::string_view secondaryBreak = "--lumivo-secondary-break";
inline constexpr std::string_view autostart = "--lumivo-autostart";
inline constexpr std::string_view settings = "--settings";
} // namespace flags

// True when one whole argument equals the flag exactly.
bool hasFlag(const std::vector<std::string>& arguments, std::string_view flag);

using AsyncStep = std::function<QCoro::Task<>()>;
using ErrorReporter = std::function<void(std::exception_ptr)>;

// Puts the shell on screen, then brings up the desktop side; the updater starts in the
// background only when that succeeded. Completes when the desktop step has finished or
// failed (its failure goes to `report`).
QCoro::Task<> startDesktopAfterRendering(std::function<void()> render, AsyncStep initializeDesktop,
                                         AsyncStep initializeUpdater, ErrorReporter report);

// What the desktop-initialisation step brings up, in order.
struct DesktopStartup {
    PreferenceStore& preferences;
    std::function<DesktopBreakRuntime&()> runtime;
    std::function<DesktopSystemService&()> system;
    std::function<QCoro::Task<>(DesktopBreakRuntime&, bool isFirstLaunch, bool launchedAtStartup,
                                DesktopSystemService&)>
        initializeCoordinator;
    std::function<QCoro::Task<>()> showSettings;
};

// The desktop-initialisation step: first-launch detection, the runtime, the coordinator and
// the "--settings" request.
QCoro::Task<> initializeDesktop(std::vector<std::string> arguments, DesktopStartup startup);

} // namespace lumivo
