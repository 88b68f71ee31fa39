/*
 * Tests how LinuxDesktopEnvironment describes a session from a map of environment variables, and
 * how current() reads the same variables from the process. The results are a display server, a
 * desktop name, and an optional label made from both. The case table pins down which variables win
 * when several are set and how empty values count. The second test swaps the real process
 * environment and restores it right after reading.
 */
#include "application/linux_desktop_environment.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace lumivo;

namespace {

using Variables = std::map<std::string, std::string>;
constexpr auto wayland = LinuxDisplayServer::wayland;
constexpr auto x11 = LinuxDisplayServer::x11;
constexpr auto unknown = LinuxDisplayServer::unknown;

TEST(LinuxDesktopEnvironmentTest, DescribesTheSessionFromItsVariables) {
    struct Case {
        Variables variables;
        LinuxDisplayServer server;
        std::string desktop;
        std::optional<std::string> label;
    };
    // The table shows this precedence. A non-empty WAYLAND_DISPLAY means Wayland, even when the
    // session type says x11. The session type is compared case-insensitively, and x11 wins even
    // with an empty DISPLAY. A non-empty DISPLAY means X11 for other session types such as tty.
    // The desktop comes from XDG_CURRENT_DESKTOP, then XDG_SESSION_DESKTOP, then DESKTOP_SESSION.
    // The label is absent only when both server and desktop are unknown or the desktop is empty,
    // and colons in a desktop become slashes.
    const Case cases[] = {
        {{}, unknown, "unknown desktop", std::nullopt},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, wayland, "unknown desktop", "Wayland session"},
        {{{"XDG_SESSION_TYPE", "wayland"}}, wayland, "unknown desktop", "Wayland session"},
        {{{"XDG_SESSION_TYPE", "Wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
         wayland,
         "GNOME",
         "GNOME on Wayland"},
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}},
         wayland,
         "unknown desktop",
         "Wayland session"},
        {{{"XDG_SESSION_TYPE", "X11"}, {"WAYLAND_DISPLAY", ""}},
         x11,
         "unknown desktop",
         "X11 session"},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ""}}, x11, "unknown desktop", "X11 session"},
        {{{"XDG_SESSION_TYPE", "tty"}, {"DISPLAY", ":0"}}, x11, "unknown desktop", "X11 session"},
        {{{"DISPLAY", ":1"}, {"DESKTOP_SESSION", "plasma"}}, x11, "plasma", "plasma on X11"},
        {{{"DISPLAY", ""}}, unknown, "unknown desktop", std::nullopt},
        {{{"XDG_SESSION_TYPE", "mir"}}, unknown, "unknown desktop", std::nullopt},
        {{{"XDG_SESSION_DESKTOP", "KDE"}}, unknown, "KDE", "KDE"},
        {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"},
          {"XDG_SESSION_DESKTOP", "ubuntu"},
          {"DESKTOP_SESSION", "ubuntu"},
          {"DISPLAY", ":0"}},
         x11,
         "ubuntu:GNOME",
         "ubuntu/GNOME on X11"},
        // A variable that is set counts even when empty.
        {{{"XDG_CURRENT_DESKTOP", ""}, {"XDG_SESSION_DESKTOP", "xfce"}}, unknown, "", std::nullopt},
        {{{"XDG_SESSION_DESKTOP", "xfce"}, {"DESKTOP_SESSION", "lxde"}, {"DISPLAY", ":0"}},
         x11,
         "xfce",
         "xfce on X11"},
    };
    for (const Case& c : cases) {
        std::string trace;
        // The trace lists the variables, so a failing case can be found in the output.
        for (const auto& [name, value] : c.variables)
            trace += name + "=" + value + " ";
        SCOPED_TRACE(trace);
        const LinuxDesktopEnvironment environment =
            LinuxDesktopEnvironment::fromEnvironment(c.variables);
        EXPECT_EQ(environment.displayServer, c.server);
        EXPECT_EQ(environment.desktopName, c.desktop);
        EXPECT_EQ(environment.sessionLabel(), c.label);
    }
}

TEST(LinuxDesktopEnvironmentTest, CurrentReadsTheProcessEnvironment) {
    const char* names[] = {"XDG_SESSION_TYPE",    "WAYLAND_DISPLAY",     "DISPLAY",
                           "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"};
    std::map<std::string, std::optional<std::string>> saved;
    // Each variable's prior state is saved as a value or as unset. The difference matters because
    // a set but empty variable counts.
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::unsetenv(name);
    }
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::setenv("XDG_SESSION_DESKTOP", "sway", 1);
    const LinuxDesktopEnvironment environment = LinuxDesktopEnvironment::current();
    // The environment is restored right after the read, before any check, so later tests see what
    // the process had.
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // XDG_CURRENT_DESKTOP is unset, so the desktop name falls to XDG_SESSION_DESKTOP.
    EXPECT_EQ(environment, (LinuxDesktopEnvironment{wayland, "sway"}));
}

} // namespace
