#pragma once

// The updater component the engine hands to the module: a stand-in for the updater plugin's
// component (data/engine/updater.so: QtAutoUpdater with its window, the appcast client over
// Qt Network and libcrypto, and the installer over libarchive), loaded by the first update
// check.

#include "engine/platform/plugin_library.h"
#include "platform/platform_components.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lumivo {

// What the engine knows of the build's updates, from which the plugin makes its component.
struct UpdaterPluginSettings {
    QString currentVersion;
    QByteArray dsaPublicKeyPem;
    QByteArray ed25519PublicKeyPem;
    QString caFile;         // test builds only: the one CA trusted; empty: the system's
    QString downloadFolder; // where a verified update is left
    std::filesystem::path executable; // the running program, whose install an update replaces
};

// The updater plugin's entry: `extern "C" AutoUpdater* lumivo_auto_updater(const
// UpdaterPluginSettings*)`, a new component the caller owns.
inline constexpr const char* updaterPluginEntryName = "lumivo_auto_updater";
using UpdaterPluginEntry = AutoUpdater* (*)(const UpdaterPluginSettings* settings);

// Until the first check the stand-in keeps the listener, the feed (checked as the component
// checks it) and the check interval, and runs the scheduled checks' timer itself; a check
// (the module's first one at start, the user's, a scheduled one) loads the plugin, hands the
// component what it kept and passes the call on; from then on every call goes to the
// component. Calls complete on a later turn of the event loop, as the component's do. A
// plugin that cannot be loaded fails each check with PlatformError naming it (a scheduled
// check reports it to the listener as the event "error").
class LazyAutoUpdater final : public QObject, public AutoUpdater {
    Q_OBJECT
public:
    LazyAutoUpdater(std::filesystem::path plugin, UpdaterPluginSettings settings,
                    QObject* parent = nullptr);
    ~LazyAutoUpdater() override;

    void setListener(UpdaterListener* listener) override;
    QCoro::Task<> setFeedUrl(std::string url) override;
    QCoro::Task<> setScheduledCheckInterval(int seconds) override;
    QCoro::Task<> checkForUpdates(bool inBackground) override;

    PluginLibrary& library() { return _library; }
    // The plugin's component; null until a check has loaded it.
    AutoUpdater* updater() const { return _updater.get(); }
    // The interval of the scheduled checks while the stand-in runs them; 0 when none.
    int scheduledInterval() const {
        return _schedule.isActive() ? _schedule.interval() / 1000 : 0;
    }

signals:
    void componentReady();

private:
    QCoro::Task<AutoUpdater*> _component();
    QCoro::Task<> _scheduledCheck();

    PluginLibrary _library;
    UpdaterPluginSettings _settings;
    std::unique_ptr<AutoUpdater> _updater;
    bool _making = false; // the component is being made and handed what was kept
    std::string _error;   // why the component could not be made
    UpdaterListener* _listener = nullptr;
    std::optional<std::string> _feedUrl;
    std::optional<int> _interval;
    QTimer _schedule;
};

} // namespace lumivo
