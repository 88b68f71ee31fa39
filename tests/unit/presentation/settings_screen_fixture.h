#pragma once

// The settings page's state over the real break runtime, the real preference file and a
// real coordinator on fake platform components, on virtual time. The update check goes to
// the real system service over a fake host, unless a test scripts its answer.

#include "../application/coordinator_harness.h"
#include "core/theme/windows_appearance.h"
#include "data/services/windows_desktop_system_service.h"
#include "fake_host.h"
#include "file_write_log.h"
#include "presentation/screens/settings_screen_state.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace lumivo::testing {

// A system service whose update check fails, or succeeds, on the next turn of the loop, as
// a check that goes through the host would.
class ScriptedUpdateService final : public NoopDesktopSystemService {
public:
    explicit ScriptedUpdateService(VirtualClock& clock)
        : NoopDesktopSystemService(clock), _clock(clock) {}

    QCoro::Task<> checkForUpdates() override {
        ++checks;
        Gate answered;
        _clock.post([&answered] { answered.open(); });
        co_await answered.wait();
        if (failure)
            std::rethrow_exception(failure);
    }

    std::exception_ptr failure;
    int checks = 0;

private:
    VirtualClock& _clock;
};

class SettingsScreenFixture : public ::testing::Test {
protected:
    SettingsScreenFixture()
        : host(h.clock),
          system(host.moduleMessenger(), h.clock, notifications, WindowsAppearance::instance()),
          scripted(h.clock) {}

    ~SettingsScreenFixture() override { screen.reset(); }

    // The program's start-up over this preference file: runtime, then coordinator.
    void startUp(const std::string& stored = "{}") {
        h.givenStored(stored);
        h.startUp();
    }

    // Opens the page as the window does and lets its load finish.
    SettingsScreenState& open(DesktopSettingsSection section = DesktopSettingsSection::all) {
        screen.reset();
        services = std::make_unique<SettingsScreenServices>(
            [this]() -> BreakRuntime& { return *h.runtime; }, *h.coordinator,
            [this]() -> DesktopSystemService& {
                return useScriptedUpdates ? static_cast<DesktopSystemService&>(scripted)
                                          : static_cast<DesktopSystemService&>(system);
            },
            *h.store, h.clock, h.clock, environment);
        services->setFollowsApplicationState(followsApplicationState);
        screen = std::make_unique<SettingsScreenState>(*services, section);
        settle();
        return *screen;
    }

    // Runs what is due now: posted refreshes, listeners, spawned work.
    void settle() { h.clock.runPending(); }
    void advance(Duration d) { h.clock.advance(d); }
    template <typename T> T perform(QCoro::Task<T> task) { return run(std::move(task), h.clock); }

    DesktopBreakRuntime& runtime() { return *h.runtime; }
    DateTime now() const { return h.clock.now(); }
    std::optional<DateTime> deadline() { return h.runtime->nextBreakAt(); }
    std::optional<std::int64_t> storedInt(const std::string& key) { return h.storedInt(key); }
    std::optional<bool> storedBool(const std::string& key) { return h.storedBool(key); }
    std::string message() const { return screen->messageBar()->text().toStdString(); }

    CoordinatorHarness h;
    FakeHost host;
    FakeNotificationComponent notifications;
    WindowsDesktopSystemService system;
    ScriptedUpdateService scripted;
    bool useScriptedUpdates = false;
    bool followsApplicationState = false;
    // A session the tests name; each test that needs another sets it before opening.
    LinuxDesktopEnvironment environment{LinuxDisplayServer::unknown,
                                        LinuxDesktopEnvironment::unknownDesktop};
    std::unique_ptr<SettingsScreenServices> services;
    std::unique_ptr<SettingsScreenState> screen;
};

} // namespace lumivo::testing
