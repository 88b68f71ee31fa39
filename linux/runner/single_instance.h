#pragma once

#include <string>

namespace lumivo::host {

// One running instance per login session: an exclusive lock on a file in the user's
// runtime folder. The lock goes with the process, so a crashed instance leaves nothing
// that locks the user out.
class SingleInstance {
public:
    // $XDG_RUNTIME_DIR/lumivo-desktop, or a private per-user folder under /tmp.
    static std::string defaultFolder();

    explicit SingleInstance(std::string folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Outcome { first, second, failed };
    Outcome acquire();
    // acquire(), tried up to `attempts` times `pauseMs` apart while another instance holds
    // the lock: for a program started by the one it replaces, which is ending.
    Outcome acquireWaiting(int attempts, int pauseMs);
    const std::string& error() const { return _error; }

    // Where the running instance listens for show-settings requests.
    std::string socketPath() const { return _folder + "/show-settings.sock"; }

    // A second instance's request to the first one: up to `attempts` connections, `pauseMs`
    // apart. True when the request was delivered.
    bool requestShowSettings(int attempts = 40, int pauseMs = 50) const;

private:
    std::string _folder;
    int _lockFd = -1;
    std::string _error;
};

inline constexpr const char* showSettingsRequest = "show-settings\n";

} // namespace lumivo::host
