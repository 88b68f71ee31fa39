// The Linux host program: one instance per login session, the desktop's presence and
// appearance services on the activity channel, show-settings requests from later
// launches, and the engine that runs the application module.

#include "engine/embedding.h"
#include "engine/platform/linux/install_location.h"
#include "linux/runner/activity/linux_activity_monitor.h"
#include "linux/runner/command_line.h"
#include "linux/runner/control_client.h"
#include "linux/runner/host_channels.h"
#include "linux/runner/show_settings_listener.h"
#include "linux/runner/single_instance.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace lumivo;

constexpr const char* autostartFlag = "--lumivo-autostart";
constexpr const char* versionFlag = "--version";
constexpr const char* selfTestFlag = "--self-test";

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

std::filesystem::path selfPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

// Loads the module, the engine's plugins and the views' QML modules without starting
// anything or showing a window: what an update's installer asks of the new program before
// it swaps it in.
int selfTest(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string error;
    auto engine = engine::Engine::create(argc, argv, engine::LaunchSettings{}, error);
    if (!engine || !engine->selfTest(error)) {
        std::fprintf(stderr, "lumivo_desktop: self-test failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("lumivo_desktop %s self-test passed\n",
                updates::programVersion(selfPath()).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (hasArgument(arguments, versionFlag)) {
        std::printf("lumivo_desktop %s\n", updates::programVersion(selfPath()).c_str());
        return 0;
    }
    if (hasArgument(arguments, selfTestFlag))
        return selfTest(argc, argv);
    // The old program after it installed an update: it watches the new one's first start.
    if (arguments.size() == 3 && arguments[0] == updates::superviseFlag) {
        updates::SupervisedStart start;
        start.root = arguments[1];
        start.previous = arguments[2];
        start.executableName = selfPath().filename().string();
        return updates::superviseUpdatedProgram(start) == updates::SupervisedOutcome::failed ? 1
                                                                                           : 0;
    }

    // A verb talks to the running instance and ends; it never becomes an instance itself.
    const host::CommandLine commandLine = host::parseCommandLine(arguments);
    if (const auto* usage = std::get_if<host::UsageError>(&commandLine)) {
        std::fprintf(stderr, "lumivo-desktop: %s\n\n%s", usage->message.c_str(),
                     host::usageText("lumivo-desktop").c_str());
        return host::ControlExit::usage;
    }
    if (const auto* command = std::get_if<host::ControlCommand>(&commandLine)) {
        if (command->verb == host::Verb::help) {
            std::printf("%s", host::usageText("lumivo-desktop").c_str());
            return host::ControlExit::done;
        }
        return host::runControlCommand(*command, argc, argv);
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
    // After an update: the program that watches this first start learns that it came up
    // once it has held the instance lock with its module running for a while.
    if (const char* health = std::getenv(updates::healthFileVariable); afterUpdate && health) {
        const QString file = QString::fromLocal8Bit(health);
        ::unsetenv(updates::healthFileVariable);
        QTimer::singleShot(updates::healthyAfterMs, [file] {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write("running\n") < 0)
                std::fprintf(stderr, "lumivo_desktop: cannot write %s\n", qPrintable(file));
        });
    }
    if (hasArgument(arguments, updates::rolledBackFlag))
        engine->notify("Lumivo Desktop could not be updated",
                       "The new version did not start, so Lumivo Desktop " +
                           updates::programVersion(selfPath()) + " was put back.");
    return engine->exec();
}
