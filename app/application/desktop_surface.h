#pragma once

namespace lumivo {

// What the one main window shows.
enum class DesktopSurface {
    settings,      // the settings UI
    breakReminder, // the full-screen break screen
};

} // namespace lumivo
