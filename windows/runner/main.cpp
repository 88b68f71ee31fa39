// The Windows host program: one instance per logon session, a later launch handed over to
// the running instance as a show-settings request, and otherwise the host window with the
// engine and the application module, run by the system's message loop.

#include "engine/embedding.h"
#include "platform/app_identity.h"
#include "windows/runner/command_line.h"
#include "windows/runner/host_window.h"
#include "windows/runner/show_settings_message.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

using namespace lumivo;

constexpr const wchar_t* kMutexName = L"Local\\" LUMIVO_APP_ID ".SingleInstance";
constexpr const char* kAutostartFlag = "--lumivo-autostart";
constexpr const wchar_t* kWindowTitle = L"Lumivo Desktop";
constexpr int kHandOverAttempts = 40;
constexpr DWORD kHandOverPause = 50; // ms

// A later launch: asks the running instance's window to show the settings, unless this is
// an autostart launch. Its own arguments are never passed on.
void handOver(const std::vector<std::string>& arguments) {
    if (windows::hasExactArgument(arguments, kAutostartFlag))
        return;
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
        if (HWND window = FindWindowW(windows::Win32Window::kClassName, kWindowTitle)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            AllowSetForegroundWindow(process);
            SendNotifyMessageW(window, windows::showSettingsMessage(), 0, 0);
            return;
        }
        Sleep(kHandOverPause);
    }
}

// Diagnostics go to the console of the program that started us; under a debugger without
// one, to a new console.
void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return;
    if (!AllocConsole())
        return;
    if (!std::freopen("CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (!std::freopen("CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace

int APIENTRY wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, wchar_t* /*commandLine*/,
                      int /*show*/) {
    std::vector<std::string> arguments = windows::commandLineArguments();

    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
    if (!mutex)
        return 1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        handOver(arguments);
        CloseHandle(mutex);
        return 0;
    }

    attachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    engine::LaunchSettings settings;
    settings.dataFolder = "data";
    settings.arguments = std::move(arguments);
    auto window = std::make_unique<windows::HostWindow>(std::move(settings));
    if (!window->create(kWindowTitle, {10, 10}, {1280, 720})) {
        if (!window->error().empty()) {
            std::fprintf(stderr, "lumivo_desktop: %s\n", window->error().c_str());
            std::fflush(stderr);
        }
        window.reset();
        CoUninitialize();
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 1;
    }
    // The host window is the process's whole presence: once it is gone (a close request that
    // came before the engine's view took close requests over, say) there is nothing left to
    // show, nothing to quit from, and the mutex would turn every later launch away.
    window->setQuitOnDestroy(true);

    // GetMessageW answers -1 on failure; only a positive answer is a message. After each
    // message the engine has a turn with nothing of its own on the stack.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        window->loopTurnEnded();
    }

    // The window owns the engine and what holds COM interfaces: released before COM goes.
    window.reset();
    CoUninitialize();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}
