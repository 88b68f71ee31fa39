#pragma once

#include "engine/platform/linux/install_location.h"
#include "engine/platform/linux/update_window.h"
#include "engine/platform/updates/appcast_client.h"
#include "platform/platform_components.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

namespace lumivo {

struct QtAutoUpdaterOptions {
    updates::AppcastClientOptions client; // currentVersion, keys, CA list, limits, folder
    // The running program; its install is the one an update replaces.
    std::filesystem::path executable;
};

// The auto-updater component on Linux, over the appcast client: checks the feed (on request
// and at the scheduled interval), shows its own window in a foreground check (and in a
// background one only when an update is found), downloads and verifies the update when the
// user installs it, installs it into a self-contained install the user may replace, starts
// the new program and asks the program to end ("before-quit-for-update"). An install the
// user cannot replace is never touched: the window names the new version and where to get it.
//
// Every operation completes on a later turn of the event loop; events reach the listener
// from the event loop.
class QtAutoUpdater final : public QObject, public AutoUpdater {
    Q_OBJECT
public:
    explicit QtAutoUpdater(QtAutoUpdaterOptions options, QObject* parent = nullptr);
    ~QtAutoUpdater() override;

    void setListener(UpdaterListener* listener) override { _listener = listener; }
    // Throws PlatformError for a URL that is not https.
    QCoro::Task<> setFeedUrl(std::string url) override;
    QCoro::Task<> setScheduledCheckInterval(int seconds) override;
    QCoro::Task<> checkForUpdates(bool inBackground) override;

    UpdateWindowModel& windowModel() { return _model; }
    UpdateWindow& window() { return _window; }
    int scheduledInterval() const { return _schedule.isActive() ? _schedule.interval() / 1000 : 0; }

private:
    void _start(bool foreground);
    void _emit(const char* event, const QString& errorText = {});
    void _onUpToDate();
    void _onAvailable(const updates::AppcastItem& item);
    void _onDownloaded(const QString& path, const updates::AppcastItem& item);
    void _onFailed(const QString& error);
    void _install();
    void _installed(const updates::InstallLocation& install,
                    const std::filesystem::path& staging, const QString& error, bool cancelled,
                    const QString& path, const updates::AppcastItem& item);
    QString _byHand(const updates::AppcastItem& item) const;
    void _later();
    void _closeWindow();
    QString _linkOf(const updates::AppcastItem& item) const;

    QtAutoUpdaterOptions _options;
    updates::AppcastClient _client;
    UpdateWindowModel _model;
    UpdateWindow _window{_model};
    UpdaterListener* _listener = nullptr;
    QUrl _feedUrl;
    QTimer _schedule;
    bool _checking = false;   // a check or download is under way
    bool _foreground = false; // the user is watching it
    std::optional<updates::AppcastItem> _found;
    QString _announced;
    // The unpacking and checking of a downloaded update, and its cancel flag.
    std::unique_ptr<QThread> _installThread;
    std::shared_ptr<std::atomic<bool>> _installCancel; // the version the window last offered; a background check stays quiet
};

} // namespace lumivo
