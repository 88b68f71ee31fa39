/*
 * Unpacks a release archive (tar, optionally gzip- or xz-compressed) into a fresh staging folder
 * beside the installation, checks the unpacked program, and leaves it ready to replace the current
 * one. prepareUpdate drives the whole path. It refuses an installation that cannot be replaced and
 * a version that is not newer, then makes the staging folder. Next it calls unpackArchive, which
 * canonicalizes the destination and hands off to unpackInto, and finally checkUnpackedInstall. Any
 * failure removes the staging folder and surfaces as InstallError. An optional shared atomic flag
 * cancels the work, and progress receives a fraction between 0 and 1.
 */
#include "engine/platform/linux/self_contained_install.h"

#include "engine/platform/updates/appcast.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivo::updates {

namespace fs = std::filesystem;

namespace {

// error is an errno value, taken either from std::error_code::value() or from errno itself.
std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Relative path components of an archive entry's name, without "." parts; refuses empty
// names, absolute paths and "..".
std::optional<fs::path> safeRelative(const char* name, std::string& why) {
    // The reason is written into why so the caller can put it into the message it throws.
    if (!name || !*name) {
        why = "an entry without a name";
        return std::nullopt;
    }
    const fs::path raw(name);
    if (raw.is_absolute() || name[0] == '/') {
        why = std::string("an absolute path: ") + name;
        return std::nullopt;
    }
    fs::path relative;
    // Iterating splits at '/', so "rel/./bin//x" yields rel, ".", bin, x, and a trailing slash
    // yields an empty part; the "." and empty parts are dropped, giving "rel/bin/x".
    for (const fs::path& part : raw) {
        const std::string text = part.string();
        if (text.empty() || text == ".")
            continue;
        // Any ".." is refused, even one that would stay inside, such as "rel/bin/../x".
        if (text == "..") {
            why = std::string("a path that leaves the folder: ") + name;
            return std::nullopt;
        }
        relative /= part;
    }
    // The result is empty for names like "." or "./"; the caller skips those.
    return relative;
}

// A link target that stays below the link's own folder: relative, no "..".
bool isInsideLinkTarget(const char* target) {
    // Empty and absolute targets are refused, and so is any target with a ".." part, such as
    // "../lib" or "a/../b".
    if (!target || !*target || target[0] == '/')
        return false;
    for (const fs::path& part : fs::path(target))
        if (part == "..")
            return false;
    return true;
}

// libarchive's message for the last failure; it may have none.
std::string archiveError(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown error";
}

// These owners free the libarchive handles even when an InstallError leaves unpackInto partway
// through.
struct ReadArchive {
    archive* handle = archive_read_new();
    ~ReadArchive() { archive_read_free(handle); }
};

struct WriteDisk {
    archive* handle = archive_write_disk_new();
    ~WriteDisk() { archive_write_free(handle); }
};

// Reads the archive one header at a time and checks each entry's name, type and declared size
// against limits. It then rewrites the entry's path under destination and writes it through the
// disk writer; only regular files carry data.
void unpackInto(const fs::path& archivePath, const fs::path& destination,
                const std::string& topFolder, const UnpackLimits& limits,
                const InstallProgress& progress, const std::atomic<bool>* cancel) {
    // A failed size lookup only turns off progress reports; it does not stop the unpacking.
    std::error_code sizeError;
    const std::uintmax_t archiveBytes = fs::file_size(archivePath, sizeError);
    ReadArchive in;
    archive_read_support_format_tar(in.handle);
    archive_read_support_format_gnutar(in.handle);
    archive_read_support_filter_gzip(in.handle);
    archive_read_support_filter_xz(in.handle);
    if (archive_read_open_filename(in.handle, archivePath.c_str(), size_t(64) * 1024) != ARCHIVE_OK)
        throw InstallError("The update cannot be read: " +
                           archiveError(in.handle));

    WriteDisk out;
    // Permissions (the executable bit) but never ownership; never through a link, never
    // "..", never over an existing file. The entries' names were checked to be relative
    // above; each is written at the destination's canonical path (no link above it either).
    archive_write_disk_set_options(out.handle,
                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                       ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                       ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                       ARCHIVE_EXTRACT_NO_OVERWRITE);

    // entries counts every header, including skipped ones such as "./"; total sums the declared
    // sizes.
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in.handle, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw InstallError("The update archive is damaged: " +
                               archiveError(in.handle));
        if (++entries > limits.maxEntries)
            throw InstallError("The update archive has too many entries.");
        if (cancel && cancel->load())
            throw InstallError("The update was cancelled.");
        // The fraction is compressed bytes read so far over the archive file's size; for example,
        // 3 MiB read of a 12 MiB file reports 0.25, capped at 1.0.
        if (progress && !sizeError && archiveBytes > 0)
            progress(std::min(1.0, double(archive_filter_bytes(in.handle, -1)) /
                                       double(archiveBytes)));

        std::string why;
        const std::optional<fs::path> named = safeRelative(archive_entry_pathname(entry), why);
        if (!named)
            throw InstallError("The update archive holds " + why);
        if (named->empty())
            continue; // "./"
        // Everything sits in the one folder of the release, whose name is its version.
        if (*named->begin() != topFolder)
            throw InstallError("The update archive must hold one folder, " + topFolder +
                               ", and nothing else (it holds " + named->string() + ").");
        // This strips the release folder; with topFolder "rel" the entry "rel/bin/app" becomes
        // "bin/app", while "rel" alone becomes "." and is skipped.
        const std::optional<fs::path> relative = named->lexically_relative(topFolder);
        if (relative->empty() || *relative == ".")
            continue; // the release's folder itself
        // Hard links are refused before anything is written for the entry.
        if (archive_entry_hardlink(entry))
            throw InstallError("The update archive holds a hard link: " + relative->string());
        // Only regular files, directories and links whose target stays inside pass this point.
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!isInsideLinkTarget(target))
                throw InstallError("The update archive holds a link out of its folder: " +
                                   relative->string() + " -> " + (target ? target : ""));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            throw InstallError("The update archive holds a special file: " + relative->string());
        }
        // A zero or negative (unknown) declared size adds nothing to total; the limit is checked
        // after each entry is added.
        const la_int64_t size = archive_entry_size(entry);
        if (size > 0)
            total += std::uint64_t(size);
        if (total > limits.maxTotalBytes)
            throw InstallError("The update archive unpacks to more than the limit.");

        // destination is already canonical, so the absolute path written here contains no link
        // above the entry.
        const fs::path target = destination / *relative;
        archive_entry_set_pathname(entry, target.c_str());
        // Plain permissions only: no set-user or set-group bits, nothing writable by others.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(out.handle, entry) != ARCHIVE_OK)
            throw InstallError("The update cannot be unpacked: " +
                               archiveError(out.handle));
        // Directories and links have no data blocks; their header alone creates them.
        if (type == AE_IFREG) {
            std::uint64_t written = 0;
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(in.handle, &block, &length, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    throw InstallError("The update archive is damaged: " +
                                       archiveError(in.handle));
                // The bytes actually written may not exceed the declared size counted toward
                // maxTotalBytes. For example, with 100 declared and blocks of 64 and 64, the
                // second block brings the count to 128 and throws.
                written += length;
                if (written > std::uint64_t(size > 0 ? size : 0))
                    throw InstallError("The update archive is damaged: an entry is longer "
                                       "than it says.");
                if (archive_write_data_block(out.handle, block, length, offset) != ARCHIVE_OK)
                    throw InstallError("The update cannot be unpacked: " +
                                       archiveError(out.handle));
            }
        }
        // This completes the entry on disk, applying its permissions and time.
        if (archive_write_finish_entry(out.handle) != ARCHIVE_OK)
            throw InstallError("The update cannot be unpacked: " +
                               archiveError(out.handle));
    }
    // Closing applies the metadata the disk writer defers, such as directory times and
    // permissions, so its result is checked too.
    if (archive_write_close(out.handle) != ARCHIVE_OK)
        throw InstallError("The update cannot be unpacked: " +
                           archiveError(out.handle));
}

// Runs the program with one argument and returns what it printed; throws InstallError
// when it does not end with 0 within the timeout.
QString runProgram(const fs::path& executable, const QString& argument, int timeoutMs) {
    // Blocking run with a timeout; stdout is the result, and stderr is used only in the failure
    // message.
    QProcess process;
    // Separate channels keep stderr out of the stdout that callers compare exactly.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the check is shown, and it reaches no desktop service.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    // The child does not inherit the variable named by healthFileVariable from this process.
    environment.remove(QString::fromLatin1(healthFileVariable));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(executable.parent_path().string()));
    process.start(QString::fromStdString(executable.string()), {argument});
    // waitForFinished returns false both on timeout and when the program fails to start; error()
    // tells the two apart.
    if (!process.waitForFinished(timeoutMs)) {
        const QString why = process.error() == QProcess::Timedout
                                ? QStringLiteral("it did not finish in time")
                                : process.errorString();
        // Kill, then wait up to a second so the process is reaped before the throw.
        process.kill();
        process.waitForFinished(1000);
        throw InstallError("The updated program does not run (" + argument.toStdString() +
                           ": " + why.toStdString() + ").");
    }
    // A crash counts as failure just like a nonzero exit code; at most 300 characters of stderr go
    // into the message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        throw InstallError("The updated program does not run (" + argument.toStdString() +
                           " failed" +
                           (errors.isEmpty() ? std::string()
                                             : ": " + errors.left(300).toStdString()) +
                           ").");
    }
    // Trimming removes the trailing newline, so callers can compare the output exactly.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

// fs::canonical fails when destination does not exist, and it resolves any links in the path, so
// entries are never written through a link above them.
void unpackArchive(const fs::path& archive, const fs::path& destination,
                   const std::string& topFolder, const UnpackLimits& limits,
                   const InstallProgress& progress, const std::atomic<bool>* cancel) {
    std::error_code error;
    const fs::path canonical = fs::canonical(destination, error);
    if (error)
        throw InstallError(systemError("Cannot unpack into " + destination.string(),
                                       error.value()));
    unpackInto(archive, canonical, topFolder, limits, progress, cancel);
}

void checkUnpackedInstall(const fs::path& root, const std::string& executableName,
                          const std::string& version, int timeoutMs) {
    const fs::path executable = root / executableName;
    // lstat does not follow links, so a link named like the program is refused; the program must
    // be a regular file with the owner execute bit.
    struct stat info {};
    if (::lstat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0)
        throw InstallError("The update has no program " + executableName + ".");
    std::error_code error;
    if (!fs::is_directory(root / "data", error))
        throw InstallError("The update has no data folder.");
    verifyInstall(root);
    // The manifest's version must match exactly; on a mismatch it is read a second time for the
    // message.
    if (readManifest(root).version != version)
        throw InstallError("The update is not version " + version + " (its list of files says " +
                           readManifest(root).version + ").");
    // The program must print exactly its file name, a space and the version, for example "app
    // 2.1.0".
    const QString expected = QString::fromStdString(executableName + " " + version);
    const QString reported = runProgram(executable, QStringLiteral("--version"), timeoutMs);
    if (reported != expected)
        throw InstallError("The update is not version " + version + " (the program says \"" +
                           reported.left(100).toStdString() + "\").");
    // Only the end of the trimmed output is checked, so lines printed before it do not matter.
    const QString selfTest = runProgram(executable, QStringLiteral("--self-test"), timeoutMs);
    if (!selfTest.endsWith(QStringLiteral("self-test passed")))
        throw InstallError("The updated program does not run (its self-test said nothing).");
}

// Returns the staging folder holding the checked release. The caller owns it from then on; on
// failure it has already been removed.
fs::path prepareUpdate(const InstallLocation& install, const fs::path& archive,
                       const std::string& version, const std::string& currentVersion,
                       const InstallProgress& progress, const std::atomic<bool>* cancel) {
    if (!install.replaceable)
        throw InstallError(install.notReplaceableReason.empty()
                               ? "This installation cannot be replaced by the update."
                               : install.notReplaceableReason);
    // An empty result, meaning versions that cannot be compared, is refused just like an older or
    // equal version.
    const std::optional<int> order =
        compareVersions(QString::fromStdString(version), QString::fromStdString(currentVersion));
    if (!order || *order <= 0)
        throw InstallError("The update's version " + version + " is not newer than " +
                           currentVersion + ".");
    fs::path staging;
    try {
        verifyInstall(install.root, cancel);
        // mkdtemp replaces the six X's in place, for example turning "/opt/app" into a sibling
        // such as "/opt/app.update-" followed by six random characters.
        std::string pattern = install.root.string() + ".update-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw InstallError(systemError("Cannot make a folder beside " + install.root.string(),
                                           errno));
        staging = pattern;
        ::chmod(staging.c_str(), 0755);
        // The default UnpackLimits are used, and the archive must hold only the folder named by
        // the prefix and version.
        unpackArchive(archive, staging, installFolderPrefix + version, {}, progress, cancel);
        // Unpacking is reported as complete here; only the new program's checks remain.
        if (progress)
            progress(1.0); // what remains is the new program's checks
        if (cancel && cancel->load())
            throw InstallError("The update was cancelled.");
        checkUnpackedInstall(staging, install.executable.filename().string(), version);
        return staging;
    } catch (const InstallError&) {
        if (!staging.empty())
            FileOperations::system().removeAll(staging);
        throw;
    } catch (const std::exception& e) {
        if (!staging.empty())
            FileOperations::system().removeAll(staging);
        throw InstallError(std::string("The update could not be installed: ") + e.what());
    } catch (...) {
        if (!staging.empty())
            FileOperations::system().removeAll(staging);
        throw InstallError("The update could not be installed.");
    }
}

// Returns whether the process started, running it in the executable's folder and apart from this
// process.
bool startDetached(const fs::path& executable, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments)
        list.push_back(QString::fromStdString(argument));
    return QProcess::startDetached(QString::fromStdString(executable.string()), list,
                                   QString::fromStdString(executable.parent_path().string()));
}

} // namespace lumivo::updates
