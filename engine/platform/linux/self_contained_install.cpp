#include "engine/platform/linux/self_contained_install.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivo::updates {

namespace fs = std::filesystem;

namespace {

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Relative path components of an archive entry's name, without "." parts; refuses empty
// names, absolute paths and "..".
std::optional<fs::path> safeRelative(const char* name, std::string& why) {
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
    for (const fs::path& part : raw) {
        const std::string text = part.string();
        if (text.empty() || text == ".")
            continue;
        if (text == "..") {
            why = std::string("a path that leaves the folder: ") + name;
            return std::nullopt;
        }
        relative /= part;
    }
    return relative;
}

// A link target that stays below the link's own folder: relative, no "..".
bool isInsideLinkTarget(const char* target) {
    if (!target || !*target || target[0] == '/')
        return false;
    for (const fs::path& part : fs::path(target))
        if (part == "..")
            return false;
    return true;
}

struct ReadArchive {
    archive* handle = archive_read_new();
    ~ReadArchive() { archive_read_free(handle); }
};

struct WriteDisk {
    archive* handle = archive_write_disk_new();
    ~WriteDisk() { archive_write_free(handle); }
};

void unpackInto(const fs::path& archivePath, const fs::path& destination,
                const UnpackLimits& limits) {
    ReadArchive in;
    archive_read_support_format_tar(in.handle);
    archive_read_support_format_gnutar(in.handle);
    archive_read_support_filter_gzip(in.handle);
    archive_read_support_filter_xz(in.handle);
    if (archive_read_open_filename(in.handle, archivePath.c_str(), size_t(64) * 1024) != ARCHIVE_OK)
        throw InstallError("The update cannot be read: " +
                           std::string(archive_error_string(in.handle)));

    WriteDisk out;
    // Permissions (the executable bit) but never ownership; never through a link, never
    // "..", never over an existing file. The entries' names were checked to be relative
    // above; each is written at the destination's canonical path (no link above it either).
    archive_write_disk_set_options(out.handle,
                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                       ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                       ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                       ARCHIVE_EXTRACT_NO_OVERWRITE);

    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in.handle, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw InstallError("The update archive is damaged: " +
                               std::string(archive_error_string(in.handle)));
        if (++entries > limits.maxEntries)
            throw InstallError("The update archive has too many entries.");

        std::string why;
        const std::optional<fs::path> relative = safeRelative(archive_entry_pathname(entry), why);
        if (!relative)
            throw InstallError("The update archive holds " + why);
        if (relative->empty())
            continue; // the archive's own root folder
        if (archive_entry_hardlink(entry))
            throw InstallError("The update archive holds a hard link: " + relative->string());
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!isInsideLinkTarget(target))
                throw InstallError("The update archive holds a link out of its folder: " +
                                   relative->string() + " -> " + (target ? target : ""));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            throw InstallError("The update archive holds a special file: " + relative->string());
        }
        const la_int64_t size = archive_entry_size(entry);
        if (size > 0)
            total += std::uint64_t(size);
        if (total > limits.maxTotalBytes)
            throw InstallError("The update archive unpacks to more than the limit.");

        const fs::path target = destination / *relative;
        archive_entry_set_pathname(entry, target.c_str());
        // Plain permissions only: no set-user or set-group bits, nothing writable by others.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(out.handle, entry) != ARCHIVE_OK)
            throw InstallError("The update cannot be unpacked: " +
                               std::string(archive_error_string(out.handle)));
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
                                       std::string(archive_error_string(in.handle)));
                written += length;
                if (written > std::uint64_t(size > 0 ? size : 0))
                    throw InstallError("The update archive is damaged: an entry is longer "
                                       "than it says.");
                if (archive_write_data_block(out.handle, block, length, offset) != ARCHIVE_OK)
                    throw InstallError("The update cannot be unpacked: " +
                                       std::string(archive_error_string(out.handle)));
            }
        }
        if (archive_write_finish_entry(out.handle) != ARCHIVE_OK)
            throw InstallError("The update cannot be unpacked: " +
                               std::string(archive_error_string(out.handle)));
    }
    if (archive_write_close(out.handle) != ARCHIVE_OK)
        throw InstallError("The update cannot be unpacked: " +
                           std::string(archive_error_string(out.handle)));
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

void unpackArchive(const fs::path& archive, const fs::path& destination,
                   const UnpackLimits& limits) {
    std::error_code error;
    if (!fs::create_directory(destination, error) || error)
        throw InstallError(systemError("Cannot make " + destination.string(),
                                       error ? error.value() : EEXIST));
    ::chmod(destination.c_str(), 0755);
    try {
        unpackInto(archive, fs::canonical(destination), limits);
    } catch (...) {
        removeQuietly(destination);
        throw;
    }
}

void checkUnpackedInstall(const fs::path& root, const std::string& executableName,
                          int timeoutMs) {
    const fs::path executable = root / executableName;
    struct stat info {};
    if (::lstat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0)
        throw InstallError("The update has no program " + executableName + ".");
    std::error_code error;
    if (!fs::is_directory(root / "data", error))
        throw InstallError("The update has no data folder.");

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QString::fromStdString(executable.string()), {QStringLiteral("--version")});
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        throw InstallError("The updated program does not run: " +
                           process.errorString().toStdString());
    }
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        !output.startsWith(QString::fromStdString(executableName + " ")))
        throw InstallError("The updated program does not run (its version check failed).");
}

void prepareUpdate(const InstallLocation& install, const fs::path& archive) {
    if (!install.replaceable)
        throw InstallError("This installation cannot be replaced by the update.");
    const fs::path staging = install.stagingFolder();
    removeQuietly(staging);
    unpackArchive(archive, staging);
    try {
        checkUnpackedInstall(staging, install.executable.filename().string());
    } catch (...) {
        removeQuietly(staging);
        throw;
    }
}

void swapInUpdate(const InstallLocation& install) {
    const fs::path staging = install.stagingFolder();
    const fs::path previous = install.previousFolder();
    removeQuietly(previous);
    // One atomic exchange: at no moment is there no program at the install's path.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install.root.c_str(),
                    RENAME_EXCHANGE) == 0) {
        if (::rename(staging.c_str(), previous.c_str()) != 0) {
            const int error = errno;
            // Keep what was there: exchange back.
            ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install.root.c_str(),
                        RENAME_EXCHANGE);
            throw InstallError(systemError("Cannot keep the previous installation", error));
        }
        return;
    }
    if (errno != EINVAL && errno != ENOSYS)
        throw InstallError(systemError("Cannot swap in the update", errno));
    // A file system without exchange: two renames.
    if (::rename(install.root.c_str(), previous.c_str()) != 0)
        throw InstallError(systemError("Cannot move the installation aside", errno));
    if (::rename(staging.c_str(), install.root.c_str()) != 0) {
        const int error = errno;
        ::rename(previous.c_str(), install.root.c_str());
        throw InstallError(systemError("Cannot swap in the update", error));
    }
}

void restorePrevious(const InstallLocation& install) {
    const fs::path previous = install.previousFolder();
    const fs::path failed = install.stagingFolder();
    removeQuietly(failed);
    if (::renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, install.root.c_str(),
                    RENAME_EXCHANGE) == 0) {
        ::rename(previous.c_str(), failed.c_str());
        removeQuietly(failed);
        return;
    }
    if (::rename(install.root.c_str(), failed.c_str()) == 0 &&
        ::rename(previous.c_str(), install.root.c_str()) == 0)
        removeQuietly(failed);
}

bool startDetached(const fs::path& executable, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments)
        list.push_back(QString::fromStdString(argument));
    return QProcess::startDetached(QString::fromStdString(executable.string()), list,
                                   QString::fromStdString(executable.parent_path().string()));
}

} // namespace lumivo::updates
