// Memory over many break cycles: the real module with its real views, the engine's real
// window manager and displays on a real X server, and virtual time, so that a cycle (the
// warning, the break window made and shown, the countdown, the break's end, the window let
// go after a while hidden) takes a fraction of a second. Prints the process's private memory
// and RSS after the first cycle and every 20 after it. Run under tests/support/desktop_session.sh
// (see bench/README.md).

#include "channels/loopback_messenger.h"
#include "data/services/desktop_break_runtime.h"
#include "engine/module_api.h"
#include "engine/platform/linux/qt_window_manager.h"
#include "engine/platform/qt/qt_display_enumerator.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "linux/runner/host_channels.h"
#include "module/module.h"
#include "test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

using namespace lumivo;
using namespace lumivo::testing;
using namespace std::chrono_literals;

namespace {

class PresentUser final : public host::ActivitySource {
public:
    Idle idleSeconds() override { return {0, {}}; }
    bool sessionActive() override { return true; }
};

// A tray that keeps only its last tooltip: the fakes' call log would grow by a line a second.
class QuietTray final : public TrayComponent {
public:
    QCoro::Task<> setIcon(std::string) override { co_return; }
    QCoro::Task<> setToolTip(std::string text) override {
        toolTip = std::move(text);
        co_return;
    }
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) override {
        menu = std::move(items);
        co_return;
    }
    QCoro::Task<> popUpContextMenu() override { co_return; }
    QCoro::Task<> destroy() override { co_return; }
    void addListener(TrayListener*) override {}
    void removeListener(TrayListener*) override {}

    std::string toolTip;
    std::vector<TrayMenuItem> menu;
};

struct Memory {
    double privateMiB = 0;
    double rssMiB = 0;
};

Memory memoryNow() {
    Memory m;
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        long kb = 0;
        if (!(fields >> key >> kb))
            continue; // the heading line
        if (key == "Rss:")
            m.rssMiB = kb / 1024.0;
        else if (key == "Private_Clean:" || key == "Private_Dirty:")
            m.privateMiB += kb / 1024.0;
    }
    return m;
}

// Real events (mapping, painting, deferred deletes) for a while.
void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Private memory by mapping ([heap], anonymous, the JavaScript heap, ...), largest first.
void printMappings(const char* when) {
    std::ifstream in("/proc/self/smaps");
    std::map<std::string, double> privateKiB;
    std::string line;
    std::string name;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string perms, offset, device, inode;
            fields >> perms >> offset >> device >> inode;
            std::getline(fields, name);
            name.erase(0, name.find_first_not_of(' '));
            if (name.empty())
                name = "[anonymous]";
        } else if (first == "Private_Clean:" || first == "Private_Dirty:") {
            long kb = 0;
            fields >> kb;
            privateKiB[name] += double(kb);
        }
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [mapping, kb] : privateKiB)
        sorted.emplace_back(kb, mapping);
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("private memory by mapping, %s:\n", when);
    for (std::size_t i = 0; i < sorted.size() && i < 6; ++i)
        std::printf("  %8.1f MiB  %s\n", sorted[i].first / 1024, sorted[i].second.c_str());
}

} // namespace

int main(int argc, char** argv) {
    int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    // With a second argument "keep", the window is never let go (for comparison).
    const bool keepWindow = argc > 2 && std::string(argv[2]) == "keep";
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);

    TempDir dir;
    writeFile(dir.path() / "preferences.json", "{\"interval_minutes\": 20, \"break_duration\": 30}");
    VirtualClock clock;
    FakePlatform platform{clock};
    FakeNotificationComponent notifications;
    QtWindowManager windows;
    QuietTray tray;
    QtDisplayEnumerator displays;
    channels::LoopbackMessengerPair messengers{
        [&clock](std::function<void()> task) { clock.post(std::move(task)); }};
    PresentUser user;
    host::HostChannels host{messengers.host(), user, [](auto done) { done(std::nullopt); }};
    PreferenceStore store(dir.path() / "preferences.json");

    auto qml = std::make_unique<QQmlApplicationEngine>();
    QObject::connect(qml.get(), &QQmlApplicationEngine::objectCreated, qml.get(),
                     [&windows](QObject* object, const QUrl&) {
                         if (auto* window = qobject_cast<QQuickWindow*>(object))
                             windows.setWindow(window);
                     });
    ModuleContext context;
    context.qml = qml.get();
    context.messenger = &messengers.module();
    context.components = platform.components();
    context.components.windowManager = &windows;
    context.components.tray = &tray;
    context.components.displays = &displays;
    context.components.notifications = &notifications;
    context.assetFolder = LUMIVO_SOURCE_DIR;
    context.executablePath = "/opt/lumivo/lumivo_desktop";

    auto module = std::make_unique<Module>(context, AppEnvironment{clock, clock, store}, [](int) {});
    module->start();
    clock.runPending();
    spin(50);

    int completed = 0;
    std::printf("%6s %12s %10s %8s\n", "cycle", "private MiB", "RSS MiB", "ms/cycle");
    QElapsedTimer wall;
    wall.start();
    Memory first;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const auto next = run(module->runtime().getNextBreakAt(), clock);
        if (!next) {
            std::fprintf(stderr, "break_cycles: no break is scheduled\n");
            return 1;
        }
        // The warning (the window is made), then the break (shown and drawn).
        clock.advance(*next - clock.now() - 5s);
        spin(5);
        clock.advance(5s);
        spin(40);
        if (!module->window() || !windows.window() || !windows.window()->isVisible()) {
            std::fprintf(stderr, "break_cycles: cycle %d: no break window on screen\n", cycle);
            return 1;
        }
        // The countdown to its end, then long enough hidden for the window to go.
        for (int s = 0; s < 31; ++s)
            clock.advance(1s);
        spin(10);
        if (keepWindow) {
            if (std::getenv("BREAK_CYCLES_GC"))
                qml->collectGarbage();
            spin(10);
        } else {
            clock.advance(Module::sceneReleaseDelay + 1s);
            spin(10);
            if (module->window()) {
                std::fprintf(stderr, "break_cycles: cycle %d: the window was not let go\n", cycle);
                return 1;
            }
        }
        ++completed;
        // What the fakes record (the tray's tooltip every second, each warning shown) is the
        // bench's, not the program's: it must not count.
        platform.log.clear();
        platform.log.shrink_to_fit();
        notifications.initializations.clear();
        notifications.shown.clear();
        notifications.ownLog.clear();
        if (cycle == 1 || cycle % 20 == 0) {
            const Memory m = memoryNow();
            if (cycle == 1) {
                first = m;
                printMappings("after the first cycle");
            }
            std::printf("%6d %12.1f %10.1f %8.0f\n", cycle, m.privateMiB, m.rssMiB,
                        double(wall.elapsed()) / cycle);
            std::fflush(stdout);
        }
    }
    const Memory last = memoryNow();
    printMappings("at the end");
    std::printf("after %d cycles: private %+.1f MiB, RSS %+.1f MiB since the first\n", completed,
                last.privateMiB - first.privateMiB, last.rssMiB - first.rssMiB);
    // The views hold the module's bridge: they go first.
    qml.reset();
    module.reset();
    return 0;
}
