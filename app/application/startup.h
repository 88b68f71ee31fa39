#pragma once

#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>
#include <vector>

namespace lumivo {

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

} // namespace lumivo
