#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumivo {

enum class LinuxDisplayServer { wayland, x11, unknown };

// The kind of desktop session the program runs in, read from the session's environment
// variables. It only describes the session (the settings page names it); nothing behaves
// differently because of it. Outside a Linux desktop session it is unknown.
struct LinuxDesktopEnvironment {
    static constexpr const char* unknownDesktop = "unknown desktop";

    // The variables read, and nothing else.
    static constexpr const char* sessionTypeVariable = "XDG_SESSION_TYPE";
    static constexpr const char* waylandDisplayVariable = "WAYLAND_DISPLAY";
    static constexpr const char* displayVariable = "DISPLAY";
    static constexpr const char* currentDesktopVariable = "XDG_CURRENT_DESKTOP";
    static constexpr const char* sessionDesktopVariable = "XDG_SESSION_DESKTOP";
    static constexpr const char* desktopSessionVariable = "DESKTOP_SESSION";

    LinuxDisplayServer displayServer = LinuxDisplayServer::unknown;
    // The first of XDG_CURRENT_DESKTOP, XDG_SESSION_DESKTOP and DESKTOP_SESSION that is set,
    // as it is set (possibly empty); "unknown desktop" when none is.
    std::string desktopName = unknownDesktop;

    // A variable's value, or nothing when it is not set (an empty value is set).
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    // The display server: Wayland when WAYLAND_DISPLAY is non-empty or the session type
    // (XDG_SESSION_TYPE in any letter case) is "wayland"; else X11 when the session type is
    // "x11" or DISPLAY is non-empty; else unknown.
    static LinuxDesktopEnvironment fromEnvironment(const Lookup& variables);
    static LinuxDesktopEnvironment
    fromEnvironment(const std::map<std::string, std::string>& variables);
    // The process's own environment.
    static LinuxDesktopEnvironment current();

    // "Wayland", "X11", or nothing for an unknown server.
    std::optional<std::string> displayServerName() const;
    // How the settings page names the session: "GNOME on Wayland", "KDE on X11",
    // "GNOME" (server unknown), "X11 session" (desktop unknown); nothing when neither is
    // known. A desktop list such as "ubuntu:GNOME" reads "ubuntu/GNOME".
    std::optional<std::string> sessionLabel() const;

    bool operator==(const LinuxDesktopEnvironment&) const = default;
};

} // namespace lumivo
