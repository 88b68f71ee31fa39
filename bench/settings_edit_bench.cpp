// One edit on the settings page, as a click makes it: the page's state over the real break
// runtime, the real coordinator (on fake platform components) and a real preference file, on
// virtual time. An iteration is one selection in a choice list or one move of a switch, from
// the call the view makes to the moment everything the edit set off has run: the form saved
// key by key (each write a durable replacement of the whole file), the running timer given
// the new settings, its deadline read back, the listeners of the runtime's events, and the
// page's message.

#include "application/desktop_app_coordinator.h"
#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "core/diagnostics/diagnostics.h"
#include "data/services/desktop_break_runtime.h"
#include "fake_platform.h"
#include "fake_system_service.h"
#include "presentation/screens/settings_screen_services.h"
#include "presentation/screens/settings_screen_state.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// Counts the times a file is replaced by a rename into its folder (how every store write
// lands).
class ReplacementCounter {
public:
    explicit ReplacementCounter(const std::filesystem::path& file)
        : _name(file.filename().string()), _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (_fd >= 0)
            // The temporary file's move too: the kernel merges a queued event with an
            // identical one just before it, and each move-from names another file.
            inotify_add_watch(_fd, file.parent_path().c_str(), IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~ReplacementCounter() {
        if (_fd >= 0)
            ::close(_fd);
    }
    ReplacementCounter(const ReplacementCounter&) = delete;
    ReplacementCounter& operator=(const ReplacementCounter&) = delete;

    // The replacements since the last call; -1 when the folder cannot be watched.
    int take() {
        if (_fd < 0)
            return -1;
        int count = 0;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && _name == event->name)
                    ++count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    std::string _name;
    int _fd;
};

// The program's start-up over one preference file, then the settings page open on it.
class SettingsWorld {
public:
    explicit SettingsWorld(const std::filesystem::path& folder)
        : file(folder / "preferences.json"),
          _window([this](std::function<void()> task) { clock.post(std::move(task)); }),
          _windowHost(_window.host(), std::string(channels::names::window::kChannel)) {
        setGlobalErrorHandler(
            [this](std::exception_ptr error) { errors.push_back(describeException(error)); });
        _windowHost.setMethodCallHandler(
            [](const channels::MethodCall&, const channels::MethodReply& reply) {
                reply(channels::MethodResult::success());
            });
        store = std::make_unique<PreferenceStore>(file);
        runtime = std::make_unique<DesktopBreakRuntime>(_activity, *store, clock, clock);
        coordinator = std::make_unique<DesktopAppCoordinator>(
            *store, clock, clock, _platform.components(), _window.module(),
            "/opt/lumivo/lumivo_desktop", "/opt/lumivo/data/app_icon.ico", [](int) {});
        run(runtime->initialize(), clock);
        run(coordinator->initialize(*runtime, false, false, _system), clock);
        services = std::make_unique<SettingsScreenServices>(
            [this]() -> BreakRuntime& { return *runtime; }, *coordinator,
            [this]() -> DesktopSystemService& { return _system; }, *store, clock, clock,
            LinuxDesktopEnvironment{LinuxDisplayServer::x11, "bench"});
        services->setFollowsApplicationState(false);
        screen = std::make_unique<SettingsScreenState>(*services, DesktopSettingsSection::all);
        clock.runPending();
        // Some minutes into the cycle, as when a user opens the window.
        clock.advance(std::chrono::minutes(5));
    }
    ~SettingsWorld() {
        screen.reset();
        services.reset();
        coordinator.reset();
        runtime.reset();
        setGlobalErrorHandler(nullptr);
    }
    SettingsWorld(const SettingsWorld&) = delete;
    SettingsWorld& operator=(const SettingsWorld&) = delete;

    std::filesystem::path file;
    VirtualClock clock;
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<DesktopBreakRuntime> runtime;
    std::unique_ptr<DesktopAppCoordinator> coordinator;
    std::unique_ptr<SettingsScreenServices> services;
    std::unique_ptr<SettingsScreenState> screen;
    std::vector<std::string> errors;

private:
    FakePlatform _platform{clock};
    FakeSystemService _activity{clock};
    RecordingSystemService _system{clock, _platform.log};
    channels::LoopbackMessengerPair _window;
    channels::MethodChannel _windowHost;
};

int indexOf(const SettingsChoiceField& field, std::int64_t value) {
    const auto values = field.itemValues();
    return int(std::find(values.begin(), values.end(), value) - values.begin());
}

// One edit made as the view makes it and everything it set off run; false when it did not
// reach the runtime.
using Edit = bool (*)(SettingsWorld&, std::int64_t n);

// The break interval, 30 and 20 minutes in turn: the interval edit keeps the time already
// spent in the cycle, and the page shows "Changes Saved".
bool editInterval(SettingsWorld& w, std::int64_t n) {
    const std::int64_t minutes = n % 2 != 0 ? 30 : 20;
    SettingsScreenState& page = *w.screen;
    const int messages = page.messageBar()->serial();
    page.intervalField()->select(indexOf(*page.intervalField(), minutes));
    w.clock.runPending();
    return w.runtime->settings().intervalMinutes == minutes &&
           page.messageBar()->serial() == messages + 1;
}

// The warning-notification switch, off and on in turn.
bool toggleWarning(SettingsWorld& w, std::int64_t n) {
    const bool on = n % 2 == 0;
    w.screen->warningNotificationsSwitch()->toggle(on);
    w.clock.runPending();
    return w.runtime->settings().showWarningNotification == on;
}

void measureEdit(benchmark::State& state, const std::filesystem::path& folder, Edit edit) {
    std::filesystem::create_directories(folder);
    {
        SettingsWorld world(folder);
        // One edit first, untimed: it counts the file writes of one edit and leaves the file
        // with every key the page saves.
        ReplacementCounter writes(world.file);
        std::int64_t n = 0;
        if (!edit(world, ++n))
            state.SkipWithError("the first edit did not reach the runtime");
        state.counters["file_writes"] = writes.take();
        bool reached = true;
        for (auto _ : state)
            reached = edit(world, ++n) && reached;
        if (!reached)
            state.SkipWithError("an edit did not reach the runtime");
        if (!world.errors.empty())
            state.SkipWithError(("unhandled error: " + world.errors.front()).c_str());
        // What the file holds after the last edit, read afresh.
        PreferenceStore fresh(world.file);
        run(fresh.obtain(), world.clock);
        const BreakTimerSettings stored = world.screen->runtimeSettings();
        if (fresh.getInt("interval_minutes") != stored.intervalMinutes ||
            fresh.getBool("show_warning_notification") != stored.showWarningNotification)
            state.SkipWithError("the file does not hold the last edit");
        state.counters["file_bytes"] = double(std::filesystem::file_size(world.file));
    }
    std::filesystem::remove_all(folder);
}

std::filesystem::path onTmpfs(const TempDir& name) {
    return std::filesystem::path("/dev/shm") / name.path().filename();
}

void BM_SettingsEditIntervalDisk(benchmark::State& state) {
    TempDir dir; // the machine's temporary folder, usually a real disk
    measureEdit(state, dir.path() / "config", editInterval);
}

void BM_SettingsEditIntervalTmpfs(benchmark::State& state) {
    TempDir name;
    measureEdit(state, onTmpfs(name), editInterval);
}

void BM_SettingsToggleSwitchDisk(benchmark::State& state) {
    TempDir dir;
    measureEdit(state, dir.path() / "config", toggleWarning);
}

void BM_SettingsToggleSwitchTmpfs(benchmark::State& state) {
    TempDir name;
    measureEdit(state, onTmpfs(name), toggleWarning);
}

} // namespace

BENCHMARK(BM_SettingsEditIntervalDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsEditIntervalTmpfs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsToggleSwitchDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsToggleSwitchTmpfs)->Unit(benchmark::kMillisecond);

// The page's state objects need a QGuiApplication (as in the program); no window is shown.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
