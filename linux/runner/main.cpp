// The Linux host program: one instance per login session, the desktop's presence and
// appearance services on the activity channel, show-settings requests from later
// launches, and the engine that runs the application module.

#include "engine/embedding.h"
#include "engine/platform/linux/install_location.h"
#include "linux/runner/activity/linux_activity_monitor.h"
#include "linux/runner/host_channels.h"
#include "linux/runner/show_settings_listener.h"
#include "linux/runner/single_instance.h"

#include <QObject>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace lumivo;

constexpr const char* autostartFlag = "--lumivo-autostart";
constexpr const char* versionFlag = "--version";

bool hasArgument(const std::vector<std::string>& arguments, const char* flag) {
    for (const auto& argument : arguments)
        if (argument == flag)
            return true;
    return false;
}

class MonitorSource final : public host::ActivitySource {
public:
    explicit MonitorSource(host::LinuxActivityMonitor& monitor) : _monitor(monitor) {}
    Idle idleSeconds() override {
        const host::IdleResult result = _monitor.idleSeconds();
        if (result.ok())
            return Idle{result.seconds(), {}};
        return Idle{std::nullopt, result.errorMessage()};
    }
    bool sessionActive() override { return _monitor.sessionActive(); }

private:
    host::LinuxActivityMonitor& _monitor;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The quick self-check an update's installer runs on the new program before it swaps it in.
    if (hasArgument(arguments, versionFlag)) {
        std::printf("lumivo_desktop %s\n", LUMIVO_VERSION);
        return 0;
    }

    // Started by the instance it replaces after an update: that one is ending; wait for it
    // (at most 10 s).
    const bool afterUpdate = hasArgument(arguments, updates::afterUpdateFlag);
    host::SingleInstance instance(host::SingleInstance::defaultFolder());
    switch (afterUpdate ? instance.acquireWaiting(100, 100) : instance.acquire()) {
    case host::SingleInstance::Outcome::failed:
        std::fprintf(stderr, "lumivo_desktop: %s\n", instance.error().c_str());
        return 1;
    case host::SingleInstance::Outcome::second:
        // An autostart launch never disturbs the running instance; any other launch asks
        // it to show its settings. Either way this process ends here.
        if (hasArgument(arguments, autostartFlag) || afterUpdate)
            return 0;
        instance.requestShowSettings();
        return 0;
    case host::SingleInstance::Outcome::first:
        break;
    }
    // The install this program replaced is kept until it runs.
    if (afterUpdate) {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error)
            updates::removePreviousInstall(self);
    }

    std::string error;
    engine::LaunchSettings settings;
    settings.arguments = arguments;
    auto engine = engine::Engine::create(argc, argv, std::move(settings), error);
    if (!engine) {
        std::fprintf(stderr, "lumivo_desktop: %s\n", error.c_str());
        return 1;
    }

    host::LinuxActivityMonitor monitor;
    MonitorSource source(monitor);
    host::HostChannels channels(engine->messenger(), source, [&engine](auto done) {
        engine->closeNotification("1", std::move(done));
    });
    QObject::connect(&monitor, &host::LinuxActivityMonitor::sessionStateChanged, &monitor,
                     [&channels] { channels.activityChanged(); });
    // The compositor's idle and resume events reach the module at once, not at its next poll.
    QObject::connect(&monitor, &host::LinuxActivityMonitor::idleChanged, &monitor,
                     [&channels] { channels.activityChanged(); });
    QObject::connect(&monitor, &host::LinuxActivityMonitor::appearanceChanged, &monitor,
                     [&channels] { channels.appearanceChanged(); });

    // Show-settings requests from later launches of the program.
    host::ShowSettingsListener listener([&channels] { channels.requestShowSettings(); });
    if (!listener.listen(instance.socketPath()))
        std::fprintf(stderr, "lumivo_desktop: cannot listen for later launches: %s\n",
                     listener.error().c_str());

    if (!engine->runModule(error)) {
        std::fprintf(stderr, "lumivo_desktop: %s\n", error.c_str());
        return 1;
    }
    return engine->exec();
}
