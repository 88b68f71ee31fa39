#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivo::windows {

// One item of the icon's context menu. `id` is the caller's; the menu gives its items
// command ids of its own.
struct NotifyMenuItem {
    int id = 0;
    std::wstring label;
    bool separator = false;
    bool disabled = false;
    bool checked = false;
};

// The text fits a field of `capacity` UTF-16 units with its terminator: longer text is cut
// at a character boundary (a surrogate pair stays whole or goes).
std::wstring truncateToField(const std::wstring& text, std::size_t capacity);

// An icon in the taskbar's notification area (Shell_NotifyIconW, NOTIFYICON_VERSION_4) with
// a tooltip and a popup context menu. Button presses are reported; from the keyboard, the
// icon's selection (Enter, Space) counts as the left button and its context menu request
// (Shift+F10, the menu key) as the right one. A hidden top-level window of its own receives the
// icon's mouse events, the menu's commands and the shell's "TaskbarCreated" broadcast,
// after which an icon that was added is added again (Explorer restarted). All on the thread
// that made it, which must run a message loop.
class NotifyIcon {
public:
    struct Listener {
        std::function<void()> leftButtonDown;
        std::function<void()> rightButtonDown;
        // An item of the menu was chosen: the caller's item.
        std::function<void(const NotifyMenuItem&)> itemChosen;
        // The taskbar announced itself again and the icon was added anew (or not).
        std::function<void(bool added)> readded;
    };

    // The callback message the icon's events arrive with, on window().
    static constexpr UINT kCallbackMessage = WM_APP + 0x31;
    // Posted to window() by popUpMenu(); the menu opens when it is handled.
    static constexpr UINT kPopUpMessage = WM_APP + 0x32;
    static constexpr const wchar_t* kWindowClass = L"LumivoNotifyIconWindow";
    static constexpr std::size_t kToolTipCapacity = 128; // NOTIFYICONDATAW::szTip

    explicit NotifyIcon(Listener listener = {});
    ~NotifyIcon();
    NotifyIcon(const NotifyIcon&) = delete;
    NotifyIcon& operator=(const NotifyIcon&) = delete;

    // The icon to show; the caller keeps it alive while it is shown. Adds the icon to the
    // notification area when it is not there; false when the shell does not take it (no
    // notification area now: it is added when the taskbar announces itself).
    bool setIcon(HICON icon);
    bool setToolTip(const std::wstring& text);
    void setMenu(std::vector<NotifyMenuItem> items);
    // Opens the menu at the last place the icon reported (else the cursor) once the
    // current message is handled; it closes as a popup menu does.
    void popUpMenu();
    // Takes the icon out of the notification area; setIcon() adds it again.
    bool remove();

    bool isAdded() const { return _added; }
    HWND window() const { return _window; }
    HMENU menu() const { return _menu; }
    const std::wstring& toolTip() const { return _toolTip; }
    // The result of the last NIM_ADD and NIM_SETVERSION (whether the shell took them).
    bool lastAddSucceeded() const { return _lastAdd; }
    bool lastVersionSucceeded() const { return _lastVersion; }
    // How often the icon was added (again after "TaskbarCreated").
    int addCount() const { return _addCount; }
    // The item behind a menu command id (null when none).
    const NotifyMenuItem* itemForCommand(UINT command) const;

    // The executable's icon resource at the notification area's icon size for `dpi`.
    static HICON loadResourceIcon(int resource, unsigned int dpi);
    // An .ico file at that size; null when the file is not an icon.
    static HICON loadIconFile(const std::wstring& path, unsigned int dpi);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept;
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    NOTIFYICONDATAW iconData(UINT flags) const;
    bool add();
    void openMenu();
    void leftButtonDown();
    void rightButtonDown();

    Listener _listener;
    HWND _window = nullptr;
    UINT _taskbarCreated = 0;
    HICON _icon = nullptr;
    std::wstring _toolTip;
    bool _wanted = false; // the icon should be in the notification area
    bool _added = false;
    bool _lastAdd = false;
    bool _lastVersion = false;
    int _addCount = 0;
    HMENU _menu = nullptr;
    struct Command {
        UINT command = 0;
        NotifyMenuItem item;
    };
    std::vector<Command> _commands;     // the current menu's
    std::vector<Command> _openCommands; // the menu last opened, whose command may still come
    UINT _nextCommand = 1;
    POINT _anchor{};
    bool _anchorKnown = false;
    bool _contextMenuFollows = false;
    bool _tracking = false;                 // the menu is open
    std::vector<HMENU> _retiredMenus;       // replaced while open
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace lumivo::windows
