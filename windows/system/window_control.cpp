/*
 * Keeps the wanted state of one window in boolean fields and writes it into the window's style,
 * extended style, system menu and z-order through applyStyle, applySystemMenu and applyTopmost.
 * The setters check the handle, record the new value and then call one of these helpers. The
 * helpers rebuild the result from every field instead of flipping single bits, so the fields stay
 * the source of truth. attach reads the fields back from an existing window, so later setters keep
 * the styles it already had. Full screen saves the placement on entry and restores it on exit, and
 * handleMessage enforces the close and minimum-size rules from the same fields.
 */
#include "windows/system/window_control.h"

#include <shobjidl.h>

#include <algorithm>
#include <cmath>

namespace lumivo::windows {
namespace {

// The style bits this class decides; the others (WS_VISIBLE, WS_CLIPCHILDREN, ...) stay.
constexpr LONG_PTR kManagedStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                   WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// A handle can outlive its window; IsWindow rejects destroyed handles, so the setters return false
// instead of calling the system with a stale handle.
bool valid(HWND window) {
    return window && IsWindow(window);
}

// The taskbar reads WS_EX_TOOLWINDOW when a window is shown; for a window on screen it is
// told directly (no taskbar, as under a shell without one: nothing to tell).
void tellTaskbar(HWND window, bool skip) {
    ITaskbarList* taskbar = nullptr;
    // The COM object can only be created on a thread with COM initialised; on failure only the
    // extended style set by the caller changes.
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskbarList, reinterpret_cast<void**>(&taskbar))))
        return;
    // HrInit must succeed before AddTab or DeleteTab may be used; the object is released on both
    // paths.
    if (SUCCEEDED(taskbar->HrInit())) {
        if (skip)
            taskbar->DeleteTab(window);
        else
            taskbar->AddTab(window);
    }
    taskbar->Release();
}

} // namespace

// Example: 100 logical pixels at 144 DPI give 100 * 144 / 96 = 150; 10.3 at 120 DPI gives 12.875,
// rounded to 13.
int physicalFromLogical(double logical, unsigned int dpi) {
    return static_cast<int>(std::lround(logical * dpi / 96.0));
}

WindowControl::WindowControl(HWND window) : _window(window) {}

void WindowControl::attach(HWND window) {
    _window = window;
    // Full screen is forgotten because any saved placement belonged to the previous window.
    _fullScreen = false;
    if (!valid(window))
        return;
    // Start from what the window is.
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    // WS_CAPTION is two bits (border and dialog frame); the title bar counts as shown only when
    // both are set.
    _titleBarHidden = (style & WS_CAPTION) != WS_CAPTION;
    _buttonsVisible = (style & WS_SYSMENU) != 0;
    _resizable = (style & WS_THICKFRAME) != 0;
    _minimizable = (style & WS_MINIMIZEBOX) != 0;
    _alwaysOnTop = (exStyle & WS_EX_TOPMOST) != 0;
    _skipTaskbar = (exStyle & WS_EX_TOOLWINDOW) != 0;
}

unsigned int WindowControl::dpi() const {
    const UINT value = GetDpiForWindow(_window);
    // GetDpiForWindow gives 0 for an invalid handle; falling back to 96 makes the scaling 1:1.
    return value ? value : 96;
}

LONG_PTR WindowControl::windowedStyle() const {
    LONG_PTR style = WS_OVERLAPPED;
    if (!_titleBarHidden)
        style |= WS_CAPTION;
    if (_buttonsVisible)
        style |= WS_SYSMENU;
    // The maximise box follows resizability, not minimisability, so a fixed-size window cannot be
    // maximised.
    if (_resizable)
        style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    if (_minimizable)
        style |= WS_MINIMIZEBOX;
    return style;
}

void WindowControl::applyStyle() {
    LONG_PTR wanted = windowedStyle();
    // In full screen the caption and sizing border are dropped for a bare popup, while the system
    // menu and minimisability stay.
    if (_fullScreen)
        wanted = WS_POPUP | WS_SYSMENU | (_minimizable ? WS_MINIMIZEBOX : 0);
    const LONG_PTR style = GetWindowLongPtrW(_window, GWL_STYLE);
    // Only bits in kManagedStyle are replaced. Example: a visible captioned window going full
    // screen keeps WS_VISIBLE and loses WS_CAPTION and WS_THICKFRAME.
    const LONG_PTR next = (style & ~kManagedStyle) | wanted;
    if (next != style) {
        SetWindowLongPtrW(_window, GWL_STYLE, next);
        // SWP_FRAMECHANGED makes the system recompute the non-client area, which a bare style
        // write does not do; the call is skipped when nothing changed.
        SetWindowPos(_window, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                         SWP_NOOWNERZORDER);
    }
    // Runs even when the style is unchanged, so the close item follows _closable after every style
    // update.
    applySystemMenu();
}

void WindowControl::applySystemMenu() {
    if (HMENU menu = GetSystemMenu(_window, FALSE))
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (_closable ? MF_ENABLED : MF_GRAYED));
}

void WindowControl::applyTopmost() {
    // Full screen forces topmost whatever _alwaysOnTop says; once it is left, a false _alwaysOnTop
    // makes the window non-topmost again.
    SetWindowPos(_window, (_alwaysOnTop || _fullScreen) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0,
                 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

bool WindowControl::show() {
    if (!valid(_window))
        return false;
    // SW_RESTORE brings a minimised window back to its earlier normal or maximised size; SW_SHOW
    // alone would leave it minimised.
    ShowWindow(_window, IsIconic(_window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(_window);
    // Reports the visible state after the calls, so a window that still is not visible gives
    // false.
    return IsWindowVisible(_window) != FALSE;
}

bool WindowControl::hide() {
    if (!valid(_window))
        return false;
    ShowWindow(_window, SW_HIDE);
    return true;
}

bool WindowControl::minimize() {
    if (!valid(_window))
        return false;
    ShowWindow(_window, SW_MINIMIZE);
    return true;
}

bool WindowControl::focus() {
    if (!valid(_window))
        return false;
    // The system may refuse the foreground to a process the user is not working with; the
    // window then flashes in the taskbar instead, which is not a failure of the call.
    SetForegroundWindow(_window);
    return true;
}

bool WindowControl::setSkipTaskbar(bool skip) {
    if (!valid(_window))
        return false;
    _skipTaskbar = skip;
    const LONG_PTR exStyle = GetWindowLongPtrW(_window, GWL_EXSTYLE);
    const LONG_PTR next =
        skip ? ((exStyle | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW) : (exStyle & ~WS_EX_TOOLWINDOW);
    if (next != exStyle) {
        SetWindowLongPtrW(_window, GWL_EXSTYLE, next);
        SetWindowPos(_window, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                         SWP_NOOWNERZORDER);
    }
    // A hidden window gets its button from the styles when it is next shown, so only a visible one
    // needs the taskbar told.
    if (IsWindowVisible(_window))
        tellTaskbar(_window, skip);
    return true;
}

bool WindowControl::setAlwaysOnTop(bool onTop) {
    if (!valid(_window))
        return false;
    _alwaysOnTop = onTop;
    applyTopmost();
    return true;
}

bool WindowControl::setClosable(bool closable) {
    if (!valid(_window))
        return false;
    _closable = closable;
    applySystemMenu();
    // The caption redraws its close button from the system menu's state.
    SetWindowPos(_window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                     SWP_NOOWNERZORDER);
    return true;
}

bool WindowControl::setMinimizable(bool minimizable) {
    if (!valid(_window))
        return false;
    _minimizable = minimizable;
    applyStyle();
    return true;
}

bool WindowControl::setResizable(bool resizable) {
    if (!valid(_window))
        return false;
    _resizable = resizable;
    applyStyle();
    return true;
}

bool WindowControl::setTitleBarHidden(bool hidden, bool windowButtonsVisible) {
    if (!valid(_window))
        return false;
    _titleBarHidden = hidden;
    _buttonsVisible = windowButtonsVisible;
    applyStyle();
    return true;
}

RECT WindowControl::virtualScreen() {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
            top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

bool WindowControl::setFullScreen(bool fullScreen) {
    if (!valid(_window))
        return false;
    if (fullScreen) {
        if (!_fullScreen) {
            _placementBeforeFullScreen.length = sizeof(WINDOWPLACEMENT);
            // Saved only on the first entry, so a repeated setFullScreen(true) keeps the original
            // placement rather than the full-screen rectangle.
            GetWindowPlacement(_window, &_placementBeforeFullScreen);
            // The window leaves the maximised state before it is stretched; the saved placement
            // still records it as maximised, and that state returns on exit.
            if (IsZoomed(_window))
                ShowWindow(_window, SW_SHOWNOACTIVATE);
        }
        _fullScreen = true;
        applyStyle();
        // Example: two 1920x1080 monitors with the primary on the right give a virtual screen from
        // (-1920, 0) to (1920, 1080), so the window goes to -1920, 0 at 3840x1080.
        const RECT area = virtualScreen();
        SetWindowPos(_window, HWND_TOPMOST, area.left, area.top, area.right - area.left,
                     area.bottom - area.top,
                     SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        return true;
    }
    // Leaving when not in full screen changes nothing and reports success.
    if (!_fullScreen)
        return true;
    _fullScreen = false;
    applyStyle();
    // A copy is edited so the saved placement stays as it was.
    WINDOWPLACEMENT placement = _placementBeforeFullScreen;
    placement.length = sizeof(WINDOWPLACEMENT);
    // The placement's show command would show a hidden window; a visible one comes back as
    // it was (maximised or normal) without taking the activation.
    if (!IsWindowVisible(_window))
        placement.showCmd = SW_HIDE;
    else if (placement.showCmd == SW_SHOWMAXIMIZED)
        placement.showCmd = SW_SHOWMAXIMIZED;
    else
        placement.showCmd = SW_SHOWNOACTIVATE;
    SetWindowPlacement(_window, &placement);
    // Runs after the placement, so topmost is dropped unless _alwaysOnTop is set.
    applyTopmost();
    return true;
}

bool WindowControl::setBounds(LogicalRect bounds) {
    if (!valid(_window))
        return false;
    if (bounds.width <= 0 || bounds.height <= 0)
        return false;
    // A full-screen window covers every monitor, which the bounds of the whole display
    // layout are; it keeps doing so (over the monitors there are now).
    if (_fullScreen) {
        const RECT area = virtualScreen();
        return SetWindowPos(_window, HWND_TOPMOST, area.left, area.top, area.right - area.left,
                            area.bottom - area.top, SWP_NOACTIVATE | SWP_NOOWNERZORDER) != FALSE;
    }
    const unsigned int scale = dpi();
    const int left = physicalFromLogical(bounds.left, scale);
    const int top = physicalFromLogical(bounds.top, scale);
    // Right and bottom are scaled from the logical edges rather than from the width and height.
    // Example at 144 DPI: left 10.5 and width 20.5 give left lround(15.75) = 16 and right
    // lround(46.5) = 47, so the width is 31.
    const int right = physicalFromLogical(bounds.left + bounds.width, scale);
    const int bottom = physicalFromLogical(bounds.top + bounds.height, scale);
    // SetWindowPos on a maximised or minimised window would only change its restored size, so a
    // visible one is first brought to the normal state without activation; a hidden one stays
    // hidden.
    if (IsZoomed(_window) || IsIconic(_window))
        ShowWindow(_window, IsWindowVisible(_window) ? SW_SHOWNOACTIVATE : SW_HIDE);
    return SetWindowPos(_window, nullptr, left, top, right - left, bottom - top,
                        SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER) != FALSE;
}

bool WindowControl::setSize(double width, double height) {
    if (!valid(_window) || width <= 0 || height <= 0)
        return false;
    // The size is ignored in full screen but reported as success, so the window keeps covering the
    // virtual screen.
    if (_fullScreen)
        return true;
    const unsigned int scale = dpi();
    return SetWindowPos(_window, nullptr, 0, 0, physicalFromLogical(width, scale),
                        physicalFromLogical(height, scale),
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER) != FALSE;
}

void WindowControl::setMinimumSize(double width, double height) {
    // Negative values clamp to 0, which handleMessage treats as no minimum; no window is touched,
    // so no handle check is needed.
    _minimumWidth = std::max(0.0, width);
    _minimumHeight = std::max(0.0, height);
}

bool WindowControl::center() {
    if (!valid(_window))
        return false;
    POINT cursor{};
    // The monitor is picked by the cursor position, not by the monitor the window is on now.
    GetCursorPos(&cursor);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &info))
        return false;
    RECT outer{};
    GetWindowRect(_window, &outer);
    const RECT& work = info.rcWork;
    const LONG width = outer.right - outer.left;
    const LONG height = outer.bottom - outer.top;
    // A window larger than the work area is aligned to its top-left edge instead of getting a
    // negative offset. Example: work area 0..1920 and a 1000-wide window give x = 460; a 2500-wide
    // one gives x = 0.
    const LONG x = work.left + std::max<LONG>(0, (work.right - work.left - width) / 2);
    const LONG y = work.top + std::max<LONG>(0, (work.bottom - work.top - height) / 2);
    return SetWindowPos(_window, nullptr, x, y, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER) != FALSE;
}

std::optional<LRESULT> WindowControl::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // Returning 0 keeps the message from the default handling, so the window stays open; with
        // no callback set the close is simply swallowed.
        if (_preventClose) {
            if (_onCloseRequest)
                _onCloseRequest();
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // Alt+F4 and the system menu's close item come here before WM_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE && !_closable)
            return 0;
        break;
    case WM_GETMINMAXINFO:
        // Full screen skips the minimum, and with both minimums at 0 the system's default limits
        // pass through unchanged.
        if (!_fullScreen && (_minimumWidth > 0 || _minimumHeight > 0)) {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            const unsigned int scale = dpi();
            // The logical minimums are converted at the DPI current when the message arrives, so
            // they follow a move to a monitor with another scale.
            limits->ptMinTrackSize.x = physicalFromLogical(_minimumWidth, scale);
            limits->ptMinTrackSize.y = physicalFromLogical(_minimumHeight, scale);
            return 0;
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace lumivo::windows
