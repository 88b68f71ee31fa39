#pragma once

#include "virtual_clock.h"

#include <QtGlobal>
#include <filesystem>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo::testing {

template <typename T> struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <typename T>
QCoro::Task<> captureOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Starts a task and lets the virtual clock run what is due now (and, with `allowed`, up to
// that much virtual time) until the task finishes. Rethrows the task's failure; throws
// when the task does not finish.
template <typename T>
T run(QCoro::Task<T> task, VirtualClock& clock, Duration allowed = Duration::zero()) {
    auto out = std::make_shared<Outcome<T>>();
    [[maybe_unused]] auto running = captureOutcome(std::move(task), out);
    clock.runPending();
    const DateTime limit = clock.now() + allowed;
    while (!out->done && clock.pendingCount() > 0 && clock.now() < limit)
        clock.runNext();
    if (!out->done)
        throw std::logic_error("task did not finish");
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// Makes an existing folder read-only for this thread, as a read-only disk or a home mounted
// read-only does, for root too (which chmod does not stop): the folder is bind-mounted
// read-only over itself in a mount namespace of the thread's own. Writable again at
// release() or at the end. Needs the privilege to make a mount namespace (root, as in CI);
// `unavailable()` says why it cannot be had otherwise.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Why no folder can be made read-only here; nothing when one can.
    static std::optional<std::string> unavailable();
    void release();

private:
    std::filesystem::path _folder;
    bool _mounted = false;
};

// A small disk of its own (a tmpfs of `bytes`) mounted on an existing folder for this thread,
// in the same mount namespace as ReadOnlyFolder, which hides what the folder held until the
// end. fill() takes every byte left, so that the next write meets a full disk.
class SmallDisk {
public:
    SmallDisk(std::filesystem::path folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    void fill();
    // Gives back what fill() took.
    void makeRoom();

private:
    std::filesystem::path _folder;
    bool _mounted = false;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Collects Qt's debug, warning and critical messages while it exists.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const;
    bool contains(const std::string& text) const;
    std::size_t count(const std::string& text) const;
    void clear();

private:
    QtMessageHandler _previous;
};

} // namespace lumivo::testing
