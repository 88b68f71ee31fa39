#pragma once

#include "channels/host_window_channel.h"
#include "channels/method_channel.h"
#include "engine/embedding.h"
#include "platform/app_identity.h"
#include "windows/runner/win32_window.h"
#include "windows/system/toast_history.h"

#include <memory>
#include <string>
#include <vector>

namespace lumivo::windows {

// The program's one top-level window: starts the engine with the application module, puts
// the engine's view in its client area, carries the activity and window channels, and
// subscribes to the session changes of its logon session. Messages go first to its own
// handling, then to the engine and its platform components, then to the base.
class HostWindow : public Win32Window {
public:
    static constexpr const wchar_t* kApplicationId = L"" LUMIVO_APP_ID;
    static constexpr const wchar_t* kWarningTag = L"1";

    explicit HostWindow(engine::LaunchSettings settings);
    ~HostWindow() override;

    bool moduleReady() const { return _windowChannel && _windowChannel->moduleReady(); }
    bool showSettingsPending() const {
        return _showSettingsPending || (_windowChannel && _windowChannel->showSettingsPending());
    }
    // Why the last create() failed, for the program's one line of diagnostics.
    const std::string& error() const { return _error; }
    // The message loop dispatched a message: the engine's turn (Engine::loopTurnEnded).
    void loopTurnEnded();

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam,
                          LPARAM lParam) noexcept override;
    bool onCreated() override;
    void onDestroyed() override;

private:
    void onActivityCall(const channels::MethodCall& call, const channels::MethodReply& reply);
    void notify(std::string_view method) const;
    void showSettingsRequested();
    void releaseEngine();

    engine::LaunchSettings _settings;
    // What the engine is given as its command line: the program, then the arguments. Kept
    // alive as long as the engine, which may refer to it.
    std::vector<std::string> _engineArguments;
    std::vector<char*> _engineArgv;
    int _engineArgc = 0;
    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<channels::MethodChannel> _activityChannel;
    std::unique_ptr<channels::HostWindowChannel> _windowChannel;
    // A show-settings request that came before the window channel existed.
    bool _showSettingsPending = false;
    // The window subscribed to session changes (its handle is already forgotten when the
    // base runs onDestroyed for WM_DESTROY).
    HWND _sessionWindow = nullptr;
    ToastHistory _toastHistory;
    std::string _error;
};

} // namespace lumivo::windows
