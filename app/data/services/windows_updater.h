#pragma once

#include "core/time/scheduler.h"
#include "platform/platform_components.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

// The program's side of the auto-updater component: hands it the update feed once, checks
// quietly at start and every hour, runs a visible check when the user asks, logs the
// component's errors and ends the process when the component is about to install an update.
//
// Without a component (a build with no updater) or with a feed URL that is not HTTPS, updates
// stay off without an error; a user check then fails with the state error
// notConfiguredMessage. A copy that the system updates (a distribution's package; the engine
// hands over `externalUpdatesMessage`) never checks: a user check fails with that message.
class WindowsUpdater final : public UpdaterListener {
public:
    using ExitFunction = std::function<void(int)>;

    static constexpr const char* notConfiguredMessage =
        "Updates are not configured for this build.";
    // The component's own scheduled check interval, in seconds.
    static constexpr int componentCheckInterval = 3600;
    // The period of the background check timer.
    static constexpr Duration checkPeriod = std::chrono::seconds(3600);

    WindowsUpdater(AutoUpdater* component, std::string feedUrl, Scheduler& scheduler,
                   ExitFunction exitProcess, std::string externalUpdatesMessage = {});
    ~WindowsUpdater() override;
    WindowsUpdater(const WindowsUpdater&) = delete;
    WindowsUpdater& operator=(const WindowsUpdater&) = delete;

    // The process's updater (a lookup into the module); std::logic_error before it exists.
    static WindowsUpdater& instance();

    // Configures the feed and the background checks once; later calls do nothing. Failures
    // of the component's calls end it and reach the caller. Does nothing for a copy the
    // system updates.
    QCoro::Task<> initialize();
    // A check the user asked for: the component shows its own windows. Throws StateError:
    // the external updates message for a copy the system updates, notConfiguredMessage
    // while the feed is not configured.
    QCoro::Task<> checkForUpdates();

    bool configured() const { return _configured; }
    bool updatedExternally() const { return !_externalUpdatesMessage.empty(); }
    bool checkTimerRunning() const { return _checkTimer && _checkTimer->isActive(); }

    void onUpdaterEvent(const std::string& event, const std::string& errorText) override;

    // Whether `url` parses as an absolute https URL with a host.
    static bool isAcceptedFeedUrl(const std::string& url);

private:
    AutoUpdater* _component;
    std::string _feedUrl;
    Scheduler& _scheduler;
    ExitFunction _exitProcess;
    std::string _externalUpdatesMessage;
    bool _listening = false;
    bool _configured = false;
    Timer _checkTimer;
};

} // namespace lumivo
