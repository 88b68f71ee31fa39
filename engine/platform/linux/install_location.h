#pragma once

// Where the running program is installed, what an install of ours is, and the parts of the
// installer (self_contained_install.h) that the host program itself needs, without the
// archive library: the swap of an unpacked update with the install, putting the old install
// back, and the watch over the updated program's first start.
//
// An install of ours is a folder that holds the program, data/ and manifest.json, which
// names every file of the folder with its size and SHA-256 (and every link with its target)
// and the version it is. The release archive holds one such folder,
// "lumivo-desktop-<version>/". The updater replaces a folder only when it holds exactly what
// its manifest lists, so that a copy unpacked among the user's own files is never moved.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo::updates {

// Why an install was refused or failed; the text is for the user.
class InstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* manifestFileName = "manifest.json";
inline constexpr const char* installFolderPrefix = "lumivo-desktop-";

struct ManifestEntry {
    std::string path;                      // relative, "/"-separated
    std::uint64_t size = 0;                // a file's
    std::string sha256;                    // a file's, lower-case hex
    std::optional<std::string> linkTarget; // set for a symbolic link
};

struct InstallManifest {
    std::string version;
    std::vector<ManifestEntry> entries;
};

// Reads root/manifest.json. Throws InstallError saying what is wrong with it.
InstallManifest readManifest(const std::filesystem::path& root);

// Throws InstallError unless `root` holds exactly what its manifest lists: every file with
// its size and SHA-256, every link with its target, no other file, link or folder. Reads
// every file; `cancel` (when given) is looked at between files.
void verifyInstall(const std::filesystem::path& root, const std::atomic<bool>* cancel = nullptr);

// The install folder of a running program.
struct InstallLocation {
    std::filesystem::path root;       // holds the program and data/
    std::filesystem::path executable; // root/<name>
    // Whether the update may replace it: it carries a manifest, the user can write the
    // folder and the folder it sits in, and it is no distribution's package (under /usr,
    // outside /usr/local). Whether the folder holds exactly what its manifest lists is
    // checked when an update is installed (verifyInstall).
    bool replaceable = false;
    // A distribution's package (under /usr, outside /usr/local): the system's package
    // manager updates it, and the program never checks for updates itself.
    bool updatedBySystem = false;
    // Why it may not, for the user; empty when it may.
    std::string notReplaceableReason;

    // The install the executable at `executable` belongs to: its folder, which must hold a
    // "data" folder. nullopt otherwise.
    static std::optional<InstallLocation> ofExecutable(const std::filesystem::path& executable);
};

// The file operations the swap and its undoing are made of; tests replace them to make any
// one of them fail. Each answers 0 or an errno value.
class FileOperations {
public:
    virtual ~FileOperations() = default;
    // renameat2(RENAME_EXCHANGE).
    virtual int exchange(const std::filesystem::path& a, const std::filesystem::path& b);
    // A rename that never replaces an existing name.
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes a folder of ours with everything in it.
    virtual int removeAll(const std::filesystem::path& path);

    static FileOperations& system();
};

// A name beside `root` that nothing has: "<root><infix><6 random letters>".
std::filesystem::path uniqueSibling(const std::filesystem::path& root, const std::string& infix);

// Swaps the unpacked update at `staging` (a folder beside the install) in: the install's
// folder then holds the update. Returns where the old install now is: a folder
// "<root>.previous-XXXXXX" beside it, marked as the previous install of `root`. The
// exchange is one rename where the file system can (renameat2 RENAME_EXCHANGE), else two.
// Throws InstallError; the install's folder then holds the old install, or the message says
// where it is.
std::filesystem::path swapInUpdate(const std::filesystem::path& root,
                                   const std::filesystem::path& staging,
                                   FileOperations& files = FileOperations::system());

// Puts the previous install (from swapInUpdate) back at `root` and removes the update that
// did not start. Throws InstallError saying where the previous install is when it cannot.
void restorePrevious(const std::filesystem::path& root, const std::filesystem::path& previous,
                     FileOperations& files = FileOperations::system());

// Removes `previous` when it is the marked previous install of `root` (beside it, named
// and marked by swapInUpdate); anything else is left alone. Returns whether it removed it.
bool removePreviousInstall(const std::filesystem::path& root,
                           const std::filesystem::path& previous);

// The version of the program at `executable`: the build's. A test build
// (LUMIVO_UPDATE_TEST_OVERRIDES) takes data/test-version beside it when there is one, so
// that a copy of the build can play another version.
std::string programVersion(const std::filesystem::path& executable);

// ---- The first start of an updated program ----
//
// The program that installed an update starts its own old copy (now the previous install)
// with superviseFlag; that process starts the updated program with afterUpdateFlag and
// healthFileVariable naming a file, which the updated program writes once it has run for
// healthyAfter (it holds the single-instance lock and its module has started). Then the
// supervisor removes the previous install. When the updated program ends first, or has not
// written the file within the deadline, the supervisor ends it, puts the previous install
// back and starts it with rolledBackFlag, so that it tells the user.

// The updated program waits for the old instance to end before it takes over.
inline constexpr const char* afterUpdateFlag = "--lumivo-after-update";
// "--lumivo-supervise-update <root> <previous>".
inline constexpr const char* superviseFlag = "--lumivo-supervise-update";
inline constexpr const char* rolledBackFlag = "--lumivo-update-rolled-back";
inline constexpr const char* healthFileVariable = "LUMIVO_UPDATE_HEALTH_FILE";
inline constexpr int healthyAfterMs = 5000;

struct SupervisedStart {
    std::filesystem::path root;     // the install, holding the update
    std::filesystem::path previous; // the old install
    std::string executableName = "lumivo_desktop";
    int deadlineMs = 60000;
};

enum class SupervisedOutcome { healthy, rolledBack, failed };

// Runs the supervision above to its end (blocking); lines for the log go to stderr.
SupervisedOutcome superviseUpdatedProgram(const SupervisedStart& start);

} // namespace lumivo::updates
