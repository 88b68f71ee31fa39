/*
 * Drives the main window through the window manager into its states: the settings window, hidden
 * to the tray, minimized, and the break layout. Each state is a sequence of awaited window calls.
 * prepareForBreak, displayLayout, setBounds and enterFullScreen serve a break, and takeDown undoes
 * the break flags and puts the window out of sight. A missing window manager or display enumerator
 * makes each call fail with PlatformError.
 */
#include "application/desktop_main_window.h"

#include "application/desktop_display_frames.h"
#include "core/diagnostics/diagnostics.h"

#include <algorithm>

namespace lumivo {

DesktopMainWindow::DesktopMainWindow(WindowManager* windowManager, DisplayEnumerator* displays)
    : _windowManager(windowManager), _displayEnumerator(displays) {}

// Throws at the call, so the coroutine fails with PlatformError instead of using a null pointer.
WindowManager& DesktopMainWindow::_window() const {
    if (!_windowManager)
        throw PlatformError("No window manager is available.");
    return *_windowManager;
}

DisplayEnumerator& DesktopMainWindow::_displays() const {
    if (!_displayEnumerator)
        throw PlatformError("No display enumerator is available.");
    return *_displayEnumerator;
}

QCoro::Task<> DesktopMainWindow::initialize() {
    co_await _window().ensureInitialized();
}

QCoro::Task<> DesktopMainWindow::prepare(std::string title, std::function<void()> onReady) {
    WindowOptions options;
    options.size = settingsSize;
    options.center = true;
    options.minimumSize = settingsMinimumSize;
    options.title = std::move(title);
    co_await _window().waitUntilReadyToShow(std::move(options), std::move(onReady));
}

QCoro::Task<> DesktopMainWindow::interceptClose(bool on) {
    co_await _window().setPreventClose(on);
}

// Every flag a break may have changed is reset before sizing and centring, so the settings window
// opens in its normal form even straight after a break.
QCoro::Task<> DesktopMainWindow::showAsSettings() {
    WindowManager& window = _window();
    co_await window.setFullScreen(false);
    co_await window.setAlwaysOnTop(false);
    co_await window.setSkipTaskbar(false);
    co_await window.setClosable(true);
    co_await window.setMinimizable(true);
    co_await window.setResizable(true);
    co_await window.setTitleBarStyle(TitleBarStyle::normal, true);
    const Size size = settingsSize;
    co_await window.setSize(size);
    co_await window.center();
    co_await window.show();
    co_await window.focus();
}

QCoro::Task<> DesktopMainWindow::showAndFocus() {
    WindowManager& window = _window();
    co_await window.show();
    co_await window.focus();
}

QCoro::Task<> DesktopMainWindow::hideToTray() {
    WindowManager& window = _window();
    co_await window.hide();
    co_await window.setSkipTaskbar(true);
}

// Puts back the taskbar entry that hideToTray or prepareForBreak removed, then minimizes.
QCoro::Task<> DesktopMainWindow::minimize() {
    WindowManager& window = _window();
    co_await window.setSkipTaskbar(false);
    co_await window.minimize();
}

// Leaves the bounds and full screen to setBounds and enterFullScreen.
QCoro::Task<> DesktopMainWindow::prepareForBreak() {
    WindowManager& window = _window();
    co_await window.setSkipTaskbar(true);
    co_await window.setAlwaysOnTop(true);
    co_await window.setClosable(false);
    co_await window.setMinimizable(false);
    co_await window.setResizable(false);
}

// With primaryOnly, the frame list shrinks to the last frame flagged primary, or the first frame
// if none is. For example, with three displays where the second is primary, the layout covers the
// second alone.
QCoro::Task<std::optional<DesktopDisplayLayout>> DesktopMainWindow::displayLayout(bool primaryOnly) {
    DisplayEnumerator& displays = _displays();
    const Display primary = co_await displays.primaryDisplay();
    const std::vector<Display> all = co_await displays.allDisplays();
    std::vector<DesktopDisplayFrame> frames = desktopDisplayFrames(primary, all);
    if (primaryOnly && !frames.empty()) {
        // The frame that places the content of a window over all of them.
        const auto last = std::find_if(frames.rbegin(), frames.rend(),
                                       [](const DesktopDisplayFrame& f) { return f.isPrimary; });
        frames = {last == frames.rend() ? frames.front() : *last};
    }
    // Empty only when the enumerator reported no display and the primary has no area.
    if (frames.empty()) {
        // The full-screen request that follows still covers the window's current screen.
        logDiagnostic("Break window: no display reported; the window keeps its screen.");
        co_return std::nullopt;
    }
    co_return DesktopDisplayLayout::fromFrames(frames);
}

QCoro::Task<> DesktopMainWindow::setBounds(Rect bounds) {
    co_await _window().setBounds(bounds);
}

QCoro::Task<> DesktopMainWindow::enterFullScreen() {
    co_await _window().setFullScreen(true);
}

// Resets the settings-window flags except the taskbar entry, which takeDown sets through
// hideToTray or minimize.
QCoro::Task<> DesktopMainWindow::_restoreFromBreak() {
    WindowManager& window = _window();
    co_await window.setFullScreen(false);
    co_await window.setAlwaysOnTop(false);
    co_await window.setClosable(true);
    co_await window.setMinimizable(true);
    co_await window.setResizable(true);
    co_await window.setTitleBarStyle(TitleBarStyle::normal, true);
}

QCoro::Task<> DesktopMainWindow::takeDown(bool toTray) {
    // The first failure is kept and rethrown only after the window is out of sight. A later
    // failure is dropped when an earlier one exists.
    std::exception_ptr failure;
    try {
        co_await _restoreFromBreak();
    } catch (...) {
        failure = std::current_exception();
    }
    // Out of sight whatever failed above.
    try {
        if (toTray)
            co_await hideToTray();
        else
            co_await minimize();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lumivo
