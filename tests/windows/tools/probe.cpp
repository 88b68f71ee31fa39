// Looks at the Windows host from outside, as the tests under Wine need:
//
//   window                  the host's window (class LUMIVO_HOST_WINDOW, title "Lumivo
//                           Desktop"): "pid <n> visible <0|1> rect <x> <y> <w> <h> child <0|1>
//                           darktitle <none|light|dark> darkcalls <n> ... style <hex> exstyle
//                           <hex> topmost <0|1> iconic <0|1> zoomed <0|1>"; exit 1 when none
//   wait-window [ms]        waits for that window (default 10 s); exit 1 when it does not come
//   send <message> [wparam] SendMessageW to it (message in hex or decimal); prints the result
//   post-quit               posts WM_QUIT to its thread
//   prop <name> <value>     sets a property of its window (what the test's stand-ins for system
//                           libraries read: "LumivoTest.SessionLocked" 1 locked, 2 unlocked;
//                           "LumivoTest.ToastRemoveResult" the HRESULT the history answers)
//   input                   a pointer move of nothing through SendInput: the system's last
//                           input time is now
//   screen                  "virtual <x> <y> <w> <h> work <x> <y> <w> <h>": the union of the
//                           monitors and the work area of the monitor under the cursor
//   step <text>             hands the stand-in engine script steps through WM_COPYDATA; they
//                           have run when it returns
//   trace <steps> ...       hands over each argument's steps in turn and prints the window's
//                           line after each
//   tray-send <message> <wparam> <lparam> ...
//                           SendMessageW to the notification icon's window, each triple
//   taskbar-created         broadcasts "TaskbarCreated" as a shell does when it starts
//   menu-keys <vk> ...      waits for an open popup menu (5 s) and posts it the keys; exit 1
//                           when no menu opens
//   menu-items              waits for an open popup menu (5 s) and lists its items, one a
//                           line: "item <index> <x> <y> <w> <h> <text>" (screen rectangle);
//                           exit 1 when no menu opens
//   taskbar                 the taskbar (Shell_TrayWnd) and where the notification area's
//                           first icon is drawn in it (Wine's layout): "taskbar <x> <y> <w>
//                           <h> firsticon <x> <y> <w> <h>"; exit 1 when there is no taskbar
//   resources <exe>         icon group 101, the DSAPEM/DSAPUB key and the version block
//   runkey enable|disable|query <name> <path>
//   accent                  the accent colour and dark preference as windows/system reads them
//   toast                   shows the warning toast (tag "1"); "shown" or "error <code> <text>"
//   history                 removes it from the history; "removed" or "error <code> <text>"
//   idle <last> <now>       whole idle seconds between two 32-bit tick counts
//   utf8 <hex> ...          the entry point's UTF-16 to UTF-8 conversion of the UTF-16 code
//                           units given in hex: "bytes <hex>" ("bytes" alone when empty)
//   truncate <capacity> <hex> ...
//                           windows/system's cut of a text to a field of that many UTF-16
//                           units: "kept <n>"
//   icon-file <path> <dpi>  windows/system's icon file loaded at the notification area's size
//                           for that DPI: "icon <width> <height>", or "none"
//   config-folder           the user's configuration folder (platform/windows/user_files.cpp)
//   write <file> <text>     replaces the file atomically with the text; "written", or
//                           "error <text>"; then lists the folder's files
//   squat <ms>              holds an event under the single-instance mutex's name for that
//                           long (prints "holding"), so that creating the mutex fails
//   late-window <delay> <lifetime>
//                           plays a first instance that is slow to start: takes the
//                           single-instance mutex, prints "holding", creates the host's window
//                           class and title only after <delay> ms, keeps it <lifetime> ms and
//                           prints "window" and then "showsettings <n>", the show-settings
//                           requests it received

#include "windows/system/accent_color.h"
#include "windows/system/notify_icon.h"
#include "windows/system/run_key_registrar.h"
#include "windows/system/toast_history.h"
#include "windows/system/toast_notifier.h"
#include "platform/user_files.h"
#include "windows/runner/command_line.h"
#include "windows/runner/idle_time.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace lumivo::windows;

constexpr const wchar_t* kApplicationId = L"Quorvane.Lumivo.Desktop";

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

HWND hostWindow() { return FindWindowW(L"LUMIVO_HOST_WINDOW", L"Lumivo Desktop"); }

int usage() {
    std::fprintf(stderr, "lumivo_win_probe: unknown or incomplete command\n");
    return 2;
}

BOOL CALLBACK countChild(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int window() {
    HWND window = hostWindow();
    if (!window) {
        std::printf("none\n");
        return 1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    RECT rect{};
    GetWindowRect(window, &rect);
    int children = 0;
    EnumChildWindows(window, countChild, reinterpret_cast<LPARAM>(&children));
    const auto dark = reinterpret_cast<INT_PTR>(GetPropW(window, L"LumivoTest.DarkTitleBar"));
    const auto calls = reinterpret_cast<INT_PTR>(GetPropW(window, L"LumivoTest.DarkTitleBarCalls"));
    auto property = [window](const wchar_t* name) {
        return static_cast<long long>(reinterpret_cast<INT_PTR>(GetPropW(window, name)));
    };
    const auto style = static_cast<unsigned long long>(property(L"LumivoTest.CreateStyle"));
    std::printf("pid %lu visible %d rect %ld %ld %ld %ld child %d darktitle %s darkcalls %lld "
                "created %lld %lld %lld %lld createdvisible %d overlapped %d style %08lx exstyle "
                "%08lx topmost %d iconic %d zoomed %d\n",
                pid, IsWindowVisible(window) ? 1 : 0, rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top, children > 0 ? 1 : 0,
                dark == 2 ? "dark" : dark == 1 ? "light" : "none", static_cast<long long>(calls),
                property(L"LumivoTest.CreateX"), property(L"LumivoTest.CreateY"),
                property(L"LumivoTest.CreateWidth"), property(L"LumivoTest.CreateHeight"),
                (style & WS_VISIBLE) ? 1 : 0,
                (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW ? 1 : 0,
                static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
                (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0,
                IsIconic(window) ? 1 : 0, IsZoomed(window) ? 1 : 0);
    return 0;
}

bool handOver(const std::wstring& steps) {
    HWND window = hostWindow();
    if (!window)
        return false;
    std::string text = narrow(steps);
    COPYDATASTRUCT data{};
    data.dwData = 0x4c554d49;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = text.data();
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == 1;
}

int step(const std::vector<std::wstring>& args) {
    if (args.size() < 2)
        return usage();
    return handOver(args[1]) ? 0 : 1;
}

// Each step in turn, the window's line after it.
int trace(const std::vector<std::wstring>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!handOver(args[i])) {
            std::printf("step refused\n");
            return 1;
        }
        if (window() != 0)
            return 1;
    }
    return 0;
}

int screen() {
    POINT cursor{};
    GetCursorPos(&cursor);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& work = info.rcWork;
    std::printf("virtual %d %d %d %d work %ld %ld %ld %ld\n", GetSystemMetrics(SM_XVIRTUALSCREEN),
                GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
                GetSystemMetrics(SM_CYVIRTUALSCREEN), work.left, work.top, work.right - work.left,
                work.bottom - work.top);
    return 0;
}

int traySend(const std::vector<std::wstring>& args) {
    if (args.size() < 4 || (args.size() - 1) % 3 != 0)
        return usage();
    HWND tray = FindWindowW(L"LumivoNotifyIconWindow", nullptr);
    if (!tray) {
        std::printf("none\n");
        return 1;
    }
    for (std::size_t i = 1; i + 2 < args.size(); i += 3) {
        const LRESULT result =
            SendMessageW(tray, static_cast<UINT>(std::wcstoul(args[i].c_str(), nullptr, 0)),
                         std::wcstoull(args[i + 1].c_str(), nullptr, 0),
                         static_cast<LPARAM>(std::wcstoll(args[i + 2].c_str(), nullptr, 0)));
        std::printf("result %lld\n", static_cast<long long>(result));
    }
    return 0;
}

int taskbarCreated() {
    const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    DWORD_PTR result = 0;
    const bool sent = SendMessageTimeoutW(HWND_BROADCAST, message, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                          &result) != 0;
    std::printf("broadcast %d\n", sent ? 1 : 0);
    return sent ? 0 : 1;
}

int menuKeys(const std::vector<std::wstring>& args) {
    const DWORD start = GetTickCount();
    HWND menu = nullptr;
    while (!(menu = FindWindowW(L"#32768", nullptr)) || !IsWindowVisible(menu)) {
        if (GetTickCount() - start >= 5000) {
            std::printf("no menu\n");
            return 1;
        }
        Sleep(20);
    }
    std::printf("menu open\n");
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto key = static_cast<WPARAM>(std::wcstoul(args[i].c_str(), nullptr, 0));
        PostMessageW(menu, WM_KEYDOWN, key, 0);
        PostMessageW(menu, WM_KEYUP, key, 0);
    }
    return 0;
}

HWND openMenu() {
    const DWORD start = GetTickCount();
    HWND menu = nullptr;
    while (!(menu = FindWindowW(L"#32768", nullptr)) || !IsWindowVisible(menu)) {
        if (GetTickCount() - start >= 5000)
            return nullptr;
        Sleep(20);
    }
    return menu;
}

int menuItems() {
    HWND window = openMenu();
    if (!window) {
        std::printf("no menu\n");
        return 1;
    }
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    const int count = menu ? GetMenuItemCount(menu) : -1;
    for (int i = 0; i < count; ++i) {
        RECT rect{};
        GetMenuItemRect(nullptr, menu, static_cast<UINT>(i), &rect);
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        std::printf("item %d %ld %ld %ld %ld %s\n", i, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, narrow(text).c_str());
    }
    return count >= 0 ? 0 : 1;
}

int taskbar() {
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT rect{};
    if (!taskbar || !GetWindowRect(taskbar, &rect)) {
        std::printf("no taskbar\n");
        return 1;
    }
    // Wine's taskbar draws the notification area's icons itself, from its right end, each in
    // a square of the small icon's size and a border of 2 pixels round it.
    const int slot = GetSystemMetrics(SM_CXSMICON) + 4;
    const int height = rect.bottom - rect.top;
    std::printf("taskbar %ld %ld %ld %d firsticon %ld %ld %d %d\n", rect.left, rect.top,
                rect.right - rect.left, height, rect.right - slot,
                rect.top + (height - slot) / 2, slot, slot);
    return 0;
}

// Waits up to `milliseconds` for the host's window; 0 when it is there, 1 otherwise.
int waitWindow(const std::vector<std::wstring>& args) {
    const DWORD limit = args.size() > 1 ? std::wcstoul(args[1].c_str(), nullptr, 0) : 10000;
    const DWORD start = GetTickCount();
    while (!hostWindow()) {
        if (GetTickCount() - start >= limit) {
            std::printf("none\n");
            return 1;
        }
        Sleep(20);
    }
    return 0;
}

int send(const std::vector<std::wstring>& args) {
    if (args.size() < 2)
        return usage();
    HWND window = hostWindow();
    if (!window)
        return 1;
    const UINT message = static_cast<UINT>(std::wcstoul(args[1].c_str(), nullptr, 0));
    const WPARAM wParam = args.size() > 2 ? std::wcstoull(args[2].c_str(), nullptr, 0) : 0;
    const LRESULT result = SendMessageW(window, message, wParam, 0);
    std::printf("result %lld\n", static_cast<long long>(result));
    return 0;
}

int setProperty(const std::vector<std::wstring>& args) {
    if (args.size() < 3)
        return usage();
    HWND window = hostWindow();
    if (!window)
        return 1;
    const auto value = static_cast<INT_PTR>(std::wcstoll(args[2].c_str(), nullptr, 0));
    return SetPropW(window, args[1].c_str(), reinterpret_cast<HANDLE>(value)) ? 0 : 1;
}

int input() {
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    return SendInput(1, &move, sizeof(move)) == 1 ? 0 : 1;
}

int postQuit() {
    HWND window = hostWindow();
    if (!window)
        return 1;
    return PostMessageW(window, WM_QUIT, 0, 0) ? 0 : 1;
}

int resources(const std::wstring& path) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::printf("cannot load %s\n", narrow(path).c_str());
        return 1;
    }
    // Icon group 101: a GRPICONDIR, whose third WORD is the number of images.
    if (HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON)) {
        const auto* dir = static_cast<const WORD*>(LockResource(LoadResource(module, group)));
        std::printf("icon101 images %u\n", dir ? dir[2] : 0U);
    } else {
        std::printf("icon101 missing\n");
    }
    if (HRSRC key = FindResourceW(module, L"DSAPUB", L"DSAPEM")) {
        const DWORD size = SizeofResource(module, key);
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, key)));
        int lines = 0;
        for (DWORD i = 0; i < size; ++i)
            lines += data[i] == '\n';
        const std::string text(data, size);
        std::printf("dsapub bytes %lu lines %d pem %d\n", size, lines,
                    text.rfind("-----BEGIN PUBLIC KEY-----", 0) == 0 ? 1 : 0);
    } else {
        std::printf("dsapub missing\n");
    }
    std::printf("manifest %d\n", FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) ? 1 : 0);
    FreeLibrary(module);

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data())) {
        std::printf("version missing\n");
        return 0;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        std::printf("fileversion %d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
    for (const wchar_t* name : {L"FileDescription", L"ProductName", L"InternalName",
                                L"OriginalFilename", L"ProductVersion", L"FileVersion"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
        wchar_t* value = nullptr;
        if (VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            std::printf("%s %s\n", narrow(name).c_str(), narrow(value).c_str());
    }
    return 0;
}

int runKey(const std::vector<std::wstring>& args) {
    if (args.size() < 4)
        return usage();
    RunKeyRegistrar registrar;
    registrar.setup(args[2], args[3]);
    if (args[1] == L"enable")
        std::printf("enable %d\n", registrar.enable() ? 1 : 0);
    else if (args[1] == L"disable")
        std::printf("disable %d\n", registrar.disable() ? 1 : 0);
    else if (args[1] == L"query")
        std::printf("enabled %d\n", registrar.isEnabled() ? 1 : 0);
    else
        return usage();
    return 0;
}

int accent() {
    const auto color = systemAccentColor();
    const auto dark = appsPreferDark();
    if (color)
        std::printf("accent %08lx\n", static_cast<unsigned long>(*color));
    else
        std::printf("accent none\n");
    std::printf("dark %s\n", !dark ? "none" : *dark ? "1" : "0");
    return 0;
}

int toast() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto failure =
        showToast(kApplicationId, L"1", {L"Lumivo break coming up", L"A break starts soon.", false});
    if (failure)
        std::printf("error 0x%08lx %s\n", static_cast<unsigned long>(failure->code),
                    failure->text.c_str());
    else
        std::printf("shown\n");
    CoUninitialize();
    return 0;
}

int history() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ToastHistory history;
    const auto failure = history.remove(L"1", L"", kApplicationId);
    if (failure)
        std::printf("error 0x%08lx %s\n", static_cast<unsigned long>(failure->code),
                    failure->text.c_str());
    else
        std::printf("removed\n");
    CoUninitialize();
    return 0;
}

int idle(const std::vector<std::wstring>& args) {
    if (args.size() < 3)
        return usage();
    const auto last = static_cast<std::uint32_t>(std::wcstoul(args[1].c_str(), nullptr, 0));
    const auto now = static_cast<std::uint32_t>(std::wcstoul(args[2].c_str(), nullptr, 0));
    std::printf("idle %lld\n", static_cast<long long>(idleSecondsBetween(last, now)));
    return 0;
}

int utf8(const std::vector<std::wstring>& args) {
    std::wstring text;
    for (std::size_t i = 1; i < args.size(); ++i)
        text += static_cast<wchar_t>(std::wcstoul(args[i].c_str(), nullptr, 16));
    std::printf("bytes");
    for (unsigned char c : utf8FromWide(text))
        std::printf(" %02x", c);
    std::printf("\n");
    return 0;
}

int truncate(const std::vector<std::wstring>& args) {
    if (args.size() < 2)
        return usage();
    std::wstring text;
    for (std::size_t i = 2; i < args.size(); ++i)
        text += static_cast<wchar_t>(std::wcstoul(args[i].c_str(), nullptr, 16));
    const std::size_t capacity = std::wcstoul(args[1].c_str(), nullptr, 0);
    std::printf("kept %zu\n", truncateToField(text, capacity).size());
    return 0;
}

int iconFile(const std::vector<std::wstring>& args) {
    if (args.size() < 3)
        return usage();
    HICON icon = NotifyIcon::loadIconFile(args[1], std::wcstoul(args[2].c_str(), nullptr, 0));
    if (!icon) {
        std::printf("none\n");
        return 0;
    }
    ICONINFO info{};
    BITMAP bitmap{};
    GetIconInfo(icon, &info);
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    std::printf("icon %ld %ld\n", bitmap.bmWidth, bitmap.bmHeight);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    return 0;
}

int showSettingsReceived = 0;
UINT showSettingsId = 0;

LRESULT CALLBACK lateWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == showSettingsId) {
        ++showSettingsReceived;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int configFolder() {
    const auto folder = lumivo::userConfigFolder();
    std::printf("%s\n", folder ? narrow(folder->wstring()).c_str() : "none");
    return 0;
}

int writeFile(const std::vector<std::wstring>& args) {
    if (args.size() < 3)
        return usage();
    const std::filesystem::path file(args[1]);
    try {
        lumivo::writeFileAtomically(file, narrow(args[2]));
        std::printf("written\n");
    } catch (const lumivo::FileWriteError& error) {
        std::printf("error %s\n", error.what());
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec))
        std::printf("file %s\n", narrow(entry.path().filename().wstring()).c_str());
    return 0;
}

int squat(const std::vector<std::wstring>& args) {
    if (args.size() < 2)
        return usage();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Local\\Quorvane.Lumivo.Desktop.SingleInstance");
    if (!event) {
        std::printf("cannot create the event\n");
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(std::wcstoul(args[1].c_str(), nullptr, 0));
    CloseHandle(event);
    return 0;
}

int lateWindow(const std::vector<std::wstring>& args) {
    if (args.size() < 3)
        return usage();
    const DWORD delay = std::wcstoul(args[1].c_str(), nullptr, 0);
    const DWORD lifetime = std::wcstoul(args[2].c_str(), nullptr, 0);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\Quorvane.Lumivo.Desktop.SingleInstance");
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::printf("mutex taken\n");
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(delay);
    showSettingsId = RegisterWindowMessageW(L"Quorvane.Lumivo.Desktop.ShowSettings");
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = lateWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LUMIVO_HOST_WINDOW";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"LUMIVO_HOST_WINDOW", L"Lumivo Desktop",
                                  WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    std::printf("window\n");
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < lifetime) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    std::printf("showsettings %d\n", showSettingsReceived);
    DestroyWindow(window);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    const std::wstring& command = args[0];
    int status = 2;
    if (command == L"window")
        status = window();
    else if (command == L"wait-window")
        status = waitWindow(args);
    else if (command == L"send")
        status = send(args);
    else if (command == L"post-quit")
        status = postQuit();
    else if (command == L"prop")
        status = setProperty(args);
    else if (command == L"input")
        status = input();
    else if (command == L"step")
        status = step(args);
    else if (command == L"trace")
        status = trace(args);
    else if (command == L"screen")
        status = screen();
    else if (command == L"tray-send")
        status = traySend(args);
    else if (command == L"taskbar-created")
        status = taskbarCreated();
    else if (command == L"menu-items")
        status = menuItems();
    else if (command == L"taskbar")
        status = taskbar();
    else if (command == L"menu-keys")
        status = menuKeys(args);
    else if (command == L"resources" && args.size() > 1)
        status = resources(args[1]);
    else if (command == L"runkey")
        status = runKey(args);
    else if (command == L"accent")
        status = accent();
    else if (command == L"toast")
        status = toast();
    else if (command == L"history")
        status = history();
    else if (command == L"utf8")
        status = utf8(args);
    else if (command == L"truncate")
        status = truncate(args);
    else if (command == L"icon-file")
        status = iconFile(args);
    else if (command == L"config-folder")
        status = configFolder();
    else if (command == L"write")
        status = writeFile(args);
    else if (command == L"squat")
        status = squat(args);
    else if (command == L"late-window")
        status = lateWindow(args);
    else if (command == L"idle")
        status = idle(args);
    else
        status = usage();
    std::fflush(stdout);
    return status;
}
