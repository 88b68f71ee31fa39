#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace lumivo::host {

// The running instance's end of SingleInstance::requestShowSettings: a Unix stream socket at
// the instance's socket path, readable by its user only, served from the event loop. Each
// "show-settings\n" line a connection sends calls `onRequest`; a connection that sends more
// than 256 bytes without one is not one of ours and is closed.
class ShowSettingsListener final : public QObject {
public:
    explicit ShowSettingsListener(std::function<void()> onRequest, QObject* parent = nullptr);
    ~ShowSettingsListener() override;
    ShowSettingsListener(const ShowSettingsListener&) = delete;
    ShowSettingsListener& operator=(const ShowSettingsListener&) = delete;

    // Listens at `path`; a socket left there is replaced (the caller holds the instance
    // lock, so it belongs to an instance that crashed). False, with error(), when it cannot.
    bool listen(const std::string& path);
    const std::string& error() const { return _error; }
    int connectionCount() const { return static_cast<int>(_connections.size()); }

private:
    struct Connection {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        std::string buffer;
    };
    void _accept();
    void _read(int fd);
    void _close(int fd);

    std::function<void()> _onRequest;
    int _fd = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::map<int, Connection> _connections;
    std::string _error;
};

} // namespace lumivo::host
