/*
 * Implements a DPI-aware top-level window base. create registers the window class once, scales the
 * logical origin and size by the DPI of the monitor nearest the origin, and hands this object to
 * CreateWindowExW, so windowProc can bind the handle to it at WM_NCCREATE and route later messages
 * to the virtual handleMessage. A count of live window objects decides when destroy unregisters
 * the class. Subclasses hook in through onCreated, after the window exists, and onDestroyed, which
 * destroy runs both on an explicit call and on WM_DESTROY.
 */
#include "windows/runner/win32_window.h"

#include <dwmapi.h>

namespace lumivo::windows {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, which older SDK headers lack.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kAppsUseLightTheme = L"AppsUseLightTheme";

// Counts Win32Window objects, not handles: an object without a window still keeps the class
// registered.
int liveWindows = 0;
bool classRegistered = false;

void unregisterClass() {
    UnregisterClassW(Win32Window::kClassName, nullptr);
    classRegistered = false;
}

} // namespace

Win32Window::Win32Window() { ++liveWindows; }

// Decrementing first lets the last object unregister the class: a count of 1 drops to 0 before
// destroy checks it. Here destroy reaches only the base onDestroyed, since the derived part is
// already gone.
Win32Window::~Win32Window() {
    --liveWindows;
    destroy();
}

int Win32Window::liveWindowCount() { return liveWindows; }

unsigned int Win32Window::dpiForMonitor(HMONITOR monitor) {
    // shcore's GetDpiForMonitor exists from Windows 8.1 on; older systems have one DPI.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int kEffectiveDpi = 0; // MDT_EFFECTIVE_DPI
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT dpiX = 0;
        UINT dpiY = 0;
        // A missing export leaves getDpi null, and a null monitor skips the call; only the
        // horizontal DPI is used.
        const bool ok = getDpi && monitor && SUCCEEDED(getDpi(monitor, kEffectiveDpi, &dpiX, &dpiY));
        FreeLibrary(shcore);
        if (ok && dpiX > 0)
            return dpiX;
    }
    // Fallback: the screen's system-wide horizontal DPI, then 96 when even that cannot be read.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned int>(dpi) : 96U;
}

bool Win32Window::create(const std::wstring& title, Point origin, Size size) {
    // This object is itself counted in liveWindows, so this destroy never unregisters the class.
    destroy();
    if (!classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResource));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        classRegistered = true;
    }

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // At 120 DPI the scale is 1.25, so an origin of 10 becomes 12 (12.5 truncated) and 1280 x 720
    // becomes 1600 x 900.
    const double scale = dpiForMonitor(monitor) / 96.0;
    // Each product truncated towards zero.
    auto scaled = [scale](int value) { return static_cast<int>(value * scale); };

    // Passing this as the creation parameter is what lets windowProc bind the object; handle() is
    // already set when onCreated runs.
    HWND window = CreateWindowExW(0, kClassName, title.c_str(),
                                  WS_OVERLAPPEDWINDOW & ~WS_VISIBLE, scaled(origin.x),
                                  scaled(origin.y), scaled(size.width), scaled(size.height),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme(window);
    return onCreated();
}

void Win32Window::destroy() {
    onDestroyed();
    if (_window) {
        HWND window = _window;
        _window = nullptr;
        // _window is cleared first, so the WM_DESTROY that follows finds no handle to destroy
        // again, though it runs onDestroyed a second time.
        DestroyWindow(window);
    }
    if (liveWindows == 0 && classRegistered)
        unregisterClass();
}

void Win32Window::attachContent(HWND content) {
    _content = content;
    // Reparenting first puts MoveWindow's coordinates in this window's client space, whose left
    // and top are 0.
    SetParent(content, _window);
    const RECT area = clientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top,
               TRUE);
    SetFocus(content);
}

RECT Win32Window::clientArea() const {
    // Stays all zeros when there is no window and GetClientRect fails.
    RECT area{};
    GetClientRect(_window, &area);
    return area;
}

void Win32Window::applyTitleBarTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD,
                     nullptr, &light, &size) != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

// The frame is scaled only when this is called while handling WM_NCCREATE, which is where
// windowProc calls it.
void Win32Window::enableNonClientDpiScaling(HWND window) {
    // Present from Windows 10 1607 on; without it the system does not scale the frame.
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) noexcept {
    // Messages arriving before WM_NCCREATE, such as WM_GETMINMAXINFO, find no pointer stored and
    // fall through to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->_window = window;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wParam,
                                   LPARAM lParam) noexcept {
    switch (message) {
    case WM_DESTROY:
        // The system is already destroying the window, so destroy must not call DestroyWindow on
        // it.
        _window = nullptr;
        destroy();
        if (_quitOnDestroy)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (_content) {
            const RECT area = clientArea();
            MoveWindow(_content, area.left, area.top, area.right - area.left,
                       area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (_content)
            SetFocus(_content);
        return 0;
    case WM_DPICHANGED: {
        // The system's suggested rectangle is in physical pixels for the new DPI; adopting it
        // keeps the window's logical size.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    // The registry value is read again, so the title bar follows a change of the app colour mode.
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(_window, message, wParam, lParam);
    }
}

// The base accepts every window; overrides build content and may refuse by returning false.
bool Win32Window::onCreated() { return true; }

void Win32Window::onDestroyed() {}

} // namespace lumivo::windows
