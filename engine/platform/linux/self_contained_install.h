#pragma once

// Installing a verified update into a self-contained install: a folder the user owns that
// holds the program (lumivo_desktop) and data/ beside it (the module and its assets), as the
// build's bin/ folder does. The update's archive (a .tar.xz or .tar.gz of that folder's
// contents) is unpacked into a new folder beside it,
// checked, and swapped in by rename; the old folder stays beside it as "<name>.previous"
// until the new program has started and removes it.
//
// An install the user cannot write (a distribution's package) is never touched.

#include "engine/platform/linux/install_location.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo::updates {

// Why an install was refused or failed; the text is for the user.
class InstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UnpackLimits {
    std::uint64_t maxTotalBytes = 2ULL * 1024 * 1024 * 1024;
    std::uint64_t maxEntries = 100000;
};

// Unpacks `archive` into `destination`, which must not exist; it is made. Accepts regular
// files, folders and symbolic links whose target is relative, has no "..", and so stays
// inside; everything else (absolute paths, "..", links out, hard links, devices, an entry
// through a link, more than the limits) is refused with InstallError, and `destination` is
// removed again.
void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                   const UnpackLimits& limits = {});

// Checks an unpacked install: <executableName> is an executable regular file, data/ is a
// folder, and `<executableName> --version` ends with 0 within the timeout and prints a
// line that starts with the executable's name. Throws InstallError.
void checkUnpackedInstall(const std::filesystem::path& root, const std::string& executableName,
                          int timeoutMs = 10000);

// Unpacks and checks the archive into the install's staging folder (a leftover one is
// removed first). Throws InstallError; the install is untouched either way.
void prepareUpdate(const InstallLocation& install, const std::filesystem::path& archive);

// Swaps the staging folder in: the install's folder then holds the update and the old
// contents are in previousFolder(). The exchange is one rename where the file system can
// (renameat2 RENAME_EXCHANGE), else two. Throws InstallError with the install unchanged.
void swapInUpdate(const InstallLocation& install);

// Puts the previous contents back (after the new program could not be started).
void restorePrevious(const InstallLocation& install);

// Starts the installed program detached with `arguments`; false when it could not start.
bool startDetached(const std::filesystem::path& executable,
                   const std::vector<std::string>& arguments);

} // namespace lumivo::updates
