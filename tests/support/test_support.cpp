/*
 * Implements the test helpers: a temporary folder that removes itself, a read-only folder and a
 * tiny tmpfs disk built from mounts in a per-thread private mount namespace, file read and write
 * shortcuts, and a Qt message capture. ReadOnlyFolder and SmallDisk share the namespace that
 * privateMountNamespace() sets up once per thread, and both undo their mounts with a lazy detach.
 * LogCapture installs a handler that appends to a single process-wide list, which every capture
 * object reads and clears.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>

namespace lumivo::testing {
namespace {
// A function-local static, so the list exists before the first message arrives; all LogCapture
// objects share it.
std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
}
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    captured().push_back(message.toStdString());
}
} // namespace

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string becomes the created
    // folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumivo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Gives the owner full rights on the top folder first, so a test that took them away does not
    // block remove_all. Errors go to ec, so the destructor never throws.
    std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(_path, ec);
}

namespace {

// This thread's own mount namespace, where nothing propagates back to the system's; made
// once. Nothing, or why it cannot be made.
std::optional<std::string> privateMountNamespace() {
    // thread_local because unshare affects only the calling thread; the outcome is computed on the
    // first call in each thread and reused after that. Making / recursively private keeps the
    // later bind and tmpfs mounts from propagating to the system's namespace.
    thread_local const std::optional<std::string> outcome = []() -> std::optional<std::string> {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("cannot make a mount namespace: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        return std::nullopt;
    }();
    return outcome;
}

} // namespace

std::optional<std::string> ReadOnlyFolder::unavailable() {
    return privateMountNamespace();
}

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : _folder(std::move(folder)) {
    if (const auto why = privateMountNamespace())
        throw std::runtime_error(*why);
    const char* path = _folder.c_str();
    if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("cannot bind " + _folder.string() + ": " + std::strerror(errno));
    _mounted = true;
    // A bind mount ignores MS_RDONLY when it is first made, so read-only needs a second remount.
    // If that remount fails, the bind is undone here, because the destructor does not run for a
    // constructor that throws.
    if (::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // errno is saved because release() may overwrite it.
        const int error = errno;
        release();
        throw std::runtime_error("cannot make " + _folder.string() +
                                 " read-only: " + std::strerror(error));
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    release();
}

void ReadOnlyFolder::release() {
    // MNT_DETACH unmounts lazily, even while files inside are open. _mounted stays true on
    // failure, so a later call retries.
    if (_mounted && ::umount2(_folder.c_str(), MNT_DETACH) == 0)
        _mounted = false;
}

SmallDisk::SmallDisk(std::filesystem::path folder, std::size_t bytes) : _folder(std::move(folder)) {
    if (const auto why = privateMountNamespace())
        throw std::runtime_error(*why);
    // mode=0700 limits the new disk's root to its owner.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", _folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        throw std::runtime_error("cannot mount a small disk on " + _folder.string() + ": " +
                                 std::strerror(errno));
    _mounted = true;
}

SmallDisk::~SmallDisk() {
    if (_mounted)
        ::umount2(_folder.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
    std::ofstream filler(_folder / ".filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Writes 4096-byte blocks, flushing each one, until a write or flush fails.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush()) {
    }
    // The last bytes of a page.
    filler.clear();
    // clear() resets the failed state; then single bytes are written and flushed, at most 4096,
    // until one fails, so not even a partial block is left free.
    for (int i = 0; i < 4096 && filler.put('x').flush(); ++i) {
    }
}

void SmallDisk::makeRoom() {
    std::filesystem::remove(_folder / ".filler");
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // Creates any missing parent folders; the file is truncated and written in binary, so the text
    // is stored byte for byte.
    std::ofstream(path, std::ios::binary) << text;
}

// The previous handler is kept for the destructor to restore. The shared list is cleared so lines
// captured earlier are not reported.
LogCapture::LogCapture() : _previous(qInstallMessageHandler(collect)) {
    captured().clear();
}
LogCapture::~LogCapture() {
    qInstallMessageHandler(_previous);
}
const std::vector<std::string>& LogCapture::lines() const {
    return captured();
}
void LogCapture::clear() {
    captured().clear();
}

bool LogCapture::contains(const std::string& text) const {
    return count(text) > 0;
}

std::size_t LogCapture::count(const std::string& text) const {
    std::size_t n = 0;
    // Counts lines that contain text as a substring, so a line holding it twice counts once.
    for (const auto& line : captured())
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

} // namespace lumivo::testing
