#pragma once

// The module as the engine makes it, for the module's suites: the real views on an offscreen
// QML engine, the host's real side of both channels, fake platform components and a real
// preference file, on virtual time.

#include "application/desktop_app_coordinator.h"
#include "channels/loopback_messenger.h"
#include "core/theme/material/color_scheme.h"
#include "data/services/break_runtime_provider.h"
#include "domain/models/preference_keys.h"
#include "engine/module_api.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "linux/runner/host_channels.h"
#include "module/module.h"
#include "platform/accent_color_reader.h"
#include "presentation/screens/settings_screen_state.h"
#include "presentation/secondary_display_feed.h"
#include "presentation/theme/app_theme.h"
#include "test_support.h"

#include <QQmlApplicationEngine>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo::testing {

using namespace std::chrono_literals;

// What the host knows of the user: always present. Every question reaches the shared log
// as "host.activity", so the log shows when the system service asked.
class PresentUser final : public host::ActivitySource {
public:
    explicit PresentUser(PlatformLog& log) : _log(log) {}
    Idle idleSeconds() override {
        _log.push_back("host.activity");
        return {0, {}};
    }
    bool sessionActive() override { return true; }

private:
    PlatformLog& _log;
};

// The desktop's appearance as a portal gives it: each read answers on a later turn of the
// event loop, with what the desktop says at that moment.
class DesktopAppearance final : public AccentColorReader {
public:
    explicit DesktopAppearance(VirtualClock& clock) : _clock(clock) {}

    std::optional<std::uint32_t> accent;
    std::optional<bool> dark;
    int reads = 0;

    QCoro::Task<std::optional<std::uint32_t>> getAccentColor() override {
        ++reads;
        co_await _nextTurn();
        co_return accent;
    }
    QCoro::Task<std::optional<bool>> prefersDark() override {
        ++reads;
        co_await _nextTurn();
        co_return dark;
    }

private:
    QCoro::Task<> _nextTurn() {
        struct Turn {
            VirtualClock& clock;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                clock.post([handle] { handle.resume(); });
            }
            void await_resume() const noexcept {}
        };
        co_await Turn{_clock};
    }

    VirtualClock& _clock;
};

inline std::size_t indexOf(const PlatformLog& log, const std::string& entry) {
    return std::size_t(std::find(log.begin(), log.end(), entry) - log.begin());
}

// A module as the engine makes it: the real views on an offscreen QML engine, the host's
// real side of both channels on a messenger pair that delivers through the virtual clock,
// fake platform components and a real preference file.
class ModuleTest : public ::testing::Test {
public:
    ModuleTest() {
        context.messenger = &messengers.module();
        context.components = platform.components();
        context.components.notifications = &notifications;
        context.components.accentColor = &appearance;
        context.assetFolder = LUMIVO_SOURCE_DIR;
        context.executablePath = "/opt/lumivo/lumivo_desktop";
        openViewsAndStore();
    }
    ~ModuleTest() override {
        // The views hold the module's bridge: they go first.
        qml.reset();
        module.reset();
        EXPECT_FALSE(log.contains("Unhandled")) << "work nobody awaited failed";
    }
    ModuleTest(const ModuleTest&) = delete;
    ModuleTest& operator=(const ModuleTest&) = delete;

protected:
    // Makes the module and starts it as the engine's entry point does, then runs what
    // start-up left to do.
    void start(std::vector<std::string> arguments) {
        context.arguments = std::move(arguments);
        module = std::make_unique<Module>(context, AppEnvironment{clock, clock, *store},
                                          [this](int code) { exitCodes.push_back(code); });
        module->start();
        clock.runPending();
    }

    // The program ends and starts again over the same preference file.
    void restart(std::vector<std::string> arguments) {
        qml.reset();
        module.reset();
        platform.log.clear();
        openViewsAndStore();
        start(std::move(arguments));
    }

    std::filesystem::path preferencesFile() const { return dir.path() / "preferences.json"; }

    QObject* root() const {
        const auto roots = qml->rootObjects();
        return roots.isEmpty() ? nullptr : roots.first();
    }

    std::string rootTitle() const {
        const auto roots = qml->rootObjects();
        return roots.isEmpty() ? std::string()
                               : roots.first()->property("title").toString().toStdString();
    }

    LogCapture log;
    TempDir dir;
    VirtualClock clock;
    FakePlatform platform{clock};
    FakeNotificationComponent notifications;
    channels::LoopbackMessengerPair messengers{
        [this](std::function<void()> task) { clock.post(std::move(task)); }};
    PresentUser user{platform.log};
    DesktopAppearance appearance{clock};
    host::HostChannels host{messengers.host(), user, [](auto done) { done(std::nullopt); }};
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<QQmlApplicationEngine> qml;
    ModuleContext context;
    std::vector<int> exitCodes;
    std::unique_ptr<Module> module;

private:
    void openViewsAndStore() {
        store = std::make_unique<PreferenceStore>(preferencesFile());
        qml = std::make_unique<QQmlApplicationEngine>();
        context.qml = qml.get();
    }
};

} // namespace lumivo::testing
