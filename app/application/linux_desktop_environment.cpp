/*
 * Classifies the desktop session from environment variables read through a lookup function: the
 * display server comes from the session type and display variables, and the desktop name from the
 * first desktop variable that is set. The map and process overloads only wrap the lookup, and
 * sessionLabel combines the two results into the text the settings page shows.
 */
#include "application/linux_desktop_environment.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace lumivo {
namespace {

std::string lowerCase(std::string text) {
    // Each char goes through unsigned char so that tolower never sees a negative value.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool nonEmpty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

} // namespace

LinuxDesktopEnvironment LinuxDesktopEnvironment::fromEnvironment(const Lookup& variables) {
    LinuxDesktopEnvironment environment;

    std::optional<std::string> sessionType = variables(sessionTypeVariable);
    if (sessionType)
        sessionType = lowerCase(*sessionType);
    // Wayland is checked first, so a session with both WAYLAND_DISPLAY and DISPLAY set reads as
    // Wayland, and XDG_SESSION_TYPE=x11 loses to a non-empty WAYLAND_DISPLAY.
    if (nonEmpty(variables(waylandDisplayVariable)) || sessionType == "wayland")
        environment.displayServer = LinuxDisplayServer::wayland;
    else if (sessionType == "x11" || nonEmpty(variables(displayVariable)))
        environment.displayServer = LinuxDisplayServer::x11;
    else
        environment.displayServer = LinuxDisplayServer::unknown;

    for (const char* name :
         {currentDesktopVariable, sessionDesktopVariable, desktopSessionVariable}) {
        if (std::optional<std::string> value = variables(name)) {
            environment.desktopName = *value;
            // A variable that is set but empty still stops the search, so desktopName can end up
            // empty.
            break;
        }
    }
    return environment;
}

LinuxDesktopEnvironment
LinuxDesktopEnvironment::fromEnvironment(const std::map<std::string, std::string>& variables) {
    return fromEnvironment([&variables](std::string_view name) -> std::optional<std::string> {
        if (auto it = variables.find(std::string(name)); it != variables.end())
            return it->second;
        return std::nullopt;
    });
}

LinuxDesktopEnvironment LinuxDesktopEnvironment::current() {
#ifdef _WIN32
    // Not a Linux session, whatever the environment holds: Wine hands a Windows program the
    // variables of the Linux session it runs in.
    return fromEnvironment([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
#else
    return fromEnvironment([](std::string_view name) -> std::optional<std::string> {
        if (const char* value = std::getenv(std::string(name).c_str()))
            return std::string(value);
        return std::nullopt;
    });
#endif
}

std::optional<std::string> LinuxDesktopEnvironment::displayServerName() const {
    switch (displayServer) {
    case LinuxDisplayServer::wayland:
        return "Wayland";
    case LinuxDisplayServer::x11:
        return "X11";
    case LinuxDisplayServer::unknown:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> LinuxDesktopEnvironment::sessionLabel() const {
    // The placeholder counts as no desktop, so it never appears in the label.
    std::string desktop = desktopName == unknownDesktop ? std::string() : desktopName;
    std::replace(desktop.begin(), desktop.end(), ':', '/');
    const std::optional<std::string> server = displayServerName();
    // Example: desktop "ubuntu:GNOME" on Wayland gives "ubuntu/GNOME on Wayland"; the same desktop
    // with an unknown server gives "ubuntu/GNOME".
    if (!desktop.empty() && server)
        return desktop + " on " + *server;
    if (!desktop.empty())
        return desktop;
    if (server)
        return *server + " session";
    return std::nullopt;
}

} // namespace lumivo
