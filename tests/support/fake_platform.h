#pragma once

// Fakes of the platform components for the coordinator's tests. Each records what it is
// asked to do in a shared, ordered log ("window.show", "tray.setToolTip(...)", ...) so a
// test can check the order across components, and can be told to fail an operation
// (PlatformError, or any error the test names) or to hold it until the test opens a gate.

#include "channels/value.h"
#include "core/time/scheduler.h"
#include "domain/services/desktop_system_service.h"
#include "platform/platform_components.h"

#include <algorithm>
#include <coroutine>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lumivo::testing {

using PlatformLog = std::vector<std::string>;

// Holds the coroutines that wait on it until the test opens it.
class Gate {
public:
    class Awaiter {
    public:
        explicit Awaiter(Gate& gate) : _gate(gate) {}
        bool await_ready() const noexcept { return _gate._open; }
        void await_suspend(std::coroutine_handle<> handle) { _gate._waiting.push_back(handle); }
        void await_resume() const noexcept {}

    private:
        Gate& _gate;
    };

    Awaiter wait() { return Awaiter(*this); }
    void open() {
        _open = true;
        auto waiting = std::move(_waiting);
        _waiting.clear();
        for (auto handle : waiting)
            handle.resume();
    }
    std::size_t waiting() const { return _waiting.size(); }

private:
    bool _open = false;
    std::vector<std::coroutine_handle<>> _waiting;
};

// What every fake shares: the log, scripted failures and holds by operation name.
class FakeComponent {
public:
    FakeComponent(PlatformLog& log, std::string prefix) : _log(log), _prefix(std::move(prefix)) {}

    // Operation names as logged without their arguments, e.g. "show" or "setSkipTaskbar".
    std::set<std::string> failing;
    // Operations that fail with the given error instead of PlatformError.
    std::map<std::string, std::exception_ptr> errors;
    std::map<std::string, Gate*> holds;

    // Entries of the shared log that came from this component, without the prefix.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& line : _log)
            if (line.rfind(_prefix + ".", 0) == 0)
                out.push_back(line.substr(_prefix.size() + 1));
        return out;
    }
    std::size_t count(const std::string& entry) const {
        std::size_t n = 0;
        for (const auto& call : calls())
            if (call == entry)
                ++n;
        return n;
    }

protected:
    void record(const std::string& entry) { _log.push_back(_prefix + "." + entry); }

    // Logs the call, waits at its gate if one is set, then fails if told to.
    QCoro::Task<> perform(std::string name) { return perform(std::move(name), std::string()); }
    QCoro::Task<> perform(std::string name, std::string arguments) {
        record(arguments.empty() ? name : name + "(" + arguments + ")");
        if (auto it = holds.find(name); it != holds.end() && it->second)
            co_await it->second->wait();
        if (auto it = errors.find(name); it != errors.end())
            std::rethrow_exception(it->second);
        if (failing.contains(name))
            throw PlatformError(_prefix + " " + name + " failed");
    }

    static std::string flag(bool value) { return value ? "true" : "false"; }
    static std::string number(double value) {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    PlatformLog& _log;
    std::string _prefix;
};

// Like the real window manager, it runs the window's ready action on the next turn of the
// event loop (posted to the scheduler), never inside waitUntilReadyToShow.
class FakeWindowManager final : public WindowManager, public FakeComponent {
public:
    FakeWindowManager(PlatformLog& log, Scheduler& scheduler)
        : FakeComponent(log, "window"), _scheduler(scheduler) {}

    QCoro::Task<> ensureInitialized() override { co_await perform("ensureInitialized"); }
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options,
                                       std::function<void()> onReady) override {
        co_await perform("waitUntilReadyToShow");
        this->options = options;
        this->onReady = std::move(onReady);
        if (readyOnNextTurn)
            _scheduler.post([this] { ready(); });
    }
    // The window became ready: runs the ready action (once).
    void ready() {
        if (auto action = std::exchange(onReady, nullptr))
            action();
    }
    QCoro::Task<> setPreventClose(bool prevent) override {
        co_await perform("setPreventClose", flag(prevent));
        preventClose = prevent;
    }
    QCoro::Task<> show() override {
        co_await perform("show");
        visible = true;
        minimized = false;
    }
    QCoro::Task<> hide() override {
        co_await perform("hide");
        visible = false;
        minimized = false;
    }
    QCoro::Task<> minimize() override {
        co_await perform("minimize");
        visible = true;
        minimized = true;
    }
    QCoro::Task<> focus() override { co_await perform("focus"); }
    QCoro::Task<> setSkipTaskbar(bool skip) override {
        co_await perform("setSkipTaskbar", flag(skip));
        skipTaskbar = skip;
    }
    QCoro::Task<> setAlwaysOnTop(bool onTop) override {
        co_await perform("setAlwaysOnTop", flag(onTop));
    }
    QCoro::Task<> setClosable(bool closable) override {
        co_await perform("setClosable", flag(closable));
    }
    QCoro::Task<> setMinimizable(bool minimizable) override {
        co_await perform("setMinimizable", flag(minimizable));
    }
    QCoro::Task<> setResizable(bool resizable) override {
        co_await perform("setResizable", flag(resizable));
    }
    QCoro::Task<> setFullScreen(bool fullScreen) override {
        co_await perform("setFullScreen", flag(fullScreen));
    }
    QCoro::Task<> setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override {
        const std::string arguments =
            std::string(style == TitleBarStyle::normal ? "normal" : "hidden") + ", " +
            flag(windowButtonsVisible);
        co_await perform("setTitleBarStyle", arguments);
    }
    QCoro::Task<> setBounds(Rect bounds) override {
        const std::string arguments = number(bounds.left) + ", " + number(bounds.top) + ", " +
                                      number(bounds.right) + ", " + number(bounds.bottom);
        co_await perform("setBounds", arguments);
    }
    QCoro::Task<> setSize(Size size) override {
        const std::string arguments = number(size.width) + "x" + number(size.height);
        co_await perform("setSize", arguments);
    }
    QCoro::Task<> center() override { co_await perform("center"); }

    void addListener(WindowListener* listener) override {
        record("addListener");
        listeners.push_back(listener);
    }
    void removeListener(WindowListener* listener) override {
        record("removeListener");
        std::erase(listeners, listener);
    }

    // The user asks to close the window.
    void requestClose() {
        if (!preventClose)
            return;
        for (auto* listener : std::vector(listeners))
            listener->onWindowClose();
    }

    // Off: the window becomes ready only when the test calls ready().
    bool readyOnNextTurn = true;
    std::optional<WindowOptions> options;
    std::function<void()> onReady;
    bool preventClose = false;
    bool visible = false;
    bool minimized = false; // since the last show or hide
    bool skipTaskbar = false;
    std::vector<WindowListener*> listeners;

private:
    Scheduler& _scheduler;
};

class FakeTray final : public TrayComponent, public FakeComponent {
public:
    explicit FakeTray(PlatformLog& log) : FakeComponent(log, "tray") {}

    QCoro::Task<> setIcon(std::string path) override {
        co_await perform("setIcon", path);
        icon = path;
    }
    QCoro::Task<> setToolTip(std::string text) override {
        co_await perform("setToolTip", text);
        tooltips.push_back(text);
    }
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) override {
        co_await perform("setContextMenu");
        menus.push_back(std::move(items));
    }
    QCoro::Task<> popUpContextMenu() override {
        co_await perform("popUpContextMenu");
        ++popUps;
    }
    QCoro::Task<> destroy() override {
        co_await perform("destroy");
        destroyed = true;
    }

    void addListener(TrayListener* listener) override {
        record("addListener");
        listeners.push_back(listener);
    }
    void removeListener(TrayListener* listener) override {
        record("removeListener");
        std::erase(listeners, listener);
    }

    void leftClick() {
        for (auto* listener : std::vector(listeners))
            listener->onTrayIconMouseDown();
    }
    // The icon's tray host went away (false) or one took the icon (true).
    void hostChanged(bool iconShown) {
        for (auto* listener : std::vector(listeners))
            listener->onTrayHostChanged(iconShown);
    }
    void rightClick() {
        for (auto* listener : std::vector(listeners))
            listener->onTrayIconRightMouseDown();
    }
    // Clicks the item with this key in the menu last set; false when it has none.
    bool click(const std::string& key) {
        if (menus.empty())
            return false;
        for (const auto& item : menus.back()) {
            if (!item.separator && item.key == key) {
                for (auto* listener : std::vector(listeners))
                    listener->onTrayMenuItemClick(item);
                return true;
            }
        }
        return false;
    }

    const std::string& tooltip() const {
        static const std::string none;
        return tooltips.empty() ? none : tooltips.back();
    }

    std::string icon;
    std::vector<std::string> tooltips;
    std::vector<std::vector<TrayMenuItem>> menus;
    int popUps = 0;
    bool destroyed = false;
    std::vector<TrayListener*> listeners;
};

class FakeDisplays final : public DisplayEnumerator, public FakeComponent {
public:
    explicit FakeDisplays(PlatformLog& log) : FakeComponent(log, "displays") {}

    // QCoro 0.8 moves from a non-const lvalue given to co_return: hand out copies, or the
    // members would be emptied by the first call.
    QCoro::Task<Display> primaryDisplay() override {
        co_await perform("primaryDisplay");
        Display copy = primary;
        co_return copy;
    }
    QCoro::Task<std::vector<Display>> allDisplays() override {
        co_await perform("allDisplays");
        std::vector<Display> copy = all;
        co_return copy;
    }
    void addListener(DisplayListener* listener) override {
        record("addListener");
        listeners.push_back(listener);
    }
    void removeListener(DisplayListener* listener) override {
        record("removeListener");
        std::erase(listeners, listener);
    }
    void report(DisplayEventKind kind, const Display& display) {
        for (auto* listener : std::vector(listeners))
            listener->onDisplayEvent(kind, display);
    }

    Display primary{"1", "Primary", {1920, 1080}, Point{0, 0}};
    std::vector<Display> all{primary};
    std::vector<DisplayListener*> listeners;
};

// The launch-at-login entry as the system keeps it. enable/disable change `registered`
// unless `acceptChanges` is off (they then answer false); `reportedState`, when set, is what
// isEnabled answers whatever the entry (a system that wants approval first).
class FakeRegistrar final : public LaunchAtLoginRegistrar, public FakeComponent {
public:
    explicit FakeRegistrar(PlatformLog& log) : FakeComponent(log, "registrar") {}

    void setup(std::string appName, std::string appPath,
               std::vector<std::string> arguments) override {
        std::string joined;
        for (const auto& argument : arguments)
            joined += (joined.empty() ? "" : " ") + argument;
        record("setup(" + appName + ", " + appPath + ", [" + joined + "])");
        if (failing.contains("setup"))
            throw PlatformError("registrar setup failed");
    }
    QCoro::Task<bool> enable() override {
        co_await perform("enable");
        if (!acceptChanges)
            co_return false;
        registered = true;
        co_return true;
    }
    QCoro::Task<bool> disable() override {
        co_await perform("disable");
        if (!acceptChanges)
            co_return false;
        registered = false;
        co_return true;
    }
    QCoro::Task<bool> isEnabled() override {
        co_await perform("isEnabled");
        co_return reportedState.value_or(registered);
    }

    bool registered = false;
    bool acceptChanges = true;
    std::optional<bool> reportedState;
};

class FakeAudioPlayer final : public AudioPlayer, public FakeComponent {
public:
    explicit FakeAudioPlayer(PlatformLog& log) : FakeComponent(log, "audio") {}
    QCoro::Task<> setReleaseMode(ReleaseMode) override { co_await perform("setReleaseMode"); }
    QCoro::Task<> stop() override { co_await perform("stop"); }
    QCoro::Task<> playAsset(std::string path) override { co_await perform("playAsset", path); }
    QCoro::Task<> release() override { co_await perform("release"); }
};

// Every player it creates logs as "audio" and starts with the factory's `failing` and
// `holds`; `player` is the last one created.
class FakeAudioPlayerFactory final : public AudioPlayerFactory {
public:
    explicit FakeAudioPlayerFactory(PlatformLog& log) : _log(log) {}
    std::unique_ptr<AudioPlayer> create() override {
        _log.push_back("audio.create");
        ++created;
        auto made = std::make_unique<FakeAudioPlayer>(_log);
        made->failing = failing;
        made->holds = holds;
        player = made.get();
        return made;
    }
    int created = 0;
    std::set<std::string> failing;
    std::map<std::string, Gate*> holds;
    FakeAudioPlayer* player = nullptr;

private:
    PlatformLog& _log;
};

// The system service as the coordinator uses it: records the break effects and the warning
// in the shared log and can be told to fail them.
class RecordingSystemService final : public NoopDesktopSystemService, public FakeComponent {
public:
    RecordingSystemService(Scheduler& scheduler, PlatformLog& log)
        : NoopDesktopSystemService(scheduler), FakeComponent(log, "system") {}

    QCoro::Task<> showBreakWarning(int seconds) override {
        const std::string arguments = std::to_string(seconds);
        co_await perform("showBreakWarning", arguments);
    }
    QCoro::Task<> beginBreak() override { co_await perform("beginBreak"); }
    QCoro::Task<> endBreak() override { co_await perform("endBreak"); }
};

// Records what the module asks of the other displays' break windows. The real component
// acts at once, inside the call; so does this one.
class FakeSecondaryDisplayBreaks final : public SecondaryDisplayBreaks {
public:
    explicit FakeSecondaryDisplayBreaks(PlatformLog& log) : _log(log) {}
    void present(const channels::ValueMap& presentation) override {
        _log.push_back("secondaryBreaks.present");
        presented.push_back(presentation);
        shown = true;
    }
    void dismiss() override {
        _log.push_back("secondaryBreaks.dismiss");
        ++dismissals;
        shown = false;
    }
    void prepare() override {
        _log.push_back("secondaryBreaks.prepare");
        ++preparations;
    }

    std::vector<channels::ValueMap> presented;
    int dismissals = 0;
    int preparations = 0;
    bool shown = false;

private:
    PlatformLog& _log;
};

// The auto-updater component as the module uses it. Like the real one, each call answers
// on a later turn of the event loop (posted to the scheduler); the test raises the
// component's events with emitEvent, as the component does from its own turns.
class FakeAutoUpdater final : public AutoUpdater, public FakeComponent {
    // Resumes the waiting call on the scheduler's next turn.
    struct Turn {
        Scheduler& scheduler;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            scheduler.post([handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };

public:
    FakeAutoUpdater(PlatformLog& log, Scheduler& scheduler)
        : FakeComponent(log, "updater"), _scheduler(scheduler) {}

    void setListener(UpdaterListener* listener) override {
        record(listener ? "setListener" : "setListener(null)");
        _listener = listener;
    }
    QCoro::Task<> setFeedUrl(std::string url) override {
        co_await Turn{_scheduler};
        co_await perform("setFeedUrl", url);
    }
    QCoro::Task<> setScheduledCheckInterval(int seconds) override {
        co_await Turn{_scheduler};
        co_await perform("setScheduledCheckInterval", std::to_string(seconds));
    }
    QCoro::Task<> checkForUpdates(bool inBackground) override {
        co_await Turn{_scheduler};
        co_await perform("checkForUpdates", inBackground ? "background" : "foreground");
    }

    UpdaterListener* listener() const { return _listener; }
    // Delivers an event to the listener; false when there is none.
    bool emitEvent(const std::string& event, const std::string& errorText = {}) {
        if (!_listener)
            return false;
        _listener->onUpdaterEvent(event, errorText);
        return true;
    }

private:

    Scheduler& _scheduler;
    UpdaterListener* _listener = nullptr;
};

// All the fakes over one log, and the components struct the coordinator takes. The
// scheduler is the one the code under test runs on (the virtual clock).
struct FakePlatform {
    explicit FakePlatform(Scheduler& scheduler) : window(log, scheduler), updater(log, scheduler) {}

    PlatformLog log;
    FakeWindowManager window;
    FakeTray tray{log};
    FakeDisplays displays{log};
    FakeRegistrar registrar{log};
    FakeAudioPlayerFactory audio{log};
    // Not among the components unless a test puts it there (per-display breaks).
    FakeSecondaryDisplayBreaks secondaryBreaks{log};
    // Not among the components unless a test puts it there (a build with an updater).
    FakeAutoUpdater updater;

    PlatformComponents components() {
        PlatformComponents c;
        c.windowManager = &window;
        c.tray = &tray;
        c.displays = &displays;
        c.audio = &audio;
        c.launchAtLogin = &registrar;
        return c;
    }
};

// Keeps every event an updater component reports, in order, and the error texts apart.
class RecordingUpdaterListener final : public UpdaterListener {
public:
    void onUpdaterEvent(const std::string& event, const std::string& errorText) override {
        events.push_back(event);
        if (!errorText.empty())
            errors.push_back(errorText);
    }
    bool heard(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    std::vector<std::string> events;
    std::vector<std::string> errors;
};

} // namespace lumivo::testing
