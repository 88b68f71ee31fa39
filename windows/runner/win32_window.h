#pragma once

#include <windows.h>

#include <string>

namespace lumivo::windows {

// A top-level window aware of per-monitor DPI: registers the window class on first use,
// creates the window scaled to the display's DPI, keeps the title bar's dark mode with the
// system's app colour mode and routes the window's messages to handleMessage. The window
// is created hidden.
class Win32Window {
public:
    static constexpr const wchar_t* kClassName = L"LUMIVO_HOST_WINDOW";
    static constexpr int kIconResource = 101;

    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        int width = 0;
        int height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size in logical pixels (96 DPI). True when the window exists and
    // onCreated succeeded. An earlier window of this object is destroyed first.
    bool create(const std::wstring& title, Point origin, Size size);
    // Runs onDestroyed, destroys the window if it still exists, and unregisters the class
    // when no window object is left.
    void destroy();
    // Makes `content` a child filling the client area, with the keyboard focus.
    void attachContent(HWND content);

    HWND handle() const { return _window; }
    RECT clientArea() const;
    void setQuitOnDestroy(bool quitOnDestroy) { _quitOnDestroy = quitOnDestroy; }
    bool quitOnDestroy() const { return _quitOnDestroy; }

    // Dark title bar when HKCU's AppsUseLightTheme is 0, light for any other DWORD; nothing
    // when the value cannot be read as a DWORD.
    static void applyTitleBarTheme(HWND window);
    static int liveWindowCount();
    // The DPI of a display (96 when the system cannot say).
    static unsigned int dpiForMonitor(HMONITOR monitor);

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) noexcept;
    virtual bool onCreated();
    virtual void onDestroyed();

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept;
    static void enableNonClientDpiScaling(HWND window);

    HWND _window = nullptr;
    HWND _content = nullptr;
    bool _quitOnDestroy = false;
};

} // namespace lumivo::windows
