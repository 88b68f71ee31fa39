#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace lumivo::windows {

// Logical pixels (96 DPI) to physical ones at `dpi`, rounded to the nearest.
int physicalFromLogical(double logical, unsigned int dpi);

// The window states of one top-level window, set through its styles and the system's
// window calls: visibility and activation, the taskbar button (WS_EX_TOOLWINDOW), keep
// above (HWND_TOPMOST), the close item of the system menu, the minimise and resize frame,
// the caption, full screen over every monitor, bounds and size in logical pixels scaled by
// the window's DPI, centring in the work area of the monitor under the cursor, and
// intercepting close requests.
//
// The window's messages reach the control through handleMessage(), which the window's
// procedure offers each message before its own handling.
class WindowControl {
public:
    struct LogicalRect {
        double left = 0;
        double top = 0;
        double width = 0;
        double height = 0;
    };

    explicit WindowControl(HWND window = nullptr);

    void attach(HWND window);
    HWND window() const { return _window; }

    // Restores a minimised window, shows it and brings it to the foreground.
    bool show();
    bool hide();
    // Minimised, shown in the taskbar.
    bool minimize();
    bool focus();
    bool setSkipTaskbar(bool skip);
    bool setAlwaysOnTop(bool onTop);
    // The system menu's close item and the caption's close button (SC_CLOSE); a window that
    // is not closable also ignores the system menu's close command (Alt+F4).
    bool setClosable(bool closable);
    bool setMinimizable(bool minimizable);
    bool setResizable(bool resizable);
    // Borderless and topmost over the union of the monitors (the virtual screen); leaving
    // brings back the styles and placement the window had before.
    bool setFullScreen(bool fullScreen);
    // A hidden title bar removes the caption; buttons not visible remove the system menu
    // and with it the caption's buttons.
    bool setTitleBarHidden(bool hidden, bool windowButtonsVisible);
    // The window's outer rectangle, in logical pixels scaled by the window's DPI.
    bool setBounds(LogicalRect bounds);
    bool setSize(double width, double height);
    // The smallest outer size the user may drag the window to, logical pixels (0: none).
    void setMinimumSize(double width, double height);
    // Centres the window in the work area of the monitor under the cursor (the primary one
    // when the cursor is on none).
    bool center();
    // While set, WM_CLOSE (and the system menu's close command) only calls onCloseRequest.
    void setPreventClose(bool prevent) { _preventClose = prevent; }
    void setCloseCallback(std::function<void()> onCloseRequest) {
        _onCloseRequest = std::move(onCloseRequest);
    }

    bool isFullScreen() const { return _fullScreen; }
    bool isAlwaysOnTop() const { return _alwaysOnTop; }
    bool isSkippingTaskbar() const { return _skipTaskbar; }
    bool isPreventingClose() const { return _preventClose; }

    // The result when the control handled the message (a close it intercepted, a close
    // command of a window that is not closable, the minimum size), else nothing.
    std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The union of the monitors, physical pixels.
    static RECT virtualScreen();

private:
    unsigned int dpi() const;
    LONG_PTR windowedStyle() const;
    void applyStyle();
    void applySystemMenu();
    void applyTopmost();

    HWND _window = nullptr;
    bool _skipTaskbar = false;
    bool _alwaysOnTop = false;
    bool _closable = true;
    bool _minimizable = true;
    bool _resizable = true;
    bool _titleBarHidden = false;
    bool _buttonsVisible = true;
    bool _fullScreen = false;
    bool _preventClose = false;
    double _minimumWidth = 0;
    double _minimumHeight = 0;
    WINDOWPLACEMENT _placementBeforeFullScreen{};
    std::function<void()> _onCloseRequest;
};

} // namespace lumivo::windows
