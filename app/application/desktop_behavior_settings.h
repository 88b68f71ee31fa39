#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace lumivo {

// The desktop behaviour switches as the coordinator holds them. A value record: the
// coordinator replaces it whole, through copyWith.
struct DesktopBehaviorSettings {
    // The launch-at-login entry is registered (read from the system, never stored).
    bool launchAtLogin = false;
    // The launch-at-login state could be read at start-up; without it the switch is not
    // offered and setLaunchAtLogin refuses.
    bool launchAtLoginAvailable = true;
    bool openWindowAtLaunch = false;
    bool showTrayCountdown = true;
    // Stored and kept; nothing reads it on this platform.
    bool showAcrossWorkspaces = true;
    // A launch-at-login change is under way.
    bool updatingLaunchAtLogin = false;

    // The fields copyWith may change; an absent one keeps its value.
    struct Changes {
        std::optional<bool> launchAtLogin = std::nullopt;
        std::optional<bool> openWindowAtLaunch = std::nullopt;
        std::optional<bool> showAcrossWorkspaces = std::nullopt;
        std::optional<bool> showTrayCountdown = std::nullopt;
        std::optional<bool> updatingLaunchAtLogin = std::nullopt;
    };

    // launchAtLoginAvailable is always kept.
    DesktopBehaviorSettings copyWith(const Changes& changes) const;

    bool operator==(const DesktopBehaviorSettings&) const = default;
};

// A behaviour setter's failure, carrying the one message the settings screen shows as is.
class DesktopBehaviorException : public std::runtime_error {
public:
    explicit DesktopBehaviorException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The messages of setLaunchAtLogin.
namespace launchAtLoginMessages {
inline constexpr const char* unavailable = "Launch at login is unavailable on this system.";
inline constexpr const char* notUpdated = "The operating system did not update launch at login.";
inline constexpr const char* needsApproval =
    "The operating system requires approval before Lumivo can launch at login.";
inline constexpr const char* keptEnabled = "The operating system kept Lumivo enabled at login.";
inline constexpr const char* failedPrefix = "Could not update launch at login: ";
} // namespace launchAtLoginMessages

} // namespace lumivo
