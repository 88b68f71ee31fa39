/*
 * Keeps one instance per user through an exclusive, nonblocking flock on instance.lock inside a
 * private folder. The lock is held while the object keeps the descriptor open, and the kernel
 * drops it when the process ends, so a crashed instance leaves no stale lock. acquire may be
 * called again and starts afresh, and acquireWaiting retries it while another process holds the
 * lock. A second launch reaches the holder through requestShowSettings, which connects to the
 * socket path and sends one request line.
 */
#include "linux/runner/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumivo::host {

std::string SingleInstance::defaultFolder() {
    // Takes the runtime directory only when absolute; otherwise a per-uid folder under /tmp is
    // used, e.g. uid 1000 gives /tmp/lumivo-desktop-1000.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::string(runtime) + "/lumivo-desktop";
    return "/tmp/lumivo-desktop-" + std::to_string(::getuid());
}

SingleInstance::SingleInstance(std::string folder) : _folder(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (_lockFd >= 0)
        ::close(_lockFd);
}

SingleInstance::Outcome SingleInstance::acquire() {
    if (_lockFd >= 0) { // asked again: a fresh try
        ::close(_lockFd);
        _lockFd = -1;
    }
    // EEXIST is accepted because an earlier run may have made the folder; its kind and owner are
    // checked next.
    if (::mkdir(_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        _error = "Cannot create " + _folder + ": " + std::strerror(errno);
        return Outcome::failed;
    }
    // The folder must be ours and private: in /tmp another user could have made it.
    struct stat info {};
    // lstat rather than stat, so a symlink at the path fails the directory test; the 077 mask
    // rejects any group or other bit, e.g. 0755 fails and 0700 passes.
    if (::lstat(_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        _error = _folder + " is not a private folder of this user.";
        return Outcome::failed;
    }
    const std::string lockPath = _folder + "/instance.lock";
    // O_NOFOLLOW refuses a symlink as the lock file.
    _lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_lockFd < 0) {
        _error = "Cannot open " + lockPath + ": " + std::strerror(errno);
        return Outcome::failed;
    }
    // The flock belongs to this open file, so closing _lockFd, in the destructor or on a fresh
    // try, releases it.
    if (::flock(_lockFd, LOCK_EX | LOCK_NB) == 0)
        return Outcome::first;
    // EWOULDBLOCK means another process holds the lock; the descriptor stays open, and the next
    // acquire closes it first.
    if (errno == EWOULDBLOCK)
        return Outcome::second;
    _error = "Cannot lock " + lockPath + ": " + std::strerror(errno);
    return Outcome::failed;
}

SingleInstance::Outcome SingleInstance::acquireWaiting(int attempts, int pauseMs) {
    Outcome outcome = acquire();
    // attempts counts the first try, e.g. 100 attempts 100 ms apart wait about 9.9 s at most; only
    // second is retried, while first and failed return at once.
    for (int attempt = 1; outcome == Outcome::second && attempt < attempts; ++attempt) {
        ::usleep(useconds_t(pauseMs) * 1000);
        outcome = acquire();
    }
    return outcome;
}

bool SingleInstance::requestShowSettings(int attempts, int pauseMs) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath();
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Each attempt makes a new socket and closes it afterwards; retries cover a listener that is
    // not up yet and a send that fell short.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                const size_t length = std::strlen(showSettingsRequest);
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a short send counts as a
                // failed attempt.
                const bool sent = ::send(fd, showSettingsRequest, length, MSG_NOSIGNAL) ==
                                  static_cast<ssize_t>(length);
                ::close(fd);
                if (sent)
                    return true;
            } else {
                ::close(fd);
            }
        }
        ::usleep(static_cast<useconds_t>(pauseMs) * 1000);
    }
    return false;
}

} // namespace lumivo::host
