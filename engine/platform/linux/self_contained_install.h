#pragma once

// Installing a verified update into a self-contained install of ours: a folder that holds
// the program (lumivo_desktop), data/ beside it (the module and its assets) and
// manifest.json (install_location.h). The update's archive (a .tar.xz or .tar.gz) holds one
// folder, "lumivo-desktop-<version>/", of the same form. Only an install that holds exactly
// what its manifest lists is replaced; the update is unpacked into a new folder beside it,
// checked (its own manifest, its version, and a start of the program that loads its module,
// plugins and views without showing anything), and swapped in by rename (install_location.h).
//
// An install the user cannot write (a distribution's package) is never touched.

#include "engine/platform/linux/install_location.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumivo::updates {

struct UnpackLimits {
    std::uint64_t maxTotalBytes = 2ULL * 1024 * 1024 * 1024;
    std::uint64_t maxEntries = 100000;
};

// How far an unpack has come, 0..1; called from the thread that unpacks.
using InstallProgress = std::function<void(double)>;

// Unpacks the folder `topFolder` of `archive` into `destination`, which must exist and be
// empty: the archive must hold that one folder and nothing beside it. Accepts regular
// files, folders and symbolic links whose target is relative, has no "..", and so stays
// inside; everything else (absolute paths, "..", links out, hard links, devices, an entry
// through a link, more than the limits) is refused with InstallError. On a failure what was
// unpacked stays in `destination` for the caller to remove. `cancel`, when set, ends it
// with InstallError.
void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                   const std::string& topFolder, const UnpackLimits& limits = {},
                   const InstallProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// Checks an unpacked install: it holds exactly what its manifest lists, the manifest is of
// `version`, <executableName> is an executable regular file, data/ is a folder,
// `<executableName> --version` prints "<executableName> <version>", and
// `<executableName> --self-test` (which loads the module, the engine's plugins and the views'
// QML modules without showing anything) ends with 0 and says so. Throws InstallError.
void checkUnpackedInstall(const std::filesystem::path& root, const std::string& executableName,
                          const std::string& version, int timeoutMs = 30000);

// Everything before the swap, safe to run off the UI thread: refuses an install that is
// not replaceable or not exactly its manifest, and a `version` that is not newer than
// `currentVersion`; unpacks the archive's "lumivo-desktop-<version>/" into a new folder
// beside the install ("<root>.update-XXXXXX") and checks it. Returns that folder. Throws
// InstallError (every failure, whatever raised it); the install is untouched either way and
// no folder of this call is left behind.
std::filesystem::path prepareUpdate(const InstallLocation& install,
                                    const std::filesystem::path& archive,
                                    const std::string& version, const std::string& currentVersion,
                                    const InstallProgress& progress = {},
                                    const std::atomic<bool>* cancel = nullptr);

// Starts the program detached with `arguments`; false when it could not start.
bool startDetached(const std::filesystem::path& executable,
                   const std::vector<std::string>& arguments);

} // namespace lumivo::updates
