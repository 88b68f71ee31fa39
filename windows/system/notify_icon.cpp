#include "windows/system/notify_icon.h"

#include <shellapi.h>

#include <algorithm>
#include <memory>

namespace lumivo::windows {
namespace {

constexpr UINT kIconId = 1;
// Menu command ids stay below the system commands (SC_SIZE = 0xF000).
constexpr UINT kLastCommand = 0xEFFF;

HINSTANCE instance() {
    return GetModuleHandleW(nullptr);
}

void registerClass() {
    WNDCLASSW windowClass{};
    if (GetClassInfoW(instance(), NotifyIcon::kWindowClass, &windowClass))
        return;
    windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance();
    windowClass.lpszClassName = NotifyIcon::kWindowClass;
    RegisterClassW(&windowClass);
}

int iconSize(unsigned int dpi) {
    const int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi ? dpi : 96);
    return size > 0 ? size : 16;
}

} // namespace

std::wstring truncateToField(const std::wstring& text, std::size_t capacity) {
    if (capacity == 0)
        return {};
    if (text.size() < capacity)
        return text;
    std::size_t length = capacity - 1;
    // Never end on the first half of a surrogate pair.
    if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
        --length;
    return text.substr(0, length);
}

NotifyIcon::NotifyIcon(Listener listener) : _listener(std::move(listener)) {
    registerClass();
    _taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // A hidden top-level window: a message-only one would not receive the broadcast.
    _window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, instance(), nullptr);
    if (_window) {
        SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc));
        // An elevated process still hears from a shell that runs without elevation.
        ChangeWindowMessageFilterEx(_window, _taskbarCreated, MSGFLT_ALLOW, nullptr);
    }
}

NotifyIcon::~NotifyIcon() {
    *_alive = false;
    remove();
    if (_window)
        SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
    if (_tracking) {
        // Ended from inside the open menu's loop: the menu is closed and its window goes
        // once that loop has wound up (the default handling of WM_CLOSE destroys it). The
        // menus go with the process.
        EndMenu();
        if (_window)
            PostMessageW(_window, WM_CLOSE, 0, 0);
        return;
    }
    if (_menu)
        DestroyMenu(_menu);
    for (HMENU retired : _retiredMenus)
        DestroyMenu(retired);
    if (_window)
        DestroyWindow(_window);
}

NOTIFYICONDATAW NotifyIcon::iconData(UINT flags) const {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = _window;
    icon.uID = kIconId;
    icon.uFlags = flags;
    icon.uCallbackMessage = kCallbackMessage;
    icon.hIcon = _icon;
    const std::wstring tip = truncateToField(_toolTip, kToolTipCapacity);
    std::copy(tip.begin(), tip.end(), icon.szTip);
    icon.szTip[tip.size()] = L'\0';
    icon.uVersion = NOTIFYICON_VERSION_4;
    return icon;
}

bool NotifyIcon::add() {
    if (!_window)
        return false;
    NOTIFYICONDATAW icon = iconData(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    _lastAdd = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
    _lastVersion = _lastAdd && Shell_NotifyIconW(NIM_SETVERSION, &icon) != FALSE;
    _added = _lastAdd;
    if (_added)
        ++_addCount;
    return _added;
}

bool NotifyIcon::setIcon(HICON icon) {
    _icon = icon;
    _wanted = true;
    if (!_added)
        return add();
    NOTIFYICONDATAW update = iconData(NIF_ICON);
    return Shell_NotifyIconW(NIM_MODIFY, &update) != FALSE;
}

bool NotifyIcon::setToolTip(const std::wstring& text) {
    _toolTip = text;
    if (!_added)
        return true;
    NOTIFYICONDATAW update = iconData(NIF_TIP | NIF_SHOWTIP);
    return Shell_NotifyIconW(NIM_MODIFY, &update) != FALSE;
}

bool NotifyIcon::remove() {
    _wanted = false;
    if (!_added)
        return true;
    _added = false;
    NOTIFYICONDATAW icon = iconData(0);
    return Shell_NotifyIconW(NIM_DELETE, &icon) != FALSE;
}

void NotifyIcon::setMenu(std::vector<NotifyMenuItem> items) {
    // The menu open now stays until it closes (its commands are resolved from a copy).
    if (_menu && _tracking)
        _retiredMenus.push_back(_menu);
    else if (_menu)
        DestroyMenu(_menu);
    _menu = CreatePopupMenu();
    _commands.clear();
    for (NotifyMenuItem& item : items) {
        if (item.separator) {
            AppendMenuW(_menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT command = _nextCommand;
        _nextCommand = _nextCommand >= kLastCommand ? 1 : _nextCommand + 1;
        // An ampersand is text here, not a mnemonic.
        std::wstring label;
        for (wchar_t c : item.label) {
            label += c;
            if (c == L'&')
                label += L'&';
        }
        UINT flags = MF_STRING;
        if (item.disabled)
            flags |= MF_GRAYED;
        if (item.checked)
            flags |= MF_CHECKED;
        AppendMenuW(_menu, flags, command, label.c_str());
        _commands.push_back({command, std::move(item)});
    }
}

const NotifyMenuItem* NotifyIcon::itemForCommand(UINT command) const {
    for (const auto* list : {&_openCommands, &_commands})
        for (const Command& entry : *list)
            if (entry.command == command)
                return &entry.item;
    return nullptr;
}

void NotifyIcon::popUpMenu() {
    if (_window)
        PostMessageW(_window, kPopUpMessage, 0, 0);
}

void NotifyIcon::openMenu() {
    if (!_menu || GetMenuItemCount(_menu) <= 0)
        return;
    POINT at = _anchor;
    if (!_anchorKnown)
        GetCursorPos(&at);
    _openCommands = _commands;
    // The menu closes on a click elsewhere only while its owner is the foreground window.
    SetForegroundWindow(_window);
    UINT flags = TPM_RIGHTBUTTON | TPM_BOTTOMALIGN;
    flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // The menu runs a message loop of its own, in which a listener may replace the menu or
    // remove this object.
    const std::shared_ptr<bool> alive = _alive;
    const HWND owner = _window;
    _tracking = true;
    TrackPopupMenuEx(_menu, flags, at.x, at.y, owner, nullptr);
    if (!*alive)
        return;
    _tracking = false;
    for (HMENU retired : _retiredMenus)
        DestroyMenu(retired);
    _retiredMenus.clear();
    PostMessageW(owner, WM_NULL, 0, 0);
}

LRESULT CALLBACK NotifyIcon::windowProc(HWND window, UINT message, WPARAM wParam,
                                        LPARAM lParam) noexcept {
    auto* self = reinterpret_cast<NotifyIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

void NotifyIcon::leftButtonDown() {
    if (_listener.leftButtonDown)
        _listener.leftButtonDown();
}

void NotifyIcon::rightButtonDown() {
    if (_listener.rightButtonDown)
        _listener.rightButtonDown();
}

LRESULT NotifyIcon::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == _taskbarCreated && _taskbarCreated != 0) {
        // A new shell has an empty notification area.
        _added = false;
        if (_wanted) {
            const bool added = add();
            if (_listener.readded)
                _listener.readded(added);
        }
        return 0;
    }
    switch (message) {
    case kCallbackMessage:
        // NOTIFYICON_VERSION_4: the event in the low word of lParam, the icon's anchor point
        // in wParam.
        switch (LOWORD(lParam)) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            _anchor = {static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam))};
            _anchorKnown = true;
            if (LOWORD(lParam) == WM_LBUTTONDOWN) {
                leftButtonDown();
            } else {
                // The shell follows a right click with WM_CONTEXTMENU, reported already.
                _contextMenuFollows = true;
                rightButtonDown();
            }
            return 0;
        case WM_CONTEXTMENU:
            // Without a right click before it, the keyboard asked for the menu (Shift+F10 or
            // the menu key on the focused icon): reported as the right button.
            if (!_contextMenuFollows) {
                _anchor = {static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam))};
                _anchorKnown = true;
                rightButtonDown();
            }
            _contextMenuFollows = false;
            return 0;
        case NIN_KEYSELECT:
            // Enter or Space on the focused icon: what a left click does.
            leftButtonDown();
            return 0;
        default:
            return 0;
        }
    case kPopUpMessage:
        openMenu();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0) {
            if (const NotifyMenuItem* found = itemForCommand(LOWORD(wParam))) {
                const NotifyMenuItem item = *found; // the listener may replace the menu
                if (_listener.itemChosen)
                    _listener.itemChosen(item);
            }
        }
        return 0;
    default:
        return DefWindowProcW(_window, message, wParam, lParam);
    }
}

HICON NotifyIcon::loadResourceIcon(int resource, unsigned int dpi) {
    const int size = iconSize(dpi);
    return static_cast<HICON>(LoadImageW(instance(), MAKEINTRESOURCEW(resource), IMAGE_ICON, size,
                                         size, LR_DEFAULTCOLOR));
}

HICON NotifyIcon::loadIconFile(const std::wstring& path, unsigned int dpi) {
    const int size = iconSize(dpi);
    return static_cast<HICON>(
        LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

} // namespace lumivo::windows
