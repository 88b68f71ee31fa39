#include "platform/user_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace lumivo {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw FileWriteError(what + " " + path.string() + ": " + std::strerror(error));
}

void writeAll(int fd, std::string_view bytes, const fs::path& dir) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot write a temporary file in", dir, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

std::optional<fs::path> userConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
        xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config";
    return std::nullopt;
}

void writeFileAtomically(const fs::path& file, std::string_view bytes) {
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        fail("Cannot create the folder", dir, ec.value());

    // Replacing a file flushes the new bytes before the rename, so that a crash leaves the old
    // file or the new one, never a truncated one in its place. A file that did not exist has
    // nothing to lose: a crash right after its creation leaves no file or a short one, which
    // its reader takes as missing or unreadable. That spares a new file the flush, the costly
    // step of a first start (each one waits for a journal commit).
    struct stat existing {};
    const bool replacing = ::lstat(file.c_str(), &existing) == 0;

    std::string pattern = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        fail("Cannot create a temporary file in", dir, errno);
    // Failures name the folder, not the temporary file's random name: the same trouble reads
    // the same at every attempt.
    const fs::path temp(pattern);
    try {
        writeAll(fd, bytes, dir);
        if (replacing && ::fdatasync(fd) != 0)
            fail("Cannot flush a temporary file in", dir, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("Cannot close a temporary file in", dir, error);
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("Cannot replace", file, error);
    }
    // The folder is not flushed: until the file system commits the rename on its own (within
    // seconds), a crash leaves the old file, whole.
}

} // namespace lumivo
