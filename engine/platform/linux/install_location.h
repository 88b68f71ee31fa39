#pragma once

// Where the running program is installed, and what the program started after an update
// does first: the part of the installer (self_contained_install.h) that the host program
// itself needs, without the archive library.

#include <filesystem>
#include <optional>

namespace lumivo::updates {

// The install folder of a running program.
struct InstallLocation {
    std::filesystem::path root;       // holds the program and data/
    std::filesystem::path executable; // root/<name>
    // Whether the update may replace it: the user can write the folder and the folder it
    // sits in, and it is no distribution's package (under /usr, outside /usr/local).
    bool replaceable = false;

    // The install the executable at `executable` belongs to: its folder, which must hold a
    // "data" folder. nullopt otherwise.
    static std::optional<InstallLocation> ofExecutable(const std::filesystem::path& executable);

    std::filesystem::path stagingFolder() const; // "<root>.update"
    std::filesystem::path previousFolder() const; // "<root>.previous"
};

// What the program started after an update does once it runs: removes "<root>.previous"
// beside the install of `executable`. Returns whether there was one to remove.
bool removePreviousInstall(const std::filesystem::path& executable);

// The flag the program is started with after an update: it waits for the old instance to
// end before it takes over.
inline constexpr const char* afterUpdateFlag = "--lumivo-after-update";

} // namespace lumivo::updates
