/*
 * Serves the running instance's Unix socket for later launches. listen binds a nonblocking socket
 * and watches it with a QSocketNotifier. _accept takes every pending connection and gives each its
 * own notifier and buffer in _connections, keyed by fd. _read drains what a connection sent and
 * counts complete request lines. A connection stays open across reads until the peer closes, a
 * read fails, or unanswered bytes pile up. The destructor closes every connection and its notifier
 * before the listening socket.
 */
#include "linux/runner/show_settings_listener.h"

#include "linux/runner/single_instance.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumivo::host {

namespace {

// Bytes left after the last newline that may stay buffered; a request line is far shorter, so more
// means the sender is not a client of this program.
constexpr std::size_t maxUnansweredBytes = 256;

} // namespace

ShowSettingsListener::ShowSettingsListener(std::function<void()> onRequest, QObject* parent)
    : QObject(parent), _onRequest(std::move(onRequest)) {}

ShowSettingsListener::~ShowSettingsListener() {
    while (!_connections.empty())
        _close(_connections.begin()->first);
    _notifier.reset();
    if (_fd >= 0)
        ::close(_fd);
}

bool ShowSettingsListener::listen(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, so a path of exactly its size is refused too.
    if (path.size() >= sizeof(address.sun_path)) {
        _error = "the socket path is too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        _error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());
    // The user's alone (the instance folder is private too): nobody else asks for the settings.
    const char* failed = nullptr;
    // A failure in any of the three steps closes fd and reports the step with errno's text; _fd is
    // set only on success.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        failed = "bind";
    else if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0)
        failed = "chmod";
    else if (::listen(fd, 8) != 0)
        failed = "listen";
    if (failed) {
        _error = std::string(failed) + " " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    _fd = fd;
    _notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { _accept(); });
    return true;
}

void ShowSettingsListener::_accept() {
    for (;;) {
        // Loops until accept4 fails, since one activation can stand for several queued
        // connections. Accepted sockets are nonblocking so that _read can drain them.
        const int fd = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return; // EAGAIN: all taken; anything else: the next activation tries again
        // The fd cannot already be a key, since an open descriptor number is not reused and _close
        // erases the entry when it closes one.
        Connection& connection = _connections[fd];
        connection.fd = fd;
        connection.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(connection.notifier.get(), &QSocketNotifier::activated, this,
                [this, fd] { _read(fd); });
    }
}

void ShowSettingsListener::_read(int fd) {
    const auto found = _connections.find(fd);
    if (found == _connections.end())
        return;
    std::string& buffer = found->second.buffer;
    char chunk[512];
    bool ended = false;
    for (;;) {
        // Reads until the socket would block, the peer closes (0) or a read fails; EAGAIN,
        // EWOULDBLOCK and EINTR leave the connection open.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            // Stops after more than 1024 bytes so one call cannot grow the buffer without bound;
            // data left in the socket fires the notifier again.
            if (buffer.size() > 2 * sizeof chunk)
                break; // more than one of ours ever sends; looked at below
            continue;
        }
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        break;
    }
    const std::string request(showSettingsRequest);
    int requests = 0;
    // Each complete line is consumed and counts only if it equals the request including its
    // newline, e.g. "show-settings\n" counts and "hello\n" is dropped.
    for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        if (buffer.compare(0, end + 1, request) == 0)
            ++requests;
        buffer.erase(0, end + 1);
    }
    // Only a partial line remains here, so the size test measures bytes sent without a newline.
    if (ended || buffer.size() > maxUnansweredBytes)
        _close(fd);
    // Once the connection is dealt with.
    for (int i = 0; i < requests; ++i)
        _onRequest();
}

void ShowSettingsListener::_close(int fd) {
    const auto found = _connections.find(fd);
    if (found == _connections.end())
        return;
    // The notifier goes before close so it never watches a closed, possibly reused descriptor.
    found->second.notifier.reset();
    ::close(fd);
    _connections.erase(found);
}

} // namespace lumivo::host
