/*
 * Hosts the engine in a Win32 window. On creation it builds the engine's argv, creates the engine
 * and its view sized to the client area, runs the module, then opens the activity and window
 * channels over the engine's messenger. handleMessage deals with the show-settings message and
 * appearance notices itself, then offers each message to the engine, then reloads fonts or reports
 * session changes, then calls the base. releaseEngine drops the channels before the engine and
 * runs on creation, destruction and in the destructor.
 */
#include "windows/runner/host_window.h"

#include "channels/names.h"
#include "windows/runner/activity_state.h"
#include "windows/runner/command_line.h"
#include "windows/runner/show_settings_message.h"

#include <wtsapi32.h>

namespace lumivo::windows {
namespace {

namespace names = channels::names;
using channels::Value;
using channels::ValueMap;

// Doubles the buffer until the returned length is below its size, since a return equal to the size
// means truncation: a 300-character path fills 260, the buffer grows to 520, and the second call
// returns 300. A zero return yields an empty string.
std::string programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return utf8FromWide(path);
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

HostWindow::HostWindow(engine::LaunchSettings settings) : _settings(std::move(settings)) {}

HostWindow::~HostWindow() {
    // The channels, then the engine; the base then destroys the window if it still exists.
    releaseEngine();
}

bool HostWindow::onCreated() {
    if (!Win32Window::onCreated())
        return false;

    const RECT area = clientArea();
    // Drops any earlier engine before the argument vectors it may refer to are rebuilt.
    releaseEngine();
    _engineArguments.clear();
    _engineArguments.push_back(programPath());
    _engineArguments.insert(_engineArguments.end(), _settings.arguments.begin(),
                            _settings.arguments.end());
    _engineArgv.clear();
    // The argv pointers point into _engineArguments' strings, so those strings must stay unchanged
    // while the engine exists; the final nullptr ends the list.
    for (auto& argument : _engineArguments)
        _engineArgv.push_back(argument.data());
    _engineArgv.push_back(nullptr);
    _engineArgc = static_cast<int>(_engineArguments.size());

    // Cleared so that error() describes only this attempt.
    _error.clear();
    _engine = engine::Engine::create(_engineArgc, _engineArgv.data(), _settings, _error);
    if (!_engine)
        return false;
    const engine::NativeWindow view =
        _engine->createView(handle(), area.right - area.left, area.bottom - area.top, _error);
    // Neither channel exists yet, so resetting the engine is all the cleanup this failure needs.
    if (!view || !_engine->runModule(_error)) {
        _engine.reset();
        return false;
    }
    // The engine registers its platform components with itself as it starts the module.

    attachContent(static_cast<HWND>(view));

    _activityChannel = std::make_unique<channels::MethodChannel>(
        _engine->messenger(), std::string(names::activity::kChannel));
    _activityChannel->setMethodCallHandler(
        [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
            onActivityCall(call, reply);
        });

    // onDestroyed unregisters through this copy.
    _sessionWindow = handle();
    WTSRegisterSessionNotification(_sessionWindow, NOTIFY_FOR_THIS_SESSION);

    _windowChannel = std::make_unique<channels::HostWindowChannel>(_engine->messenger());
    // A request that arrived before the channel existed is delivered now.
    if (_showSettingsPending) {
        _showSettingsPending = false;
        _windowChannel->requestShowSettings();
    }

    _engine->requestRedraw();
    return true;
}

void HostWindow::loopTurnEnded() {
    if (_engine)
        _engine->loopTurnEnded();
}

void HostWindow::onDestroyed() {
    if (_sessionWindow) {
        WTSUnRegisterSessionNotification(_sessionWindow);
        _sessionWindow = nullptr;
    }
    releaseEngine();
}

void HostWindow::releaseEngine() {
    if (_activityChannel) {
        // The handler is cleared before the channel goes, so no call reaches onActivityCall during
        // teardown; the channels go before the engine whose messenger they use.
        _activityChannel->setMethodCallHandler({});
        _activityChannel.reset();
    }
    _windowChannel.reset();
    _engine.reset();
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) noexcept {
    // Handled here and answered with 0; neither the engine nor the base sees this message.
    if (message == showSettingsMessage()) {
        showSettingsRequested();
        return 0;
    }

    // Only a notification: these messages still go on to the engine and the base.
    if (message == WM_SETTINGCHANGE || message == WM_THEMECHANGED ||
        message == WM_DWMCOLORIZATIONCOLORCHANGED)
        notify(names::activity::kAppearanceChanged);

    if (_engine) {
        const engine::NativeMessage offered{window, message, static_cast<std::uintptr_t>(wParam),
                                            static_cast<std::intptr_t>(lParam)};
        // A message the engine claims returns its result, skipping the font reload, the session
        // notice and the base.
        if (const auto result = _engine->handleTopLevelMessage(offered))
            return static_cast<LRESULT>(*result);
    }

    if (message == WM_FONTCHANGE && _engine)
        _engine->reloadSystemFonts();
    else if (message == WM_WTSSESSION_CHANGE)
        notify(names::activity::kActivityChanged);
    return Win32Window::handleMessage(window, message, wParam, lParam);
}

void HostWindow::notify(std::string_view method) const {
    // Before the channel exists or after release, notifications are dropped.
    if (_activityChannel)
        _activityChannel->invokeMethod(std::string(method));
}

void HostWindow::showSettingsRequested() {
    if (_windowChannel)
        _windowChannel->requestShowSettings();
    else
        _showSettingsPending = true;
}

void HostWindow::onActivityCall(const channels::MethodCall& call,
                                 const channels::MethodReply& reply) {
    if (call.method == names::activity::kGetActivityState) {
        const auto state = currentActivityState();
        if (!state) {
            reply.error(std::string(names::activity::kMonitorUnavailableCode),
                        std::string(names::activity::kMonitorUnavailableMessage));
            return;
        }
        ValueMap record;
        // Success replies with a map of exactly two keys: the lock state and the idle seconds.
        record.emplace(Value(names::activity::kSessionActive), Value(state->sessionActive));
        record.emplace(Value(names::activity::kIdleSeconds), Value(state->idleSeconds));
        reply.success(Value(std::move(record)));
        return;
    }
    if (call.method == names::activity::kDismissBreakWarning) {
        // A non-empty result means dismissal failed, and its text becomes the error message; the
        // toast is found by kWarningTag, an empty group and kApplicationId.
        if (auto failure = _toastHistory.remove(kWarningTag, L"", kApplicationId))
            reply.error(std::string(names::activity::kNotificationDismissalFailedCode),
                        std::move(failure->text));
        else
            reply.success();
        return;
    }
    // Any other method name is answered as not implemented.
    reply.notImplemented();
}

} // namespace lumivo::windows
