// An engine without a toolkit, for running the Windows host where no Qt for Windows is at
// hand: it plays a minimal application module on the module's end of both channels (it
// reports "settingsReady" once started and answers every call the host makes) and writes
// every channel message it sends or receives as one line on standard output:
//
//   send <channel> <method> <argument>      a call it makes to the host
//   reply <channel> <method> <result>       the host's answer to it
//   receive <channel> <method> <argument>   a call the host makes to it
//   answer <channel> <method> <result>      its answer
//
// plus "argument <n> <text>" for each entry-point argument (bytes outside printable ASCII
// as \xNN), "view <width> <height> for <class of the parent given>", "handled <message>",
// "fonts reloaded", "turn asked", "loop turn" and "stopped".
//
// LUMIVO_STAND_IN_SCRIPT changes what it does, in steps separated by ';':
//   fail-create | fail-module     the engine, or the module, does not start
//   ready                         call "settingsReady" (the default script is just this)
//   call activity|window <method> call a method with a null argument
//   wait <ms>                     go on with the next step after that long
//   handle <message>              answer that top-level window message (hex or decimal) as
//                                 one of the platform components would, with 0
//   quit                          post the quit message
//   echo <token>                  print "echo <token>" once everything queued before it has
//                                 run and nothing is left to do: the messages posted to the
//                                 thread ahead of it and the engine's tasks, and those they
//                                 queued in turn (a barrier for the tests)
//   turn                          print "loop turn" at the host loop's next turn
//                                 (Engine::loopTurnEnded), after the message running it
//   dpi-changed <dpi> <x> <y> <w> <h>
//                                 send WM_DPICHANGED to the view's top-level window with that
//                                 suggested rectangle, as the system does when the window
//                                 moves to a display of another DPI
//   window <operation> [values]   drives the host's window through windows/system's
//                                 WindowControl, as the engine's window manager does:
//                                 show, hide, focus, skip-taskbar|on-top|closable|
//                                 minimizable|resizable|full-screen|prevent-close on|off,
//                                 title-bar hidden|normal buttons|no-buttons, bounds <l t w h>,
//                                 size <w h>, min-size <w h>, center, state (prints
//                                 "sysclose enabled|grayed"), limits (sends WM_GETMINMAXINFO
//                                 to the window, prints "limits min <x> <y>"); prints "window
//                                 <operation> ok" or "... failed", and "close intercepted" for each
//                                 close the control holds back
//   tray icon                     shows the program's icon 101 in the notification area:
//                                 "tray added <0|1> version <0|1>"
//   tray tip <text>               the tooltip ("tray tip <units kept>")
//   tray menu <item>|<item>...    the context menu; an item is "<id>/<label>" with "/disabled"
//                                 and "/checked" after it, or "-" for a separator; the menu is
//                                 read back as "menu <n> separator" or "menu <n> command
//                                 <command> <label> <grayed> <checked>"
//   tray popup | tray remove      opens the menu; takes the icon away ("tray removed <0|1>")
//   tray destroy                  ends the icon object ("tray destroyed"), as quitting does
// Steps also come while the host runs: WM_COPYDATA to the host's window with dwData
// kScriptData and the steps' UTF-8 text runs them before SendMessageW returns (answer 1).
// The tray's events print "tray left", "tray right", "tray chosen <id> <label>" and "tray
// readded <0|1> count <n>".

#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "engine/embedding.h"
#include "windows/system/notify_icon.h"
#include "windows/system/window_control.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <deque>
#include <set>
#include <sstream>

namespace lumivo::engine {
namespace {

namespace names = channels::names;

constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kEcho = WM_APP + 2;
constexpr UINT_PTR kScriptTimer = 1;
constexpr const wchar_t* kQueueClass = L"LumivoStandInQueue";
constexpr const wchar_t* kViewClass = L"LumivoStandInView";
constexpr ULONG_PTR kScriptData = 0x4c554d49;

void line(const std::string& text) {
    // Lines end in "\n" alone, as the tests read them.
    static const int binary = _setmode(_fileno(stdout), _O_BINARY);
    (void)binary;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        const auto first = part.find_first_not_of(' ');
        const auto last = part.find_last_not_of(' ');
        if (first != std::string::npos)
            parts.push_back(part.substr(first, last - first + 1));
    }
    return parts;
}

std::string script() {
    const char* text = std::getenv("LUMIVO_STAND_IN_SCRIPT");
    return text ? text : "ready";
}

class StandInEngine final : public Engine {
public:
    StandInEngine(LaunchSettings settings)
        : _settings(std::move(settings)),
          _messengers([this](std::function<void()> task) { post(std::move(task)); }),
          _activity(_messengers.module(), std::string(names::activity::kChannel)),
          _window(_messengers.module(), std::string(names::window::kChannel)) {
        registerClasses();
        _queue = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), this);
        _steps = split(script(), ';');
        _activity.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                received(_activity, call, reply);
            });
        _window.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                received(_window, call, reply);
            });
    }

    ~StandInEngine() override {
        _activity.setMethodCallHandler({});
        _window.setMethodCallHandler({});
        // The view went with the host's window when that was destroyed first.
        if (_view && IsWindow(_view))
            DestroyWindow(_view);
        _tray.reset();
        if (_queue) {
            SetWindowLongPtrW(_queue, GWLP_USERDATA, 0);
            DestroyWindow(_queue);
        }
        line("stopped");
    }

    bool failsToStart() const { return hasStep("fail-create"); }

    channels::BinaryMessenger& messenger() override { return _messengers.host(); }

    bool runModule(std::string& error) override {
        if (hasStep("fail-module")) {
            error = "The stand-in module was told not to start.";
            return false;
        }
        for (std::size_t i = 0; i < _settings.arguments.size(); ++i)
            line("argument " + std::to_string(i) + " " + printable(_settings.arguments[i]));
        // The module's start-up runs on, after the host has finished creating its window.
        post([this] { runScript(); });
        return true;
    }

    int exec() override {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return static_cast<int>(message.wParam);
    }

    void post(std::function<void()> fn) override {
        _tasks.push_back(std::move(fn));
        PostMessageW(_queue, kRunTasks, 0, 0);
    }

    void closeNotification(std::string /*tag*/,
                           std::function<void(std::optional<std::string>)> done) override {
        done(std::string("The stand-in engine shows no notifications."));
    }

    NativeWindow createView(NativeWindow parent, int width, int height,
                            std::string& error) override {
        // Made under no window of the host's: the host's attachContent makes it its child.
        _view = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!_view) {
            error = "The stand-in view could not be created (error " +
                    std::to_string(GetLastError()) + ").";
            return nullptr;
        }
        wchar_t parentClass[64] = {};
        if (!parent || !GetClassNameW(static_cast<HWND>(parent), parentClass, 64))
            std::wcscpy(parentClass, L"none");
        line("view " + std::to_string(width) + " " + std::to_string(height) + " for " +
             narrow(parentClass));
        return _view;
    }

    void loopTurnEnded() override {
        if (!_turnAsked)
            return;
        _turnAsked = false;
        line("loop turn");
    }

    void reloadSystemFonts() override { line("fonts reloaded"); }

    std::optional<std::intptr_t> handleTopLevelMessage(const NativeMessage& message) override {
        if (_control.window())
            if (const auto result = _control.handleMessage(
                    message.message, static_cast<WPARAM>(message.wParam),
                    static_cast<LPARAM>(message.lParam)))
                return *result;
        if (message.message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(message.lParam);
            if (data && data->dwData == kScriptData) {
                const std::string text(static_cast<const char*>(data->lpData), data->cbData);
                for (auto& step : split(text, ';'))
                    _steps.push_back(std::move(step));
                runScript();
                return 1;
            }
        }
        if (!_handled.count(message.message))
            return std::nullopt;
        char text[16];
        std::snprintf(text, sizeof(text), "0x%04x", message.message);
        line(std::string("handled ") + text);
        return 0;
    }

private:
    static void registerClasses() {
        static bool registered = false;
        if (registered)
            return;
        registered = true;
        WNDCLASSW queue{};
        queue.lpfnWndProc = queueProc;
        queue.hInstance = GetModuleHandleW(nullptr);
        queue.lpszClassName = kQueueClass;
        RegisterClassW(&queue);
        WNDCLASSW view{};
        view.lpfnWndProc = DefWindowProcW;
        view.hInstance = GetModuleHandleW(nullptr);
        view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        view.lpszClassName = kViewClass;
        RegisterClassW(&view);
    }

    static LRESULT CALLBACK queueProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<StandInEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == kRunTasks) {
            self->runTasks();
            return 0;
        }
        if (self && message == kEcho) {
            self->echo();
            return 0;
        }
        if (self && message == WM_TIMER && wParam == kScriptTimer) {
            KillTimer(window, kScriptTimer);
            self->runScript();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    bool hasStep(const std::string& name) const {
        for (const auto& step : _steps)
            if (step == name)
                return true;
        return false;
    }

    void runTasks() {
        // One task per posted message keeps the order of tasks and window messages.
        if (_tasks.empty())
            return;
        auto task = std::move(_tasks.front());
        _tasks.pop_front();
        task();
    }

    // Posted again behind the tasks still queued until none is left; then printed.
    void echo() {
        if (_echoes.empty())
            return;
        if (!_tasks.empty()) {
            PostMessageW(_queue, kEcho, 0, 0);
            return;
        }
        line("echo " + _echoes.front());
        _echoes.pop_front();
    }

    void runScript() {
        while (_next < _steps.size()) {
            const std::vector<std::string> words = split(_steps[_next++], ' ');
            if (words.empty())
                continue;
            const std::string& verb = words[0];
            if (verb == "wait" && words.size() == 2) {
                SetTimer(_queue, kScriptTimer, static_cast<UINT>(std::stoul(words[1])), nullptr);
                return;
            }
            if (verb == "ready") {
                call(_window, std::string(names::window::kSettingsReady));
            } else if (verb == "call" && words.size() == 3) {
                call(words[1] == "window" ? _window : _activity, words[2]);
            } else if (verb == "handle" && words.size() == 2) {
                _handled.insert(static_cast<UINT>(std::stoul(words[1], nullptr, 0)));
            } else if (verb == "dpi-changed" && words.size() == 6) {
                const auto dpi = static_cast<WORD>(std::stoul(words[1]));
                const int x = std::stoi(words[2]);
                const int y = std::stoi(words[3]);
                RECT suggested{x, y, x + std::stoi(words[4]), y + std::stoi(words[5])};
                SendMessageW(GetAncestor(_view, GA_ROOT), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                             reinterpret_cast<LPARAM>(&suggested));
                line("sent dpi-changed");
            } else if (verb == "window" && words.size() >= 2) {
                windowStep(words);
            } else if (verb == "tray" && words.size() >= 2) {
                trayStep(_steps[_next - 1], words);
            } else if (verb == "echo" && words.size() == 2) {
                _echoes.push_back(words[1]);
                PostMessageW(_queue, kEcho, 0, 0);
            } else if (verb == "turn") {
                _turnAsked = true;
                line("turn asked");
            } else if (verb == "quit") {
                PostQuitMessage(0);
            } else if (verb != "fail-create" && verb != "fail-module") {
                line("script: unknown step \"" + printable(_steps[_next - 1]) + "\"");
            }
        }
    }

    static bool on(const std::vector<std::string>& words) {
        return words.size() > 2 && words[2] == "on";
    }

    void windowStep(const std::vector<std::string>& words) {
        if (!_control.window()) {
            _control.attach(GetAncestor(_view, GA_ROOT));
            _control.setCloseCallback([] { line("close intercepted"); });
        }
        const std::string& operation = words[1];
        auto number = [&words](std::size_t i) { return i < words.size() ? std::stod(words[i]) : 0.0; };
        bool done = false;
        if (operation == "show")
            done = _control.show();
        else if (operation == "hide")
            done = _control.hide();
        else if (operation == "focus")
            done = _control.focus();
        else if (operation == "skip-taskbar")
            done = _control.setSkipTaskbar(on(words));
        else if (operation == "on-top")
            done = _control.setAlwaysOnTop(on(words));
        else if (operation == "closable")
            done = _control.setClosable(on(words));
        else if (operation == "minimizable")
            done = _control.setMinimizable(on(words));
        else if (operation == "resizable")
            done = _control.setResizable(on(words));
        else if (operation == "full-screen")
            done = _control.setFullScreen(on(words));
        else if (operation == "prevent-close")
            done = (_control.setPreventClose(on(words)), true);
        else if (operation == "title-bar" && words.size() == 4)
            done = _control.setTitleBarHidden(words[2] == "hidden", words[3] == "buttons");
        else if (operation == "bounds" && words.size() == 6)
            done = _control.setBounds({number(2), number(3), number(4), number(5)});
        else if (operation == "size" && words.size() == 4)
            done = _control.setSize(number(2), number(3));
        else if (operation == "min-size" && words.size() == 4)
            done = (_control.setMinimumSize(number(2), number(3)), true);
        else if (operation == "center")
            done = _control.center();
        else if (operation == "limits") {
            MINMAXINFO limits{};
            SendMessageW(_control.window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
            line("limits min " + std::to_string(limits.ptMinTrackSize.x) + " " +
                 std::to_string(limits.ptMinTrackSize.y));
            done = true;
        } else if (operation == "state") {
            const UINT state = GetMenuState(GetSystemMenu(_control.window(), FALSE), SC_CLOSE,
                                            MF_BYCOMMAND);
            line(std::string("sysclose ") + ((state & MF_GRAYED) ? "grayed" : "enabled"));
            done = true;
        } else {
            line("script: unknown window operation \"" + printable(operation) + "\"");
            return;
        }
        line("window " + operation + (done ? " ok" : " failed"));
    }

    static std::string narrow(const std::wstring& text) {
        std::string out;
        for (wchar_t c : text)
            out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }

    static std::wstring widen(const std::string& text) {
        return std::wstring(text.begin(), text.end());
    }

    void trayStep(const std::string& step, const std::vector<std::string>& words) {
        if (words[1] == "destroy") {
            _tray.reset();
            line("tray destroyed");
            return;
        }
        if (!_tray) {
            windows::NotifyIcon::Listener listener;
            listener.leftButtonDown = [] { line("tray left"); };
            listener.rightButtonDown = [] { line("tray right"); };
            listener.itemChosen = [](const windows::NotifyMenuItem& item) {
                line("tray chosen " + std::to_string(item.id) + " " + narrow(item.label));
            };
            listener.readded = [this](bool added) {
                line(std::string("tray readded ") + (added ? "1" : "0") + " count " +
                     std::to_string(_tray->addCount()));
            };
            _tray = std::make_unique<windows::NotifyIcon>(std::move(listener));
        }
        // What follows the verb, spaces kept.
        const auto rest = [&step](const std::string& after) {
            const auto at = step.find(after);
            return at == std::string::npos ? std::string() : step.substr(at + after.size());
        };
        const std::string& operation = words[1];
        if (operation == "icon") {
            const bool added = _tray->setIcon(windows::NotifyIcon::loadResourceIcon(101, 96));
            line(std::string("tray added ") + (added ? "1" : "0") + " version " +
                 (_tray->lastVersionSucceeded() ? "1" : "0"));
        } else if (operation == "tip") {
            const std::wstring text = widen(rest("tip "));
            _tray->setToolTip(text);
            line("tray tip " + std::to_string(
                                   windows::truncateToField(text, windows::NotifyIcon::kToolTipCapacity)
                                       .size()));
        } else if (operation == "menu") {
            std::vector<windows::NotifyMenuItem> items;
            for (const std::string& entry : split(rest("menu "), '|')) {
                windows::NotifyMenuItem item;
                if (entry == "-") {
                    item.separator = true;
                } else {
                    const std::vector<std::string> parts = split(entry, '/');
                    item.id = parts.empty() ? 0 : std::stoi(parts[0]);
                    item.label = parts.size() > 1 ? widen(parts[1]) : L"";
                    for (std::size_t i = 2; i < parts.size(); ++i) {
                        item.disabled = item.disabled || parts[i] == "disabled";
                        item.checked = item.checked || parts[i] == "checked";
                    }
                }
                items.push_back(std::move(item));
            }
            _tray->setMenu(std::move(items));
            printMenu(_tray->menu());
        } else if (operation == "popup") {
            _tray->popUpMenu();
            line("tray popup");
        } else if (operation == "remove") {
            line(std::string("tray removed ") + (_tray->remove() ? "1" : "0"));
        } else {
            line("script: unknown tray operation \"" + printable(operation) + "\"");
        }
    }

    // The menu as the system keeps it.
    static void printMenu(HMENU menu) {
        const int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            wchar_t label[128] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
            info.dwTypeData = label;
            info.cch = 127;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            if (info.fType & MFT_SEPARATOR) {
                line("menu " + std::to_string(i) + " separator");
                continue;
            }
            line("menu " + std::to_string(i) + " command " + std::to_string(info.wID) + " " +
                 narrow(label) + " " + ((info.fState & MFS_GRAYED) ? "1" : "0") + " " +
                 ((info.fState & MFS_CHECKED) ? "1" : "0"));
        }
    }

    void call(const channels::MethodChannel& channel, const std::string& method) {
        line("send " + channel.name() + " " + method + " null");
        channel.invokeMethod(method, {}, [name = channel.name(), method](const channels::MethodResult& result) {
            line("reply " + name + " " + method + " " + channels::toDebugString(result));
        });
    }

    void received(const channels::MethodChannel& channel, const channels::MethodCall& call,
                  const channels::MethodReply& reply) {
        line("receive " + channel.name() + " " + call.method + " " +
             channels::toDebugString(call.argument));
        channels::MethodResult answer = channels::MethodResult::notImplemented();
        const bool known = call.method == names::activity::kActivityChanged ||
                           call.method == names::activity::kAppearanceChanged ||
                           call.method == names::window::kShowSettings;
        if (known)
            answer = channels::MethodResult::success();
        line("answer " + channel.name() + " " + call.method + " " +
             channels::toDebugString(answer));
        reply(answer);
        // As the module does: a session change makes it ask for the activity state again.
        if (call.method == names::activity::kActivityChanged)
            post([this] { this->call(_activity, std::string(names::activity::kGetActivityState)); });
    }

    LaunchSettings _settings;
    std::deque<std::function<void()>> _tasks;
    std::deque<std::string> _echoes; // tokens of the echo steps not yet printed
    channels::LoopbackMessengerPair _messengers;
    channels::MethodChannel _activity;
    channels::MethodChannel _window;
    HWND _queue = nullptr;
    HWND _view = nullptr;
    std::vector<std::string> _steps;
    std::size_t _next = 0;
    std::set<UINT> _handled;
    bool _turnAsked = false;
    windows::WindowControl _control;
    std::unique_ptr<windows::NotifyIcon> _tray;
};

} // namespace

std::unique_ptr<Engine> Engine::create(int& /*argc*/, char** /*argv*/, LaunchSettings settings,
                                       std::string& error) {
    auto engine = std::make_unique<StandInEngine>(std::move(settings));
    if (engine->failsToStart()) {
        error = "The stand-in engine was told not to start.";
        return nullptr;
    }
    return engine;
}

} // namespace lumivo::engine
