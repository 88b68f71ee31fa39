/*
 * Checks, replaces and restores a program's installation folder described by a JSON manifest, and
 * supervises the first start after an update. readManifest validates the manifest, verifyInstall
 * compares the folder's contents against it, and InstallLocation::ofExecutable decides whether the
 * running copy may be replaced. swapInUpdate puts a staged folder in place and returns where the
 * old one went, marked with a file naming the root. restorePrevious reverses that, and
 * removePreviousInstall deletes the old folder only when its marker matches.
 * superviseUpdatedProgram starts the update and, depending on a health file it waits for, keeps it
 * or rolls back.
 */
#include "engine/platform/linux/install_location.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace lumivo::updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* previousMarkerName = ".lumivo-previous-install";
// Siblings are named after the root plus this infix and six random characters, e.g.
// /opt/app.previous-k3m9q2.
constexpr const char* previousInfix = ".previous-";

// Creating, renaming or removing entries in a folder needs both write and search permission on it.
bool canWrite(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// True for /usr and everything under it except /usr/local. Examples: /usr/lib/x gives true,
// /usr/local/x gives false, /opt/x gives false, and any relative path gives false.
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

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// A manifest's path: relative, "/"-separated, no empty, "." or ".." part.
bool isSafeRelative(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// Only lower-case hex is accepted, so a hash written in upper case makes the manifest invalid.
bool isHex64(const QString& text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// The SHA-256 of a file as lower-case hex, read in pieces; empty when it cannot be read.
std::string sha256Of(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return {};
    return hash.result().toHex().toStdString();
}

std::string randomLetters(std::size_t count) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // sizeof counts the terminating NUL, hence the -2: indices 0 to 35 cover the 36 letters and
    // digits.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(letters) - 2);
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += letters[pick(device)];
    return out;
}

// symlink_status does not follow links, so a dangling link counts as present. On error the status
// is "not found" and the answer is false.
bool isThere(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

InstallManifest readManifest(const fs::path& root) {
    QFile file(QString::fromStdString((root / manifestFileName).string()));
    if (!file.open(QIODevice::ReadOnly))
        throw InstallError("The installation has no list of its files (" +
                           std::string(manifestFileName) + ").");
    // A manifest lists a few hundred files; anything much larger is not one of ours.
    constexpr qint64 largestManifest = 4LL * 1024 * 1024;
    // Reading one byte past the limit detects an oversized file without reading all of it.
    const QByteArray bytes = file.read(largestManifest + 1);
    if (bytes.size() > largestManifest)
        throw InstallError("The installation's list of files is too large.");
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    const auto invalid = [](const std::string& why) {
        return InstallError("The installation's list of files is damaged: " + why + ".");
    };
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw invalid(parseError.errorString().toStdString());
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("format")).toInt(0) != 1)
        throw invalid("an unknown format");
    InstallManifest manifest;
    manifest.version = object.value(QStringLiteral("version")).toString().toStdString();
    if (manifest.version.empty())
        throw invalid("no version");
    std::set<std::string> seen;
    // A missing "files" key reads as an empty array and fails the emptiness check below. An item
    // that is not an object gives an empty path, which is rejected.
    for (const QJsonValue& value : object.value(QStringLiteral("files")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString path = item.value(QStringLiteral("path")).toString();
        if (!isSafeRelative(path) || path == QLatin1String(manifestFileName))
            throw invalid("a path that is not a plain relative path");
        ManifestEntry entry;
        entry.path = path.toStdString();
        if (!seen.insert(entry.path).second)
            throw invalid("a path listed twice: " + entry.path);
        // A "link" key makes the entry a symbolic link whose target is taken as written; size and
        // sha256 are then not read.
        if (item.contains(QStringLiteral("link"))) {
            entry.linkTarget = item.value(QStringLiteral("link")).toString().toStdString();
        } else {
            const double size = item.value(QStringLiteral("size")).toDouble(-1);
            const QString hash = item.value(QStringLiteral("sha256")).toString();
            // The upper bound keeps the size below 2^53, where a double still holds every whole
            // number exactly, so the conversion to an integer loses nothing.
            if (size < 0 || size > 9.0e15 || !isHex64(hash))
                throw invalid("no size or SHA-256 for " + entry.path);
            entry.size = std::uint64_t(size);
            entry.sha256 = hash.toStdString();
        }
        manifest.entries.push_back(std::move(entry));
    }
    if (manifest.entries.empty())
        throw invalid("no files");
    return manifest;
}

// Walks the whole folder and throws InstallError at the first entry that is not listed, differs
// from its entry, or cannot be read. Directory links are not followed, and a link is compared by
// its target text without resolving it. The cancel flag is checked before each entry.
void verifyInstall(const fs::path& root, const std::atomic<bool>* cancel) {
    const InstallManifest manifest = readManifest(root);
    std::map<std::string, const ManifestEntry*> expected;
    std::set<std::string> folders;
    for (const ManifestEntry& entry : manifest.entries) {
        expected[entry.path] = &entry;
        // Every folder on the way to a listed path is allowed. Example: lib/qt/x.so allows lib/qt
        // and lib.
        for (fs::path parent = fs::path(entry.path).parent_path(); !parent.empty();
             parent = parent.parent_path())
            folders.insert(parent.generic_string());
    }
    const std::string notOurs = "The folder " + root.string() +
                                " holds files that are not part of Lumivo Desktop (";
    std::error_code error;
    auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
    if (error)
        throw InstallError(systemError("Cannot read " + root.string(), error.value()));
    std::size_t found = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        // An error from increment() is only visible here, at the top of the next pass.
        if (error)
            throw InstallError(systemError("Cannot read " + root.string(), error.value()));
        if (cancel && cancel->load())
            throw InstallError("The update was cancelled.");
        const std::string relative = it->path().lexically_relative(root).generic_string();
        // The manifest does not list itself, so it is skipped rather than reported as foreign.
        if (relative == manifestFileName)
            continue;
        const fs::file_status status = it->symlink_status(error);
        if (error)
            throw InstallError(systemError("Cannot read " + it->path().string(), error.value()));
        if (fs::is_directory(status)) {
            if (!folders.count(relative))
                throw InstallError(notOurs + relative + ").");
            continue;
        }
        const auto listed = expected.find(relative);
        if (listed == expected.end())
            throw InstallError(notOurs + relative + ").");
        const ManifestEntry& entry = *listed->second;
        const std::string changed =
            "The installation in " + root.string() + " has been changed (" + relative + ").";
        if (fs::is_symlink(status)) {
            if (!entry.linkTarget || fs::read_symlink(it->path(), error).string() != *entry.linkTarget)
                throw InstallError(changed);
        } else if (fs::is_regular_file(status)) {
            if (entry.linkTarget || fs::file_size(it->path(), error) != entry.size || error ||
                sha256Of(it->path()) != entry.sha256)
                throw InstallError(changed);
        } else {
            throw InstallError(notOurs + relative + ").");
        }
        ++found;
    }
    // Each listed path can be matched at most once, so a count below the number of entries means
    // something listed is absent. The second loop only finds which entry to name in the message.
    if (found != expected.size()) {
        for (const ManifestEntry& entry : manifest.entries)
            if (!isThere(root / entry.path))
                throw InstallError("The installation in " + root.string() + " is incomplete (" +
                                   entry.path + " is missing).");
    }
}

// Returns nullopt when the path cannot be resolved, when the folder is the file system's root, or
// when it has no "data" folder. The location is replaceable only when it is outside the system
// package paths, both the folder and its parent are writable, and the manifest reads without
// error. notReplaceableReason gives the first check that failed. The parent must be writable
// because the swap renames entries inside it.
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
    if (isSystemPackagePath(root)) {
        location.updatedBySystem = true;
        location.notReplaceableReason = "This copy of Lumivo Desktop is updated by the system's "
                                        "package manager.";
    } else if (!canWrite(root) || !canWrite(root.parent_path())) {
        location.notReplaceableReason =
            "This copy of Lumivo Desktop is in a folder you cannot change.";
    } else {
        try {
            readManifest(root);
            location.replaceable = true;
        } catch (const InstallError&) {
            location.notReplaceableReason =
                "This copy of Lumivo Desktop was not installed from a release archive.";
        }
    }
    return location;
}

int FileOperations::exchange(const fs::path& a, const fs::path& b) {
    // RENAME_EXCHANGE swaps two existing paths in one step. The result is 0 on success, otherwise
    // errno.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0
                                                                                       : errno;
}

// RENAME_NOREPLACE fails with EEXIST rather than overwrite the target. EINVAL or ENOSYS means the
// flag is not supported, and only then does the check-then-rename fallback run.
int FileOperations::rename(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: the names are fresh random ones.
    if (isThere(to))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileOperations::removeAll(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    // remove_all treats a missing path as success, so the result is 0 in that case too.
    return error.value();
}

FileOperations& FileOperations::system() {
    static FileOperations operations;
    return operations;
}

// Draws new names until one is free. Example: /opt/app with ".failed-" can give
// /opt/app.failed-x7c2p0.
fs::path uniqueSibling(const fs::path& root, const std::string& infix) {
    for (;;) {
        fs::path candidate =
            root.parent_path() / (root.filename().string() + infix + randomLetters(6));
        if (!isThere(candidate))
            return candidate;
    }
}

namespace {

// Writes the root path with no newline. removePreviousInstall compares the first line of this file
// with the root. A failure to write is not reported.
void markPrevious(const fs::path& root, const fs::path& previous) {
    std::ofstream marker(previous / previousMarkerName, std::ios::trunc);
    marker << root.string();
}

std::string previousIsAt(const fs::path& root, const fs::path& previous) {
    return " The previous installation is in " + previous.string() + "; move it back to " +
           root.string() + " to use it again.";
}

} // namespace

// The staging folder must be a sibling of root, because the exchange and the renames do not move
// data between file systems. If exchange is unsupported, two renames follow. Should the second one
// fail, the old install is moved back, and if that also fails the error message tells the user
// where it is.
fs::path swapInUpdate(const fs::path& root, const fs::path& staging, FileOperations& files) {
    fs::path previous = uniqueSibling(root, previousInfix);
    // One atomic exchange: at no moment is there no program at the install's path.
    const int exchanged = files.exchange(staging, root);
    if (exchanged == 0) {
        // The staging folder's name now holds the old install; it keeps that name if it
        // cannot take its own.
        if (files.rename(staging, previous) != 0)
            previous = staging;
        markPrevious(root, previous);
        return previous;
    }
    // Any error other than "unsupported" leaves both folders where they were.
    if (exchanged != EINVAL && exchanged != ENOSYS)
        throw InstallError(systemError("Cannot swap in the update", exchanged));
    // A file system without exchange: two renames.
    if (const int moved = files.rename(root, previous); moved != 0)
        throw InstallError(systemError("Cannot move the installation aside", moved));
    if (const int swapped = files.rename(staging, root); swapped != 0) {
        if (files.rename(previous, root) != 0)
            throw InstallError(systemError("Cannot swap in the update", swapped) + "." +
                               previousIsAt(root, previous));
        throw InstallError(systemError("Cannot swap in the update", swapped));
    }
    markPrevious(root, previous);
    return previous;
}

// After the exchange, the marker written into `previous` sits at root, so it is removed from
// there. The fallback moves the failed update to a fresh ".failed-" sibling, moves the previous
// install back and then deletes the update.
void restorePrevious(const fs::path& root, const fs::path& previous, FileOperations& files) {
    if (files.exchange(previous, root) == 0) {
        // `previous` now holds the update that did not start: ours, made in this update.
        files.removeAll(previous);
        std::error_code ignored;
        fs::remove(root / previousMarkerName, ignored);
        return;
    }
    const fs::path failed = uniqueSibling(root, ".failed-");
    if (const int moved = files.rename(root, failed); moved != 0)
        throw InstallError(systemError("Cannot put the previous installation back", moved) + "." +
                           previousIsAt(root, previous));
    if (const int back = files.rename(previous, root); back != 0) {
        // Keep a program at the install's path: the update, as it was.
        files.rename(failed, root);
        throw InstallError(systemError("Cannot put the previous installation back", back) + "." +
                           previousIsAt(root, previous));
    }
    files.removeAll(failed);
    std::error_code ignored;
    fs::remove(root / previousMarkerName, ignored);
}

// Deletes only a sibling of root whose name is root's name plus ".previous-" or ".update-", and
// whose marker's first line equals root exactly. Example: for /opt/app, /opt/app.previous-abc123
// marked "/opt/app" is removed, but /tmp/app.previous-abc123 is not. Returns whether the deletion
// succeeded.
bool removePreviousInstall(const fs::path& root, const fs::path& previous) {
    const std::string prefix = root.filename().string() + previousInfix;
    const std::string name = previous.filename().string();
    const std::string stagingPrefix = root.filename().string() + ".update-";
    if (previous.parent_path() != root.parent_path() ||
        (name.rfind(prefix, 0) != 0 && name.rfind(stagingPrefix, 0) != 0))
        return false;
    std::ifstream marker(previous / previousMarkerName);
    std::string markedRoot;
    std::getline(marker, markedRoot);
    // A missing marker fails is_open and also leaves markedRoot empty; either way the answer is
    // false.
    if (!marker.is_open() || markedRoot != root.string())
        return false;
    return FileOperations::system().removeAll(previous) == 0;
}

// When test overrides are compiled in, a non-empty first line of data/test-version takes the place
// of the built-in version.
std::string programVersion(const fs::path& executable) {
#if LUMIVO_UPDATE_TEST_OVERRIDES
    std::ifstream in(executable.parent_path() / "data" / "test-version");
    std::string version;
    if (in && std::getline(in, version) && !version.empty())
        return version;
#else
    (void)executable;
#endif
    return LUMIVO_VERSION;
}

namespace {

// The parent gets the child's pid, or -1 when fork fails. The argument strings are built before
// the fork so that the child only uses memory it already has.
pid_t startProcess(const fs::path& executable, const std::vector<std::string>& arguments,
                   const std::string& healthFile) {
    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: a session of its own, so that it outlives the supervisor as any program
    // started from a menu does.
    ::setsid();
    // An empty healthFile removes the variable, so a child started for a rollback cannot inherit
    // one.
    if (healthFile.empty())
        ::unsetenv(healthFileVariable);
    else
        ::setenv(healthFileVariable, healthFile.c_str(), 1);
    std::vector<char*> raw;
    for (std::string& argument : argv)
        raw.push_back(argument.data());
    raw.push_back(nullptr);
    // A failed chdir is ignored, and the child keeps the supervisor's working folder.
    if (::chdir(executable.parent_path().c_str()) != 0) {
        // Started from wherever the supervisor is.
    }
    ::execv(executable.c_str(), raw.data());
    ::_exit(127);
}

void log(const std::string& line) {
    std::fprintf(stderr, "lumivo_desktop: %s\n", line.c_str());
}

} // namespace

// The health file lives in the previous folder and is deleted first, so a file left from an
// earlier try cannot count. The child's state is checked every 50 ms. If the health file appears,
// the update is kept. If the child exits first, or the deadline passes and the child is ended, the
// previous install is restored and started again with the rolled-back flag and no health file.
SupervisedOutcome superviseUpdatedProgram(const SupervisedStart& start) {
    using Clock = std::chrono::steady_clock;
    const fs::path health = start.previous / ".lumivo-update-healthy";
    std::error_code ignored;
    fs::remove(health, ignored);
    const fs::path updated = start.root / start.executableName;
    const pid_t child = startProcess(updated, {afterUpdateFlag}, health.string());
    // A failed fork (child < 0) skips the waiting and goes straight to the rollback.
    bool ended = child < 0;
    if (child > 0) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(start.deadlineMs);
        while (Clock::now() < deadline) {
            if (isThere(health)) {
                // The child goes on by itself; nothing waits for it.
                if (!removePreviousInstall(start.root, start.previous))
                    log("the previous installation in " + start.previous.string() +
                        " was left as it is");
                return SupervisedOutcome::healthy;
            }
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            // The deadline is shown in whole seconds, rounded down: 30000 ms gives "30 s".
            log("the updated program did not start within " +
                std::to_string(start.deadlineMs / 1000) + " s; it is ended");
            ::kill(child, SIGTERM);
            // SIGTERM gets up to 60 × 50 ms = 3 s before SIGKILL. The final blocking waitpid reaps
            // the child.
            for (int i = 0; i < 60 && ::waitpid(child, nullptr, WNOHANG) != child; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    log("the updated program did not start; the previous installation is put back");
    try {
        restorePrevious(start.root, start.previous);
    } catch (const InstallError& e) {
        log(e.what());
        return SupervisedOutcome::failed;
    }
    // After the restore, root holds the previous install, so the same path now starts the old
    // program.
    const pid_t old = startProcess(updated, {afterUpdateFlag, rolledBackFlag}, {});
    if (old < 0) {
        log("the previous installation could not be started again");
        return SupervisedOutcome::failed;
    }
    return SupervisedOutcome::rolledBack;
}

} // namespace lumivo::updates
