/*
 * Controls the program's top-level window through windows::WindowControl, attached to one HWND at
 * a time: the host's window when one is given, otherwise the root of the Qt window. Each operation
 * first asks require() for a live attached window, then calls the control and turns a false result
 * into a PlatformError carrying GetLastError. Top-level messages for the attached window are
 * offered to the control, and a close it reports reaches the registered WindowListeners.
 */
#include "engine/platform/windows/windows_window_manager.h"

#include "windows/runner/command_line.h"

#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <string>

namespace lumivo {
namespace {

// A call the system refused: the operation and the system's error code.
PlatformError refused(const char* operation) {
    // GetLastError is read here, right after the refused call, so the code belongs to that call.
    return PlatformError(std::string("Windows refused to ") + operation + " the window (error " +
                         std::to_string(GetLastError()) + ")");
}

} // namespace

WindowsWindowManager::WindowsWindowManager(QObject* parent) : QObject(parent) {
    // A close the control reports is passed on to every listener registered at that moment.
    _control.setCloseCallback([this] { raiseClose(); });
}

void WindowsWindowManager::setHostWindow(HWND host) {
    // _host is kept even when the same window is attached again, so a later setWindow still
    // prefers it.
    _host = host;
    // Attaching reads the window's styles afresh: only a new window is attached.
    if (_control.window() != host)
        _control.attach(host);
}

void WindowsWindowManager::setWindow(QQuickWindow* window) {
    _window = window;
    HWND target = _host;
    // Without a host, the Qt window's native handle is climbed to its top-level ancestor; when
    // GetAncestor gives null, the view itself is used.
    if (!target && window) {
        const auto view = reinterpret_cast<HWND>(window->winId());
        HWND root = GetAncestor(view, GA_ROOT);
        target = root ? root : view;
    }
    // Attaching only on a change keeps the styles read at the first attach; with no host and a
    // null window, target is null and is passed to attach as is.
    if (_control.window() != target)
        _control.attach(target);
}

windows::WindowControl& WindowsWindowManager::require(const char* operation) {
    // IsWindow catches a handle whose window has since been destroyed; operation names the action,
    // as in "No window is attached to show".
    if (!_control.window() || !IsWindow(_control.window()))
        throw PlatformError(std::string("No window is attached to ") + operation);
    return _control;
}

std::optional<std::intptr_t> WindowsWindowManager::handleTopLevelMessage(
    const engine::NativeMessage& message) {
    // Only messages for the attached window are offered; a handled message's result is returned
    // widened to intptr_t, and nullopt means not handled.
    if (!_control.window() || static_cast<HWND>(message.window) != _control.window())
        return std::nullopt;
    if (const auto result =
            _control.handleMessage(message.message, static_cast<WPARAM>(message.wParam),
                                   static_cast<LPARAM>(message.lParam)))
        return static_cast<std::intptr_t>(*result);
    return std::nullopt;
}

void WindowsWindowManager::raiseClose() {
    // Iterates a copy so a listener may remove itself or others during onWindowClose; removed ones
    // are skipped.
    const auto listeners = _listeners;
    for (WindowListener* listener : listeners)
        if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
            listener->onWindowClose();
}

void WindowsWindowManager::addListener(WindowListener* listener) {
    // Null and duplicate listeners are ignored.
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void WindowsWindowManager::removeListener(WindowListener* listener) {
    std::erase(_listeners, listener);
}

QCoro::Task<> WindowsWindowManager::ensureInitialized() {
    // Initialisation means only that a live window is attached; otherwise this throws.
    require("initialise");
    co_return;
}

QCoro::Task<> WindowsWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                         std::function<void()> onReady) {
    windows::WindowControl& control = require("prepare");
    // The host finds a running instance by its window's class and title: a title is only
    // taken when it is the one the host gave.
    if (!options.title.empty()) {
        // The title is read into 256 wide characters, so a longer one is cut and compares unequal;
        // either way the title is only compared, never changed.
        wchar_t current[256] = {};
        GetWindowTextW(control.window(), current, 256);
        if (windows::wideFromUtf8(options.title) != current)
            qWarning("The window keeps its title \"%ls\": the host finds a running instance by it",
                     current);
    }
    // The minimum size is always applied; the size only when both sides are positive, so 0 by 600
    // leaves the size as it is.
    control.setMinimumSize(options.minimumSize.width, options.minimumSize.height);
    if (options.size.width > 0 && options.size.height > 0 &&
        !control.setSize(options.size.width, options.size.height))
        throw refused("resize");
    if (options.center && !control.center())
        throw refused("centre");
    // onReady runs from the event loop after this task returns; bound to this as context, the
    // queued call is dropped if the manager is destroyed first.
    if (onReady)
        QTimer::singleShot(0, this, [ready = std::move(onReady)] { ready(); });
    co_return;
}

QCoro::Task<> WindowsWindowManager::setPreventClose(bool prevent) {
    require("intercept closing of").setPreventClose(prevent);
    co_return;
}

QCoro::Task<> WindowsWindowManager::show() {
    if (!require("show").show())
        throw refused("show");
    co_return;
}

QCoro::Task<> WindowsWindowManager::hide() {
    if (!require("hide").hide())
        throw refused("hide");
    co_return;
}

QCoro::Task<> WindowsWindowManager::minimize() {
    if (!require("minimise").minimize())
        throw refused("minimise");
    co_return;
}

QCoro::Task<> WindowsWindowManager::focus() {
    if (!require("focus").focus())
        throw refused("focus");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setSkipTaskbar(bool skip) {
    if (!require("change the taskbar state of").setSkipTaskbar(skip))
        throw refused("change the taskbar state of");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setAlwaysOnTop(bool onTop) {
    if (!require("keep above").setAlwaysOnTop(onTop))
        throw refused("keep above");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setClosable(bool closable) {
    if (!require("change closing of").setClosable(closable))
        throw refused("change closing of");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setMinimizable(bool minimizable) {
    if (!require("change minimising of").setMinimizable(minimizable))
        throw refused("change minimising of");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setResizable(bool resizable) {
    if (!require("change resizing of").setResizable(resizable))
        throw refused("change resizing of");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setFullScreen(bool fullScreen) {
    if (!require("change full screen of").setFullScreen(fullScreen))
        throw refused("change full screen of");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setTitleBarStyle(TitleBarStyle style,
                                                     bool windowButtonsVisible) {
    // Only hidden is told apart: any other style shows the title bar, and windowButtonsVisible is
    // passed on either way.
    if (!require("change the title bar of")
             .setTitleBarHidden(style == TitleBarStyle::hidden, windowButtonsVisible))
        throw refused("change the title bar of");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setBounds(Rect bounds) {
    windows::WindowControl& control = require("place");
    // A zero or negative width or height is refused with its own message before the system is
    // asked, so no error code is attached.
    if (bounds.width() <= 0 || bounds.height() <= 0)
        throw PlatformError("Window bounds must not be empty");
    // The rectangle is passed as left, top, width and height, the form WindowControl takes.
    if (!control.setBounds({bounds.left, bounds.top, bounds.width(), bounds.height()}))
        throw refused("place");
    co_return;
}

QCoro::Task<> WindowsWindowManager::setSize(Size size) {
    windows::WindowControl& control = require("resize");
    // Same rule as for bounds: both sides must be positive, and the check comes before the system
    // call.
    if (size.width <= 0 || size.height <= 0)
        throw PlatformError("Window size must not be empty");
    if (!control.setSize(size.width, size.height))
        throw refused("resize");
    co_return;
}

QCoro::Task<> WindowsWindowManager::center() {
    if (!require("centre").center())
        throw refused("centre");
    co_return;
}

} // namespace lumivo
