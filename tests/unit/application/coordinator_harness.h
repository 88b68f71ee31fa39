#pragma once

// A coordinator over fake platform components, a real break runtime and a real preference
// file, on virtual time, with the host's side of the window channel.

#include "application/desktop_app_coordinator.h"
#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "core/diagnostics/diagnostics.h"
#include "data/services/desktop_break_runtime.h"
#include "fake_platform.h"
#include "fake_system_service.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivo::testing {

// The host's end of "lumivo/desktop_window": answers "settingsReady" (logged as
// "host.settingsReady") and sends calls to the module, collecting the answers.
class FakeWindowHost {
public:
    FakeWindowHost(VirtualClock& clock, PlatformLog& log)
        : _log(log), _pair([&clock](std::function<void()> task) { clock.post(std::move(task)); }),
          _channel(_pair.host(), std::string(channels::names::window::kChannel)) {
        _channel.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                _log.push_back("host." + call.method);
                if (call.method == channels::names::window::kSettingsReady)
                    reply(settingsReadyAnswer);
                else
                    reply.notImplemented();
            });
    }

    channels::BinaryMessenger& moduleMessenger() { return _pair.module(); }

    // Sends a call to the module; the answer appears in the result once delivered.
    std::shared_ptr<std::optional<channels::MethodResult>> send(std::string_view method,
                                                                channels::Value argument = {}) {
        auto answer = std::make_shared<std::optional<channels::MethodResult>>();
        _channel.invokeMethod(std::string(method), std::move(argument),
                              [answer](channels::MethodResult result) { *answer = result; });
        return answer;
    }

    channels::MethodResult settingsReadyAnswer = channels::MethodResult::success();

private:
    PlatformLog& _log;
    channels::LoopbackMessengerPair _pair;
    channels::MethodChannel _channel;
};

template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    [[maybe_unused]] auto running = captureOutcome(std::move(task), out);
    return out;
}

inline std::string errorText(const std::exception_ptr& error) {
    return error ? describeException(error) : std::string("(no error)");
}

class CoordinatorHarness {
public:
    static constexpr const char* executable = "/opt/lumivo/lumivo_desktop";
    static constexpr const char* trayIcon = "/opt/lumivo/data/app_icon.ico";

    CoordinatorHarness() {
        setGlobalErrorHandler([this](std::exception_ptr error) {
            unhandledErrors.push_back(describeException(error));
        });
        openStore();
        coordinator = makeCoordinator(platform.components());
    }
    ~CoordinatorHarness() {
        // Nothing is left waiting at the shared gate.
        held.open();
        coordinator.reset();
        setGlobalErrorHandler(nullptr);
        if (!expectUnhandledErrors) {
            for (const auto& error : unhandledErrors)
                ADD_FAILURE() << "unhandled error: " << error;
        }
    }
    CoordinatorHarness(const CoordinatorHarness&) = delete;
    CoordinatorHarness& operator=(const CoordinatorHarness&) = delete;

    std::filesystem::path preferencesFile() const { return dir.path() / "config" / "prefs.json"; }

    // A coordinator over other components (for example without a tray).
    void useComponents(PlatformComponents components) {
        coordinator.reset();
        coordinator = makeCoordinator(components);
    }

    // Writes the preference file before anything reads it.
    void givenStored(const std::string& json) { writeFile(preferencesFile(), json); }

    // Starts the break timer (the start-up step before the coordinator's).
    void startRuntime() { run(runtime->initialize(), clock); }

    void initialize(bool isFirstLaunch = false, bool launchedAtStartup = false) {
        run(coordinator->initialize(*runtime, isFirstLaunch, launchedAtStartup, system), clock);
    }

    // Runtime and coordinator up, as after a normal start.
    void startUp(bool isFirstLaunch = false, bool launchedAtStartup = false) {
        startRuntime();
        initialize(isFirstLaunch, launchedAtStartup);
    }

    // A new process over the same preference file and the same system (registrar).
    void restart() {
        coordinator.reset();
        runtime.reset();
        openStore();
        coordinator = makeCoordinator(platform.components());
        platform.log.clear();
    }

    template <typename T> T perform(QCoro::Task<T> task) { return run(std::move(task), clock); }

    // Runs what the last step left posted (listeners, spawned work, channel deliveries).
    void settle() { clock.runPending(); }

    // Only the surface of a break, for tests of what reads it; a due break brings the
    // real break window.
    void showBreakSurface() { coordinator->surface.set(DesktopSurface::breakReminder); }

    std::optional<bool> storedBool(const std::string& key) {
        PreferenceStore fresh(preferencesFile());
        run(fresh.obtain(), clock);
        return fresh.getBool(key);
    }
    std::optional<std::int64_t> storedInt(const std::string& key) {
        PreferenceStore fresh(preferencesFile());
        run(fresh.obtain(), clock);
        return fresh.getInt(key);
    }

    std::vector<std::string> logSince(std::size_t mark) const {
        return {platform.log.begin() + static_cast<std::ptrdiff_t>(mark), platform.log.end()};
    }

    TempDir dir;
    VirtualClock clock;
    // A gate for holding platform operations; the harness opens it as it goes.
    Gate held;
    FakePlatform platform{clock};
    FakeWindowHost host{clock, platform.log};
    std::unique_ptr<PreferenceStore> store;
    FakeSystemService activity{clock};
    RecordingSystemService system{clock, platform.log};
    std::unique_ptr<DesktopBreakRuntime> runtime;
    std::vector<int> exitCodes;
    std::vector<std::string> unhandledErrors;
    // Work nobody awaits may fail in this test; otherwise any such failure fails the test.
    bool expectUnhandledErrors = false;
    std::unique_ptr<DesktopAppCoordinator> coordinator;

private:
    void openStore() {
        store = std::make_unique<PreferenceStore>(preferencesFile());
        runtime = std::make_unique<DesktopBreakRuntime>(activity, *store, clock, clock);
    }

    std::unique_ptr<DesktopAppCoordinator> makeCoordinator(PlatformComponents components) {
        return std::make_unique<DesktopAppCoordinator>(
            *store, clock, clock, components, host.moduleMessenger(), executable, trayIcon,
            [this](int code) {
                platform.log.push_back("exit(" + std::to_string(code) + ")");
                exitCodes.push_back(code);
            });
    }
};

// What the window manager is asked to do, in order, to show the settings window.
inline const std::vector<std::string> settingsTransitionSteps = {
    "window.setFullScreen(false)",
    "window.setAlwaysOnTop(false)",
    "window.setSkipTaskbar(false)",
    "window.setClosable(true)",
    "window.setMinimizable(true)",
    "window.setResizable(true)",
    "window.setTitleBarStyle(normal, true)",
    "window.setSize(920x760)",
    "window.center",
    "window.show",
    "window.focus",
};

} // namespace lumivo::testing
