#include "engine/platform/linux/install_location.h"

#include <system_error>
#include <unistd.h>

namespace lumivo::updates {

namespace fs = std::filesystem;

namespace {

bool canWrite(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool isSystemPackagePath(const fs::path& root) {
    const fs::path normal = root.lexically_normal();
    auto it = normal.begin();
    if (it == normal.end() || *it != "/")
        return false;
    ++it;
    if (it == normal.end() || *it != "usr")
        return false;
    ++it;
    return it == normal.end() || *it != "local";
}

} // namespace

std::optional<InstallLocation> InstallLocation::ofExecutable(const fs::path& executable) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(executable, error);
    if (error)
        return std::nullopt;
    const fs::path root = resolved.parent_path();
    if (root.empty() || root == root.root_path() || !fs::is_directory(root / "data", error))
        return std::nullopt;
    InstallLocation location;
    location.root = root;
    location.executable = resolved;
    location.replaceable =
        !isSystemPackagePath(root) && canWrite(root) && canWrite(root.parent_path());
    return location;
}

fs::path InstallLocation::stagingFolder() const {
    return root.parent_path() / (root.filename().string() + ".update");
}

fs::path InstallLocation::previousFolder() const {
    return root.parent_path() / (root.filename().string() + ".previous");
}

bool removePreviousInstall(const fs::path& executable) {
    const std::optional<InstallLocation> install = InstallLocation::ofExecutable(executable);
    if (!install)
        return false;
    const fs::path previous = install->previousFolder();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(previous, error)))
        return false;
    fs::remove_all(previous, error);
    return !error;
}

} // namespace lumivo::updates
