#pragma once

#include "domain/models/display_layout.h"
#include "platform/geometry.h"
#include "platform/platform_components.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

// The one main window in its two roles, as steps on the window manager, each waited for
// before the next: the settings window, hidden in the tray, the break window over every
// display, and back. Which step runs when is the coordinator's business; this class holds
// no state of its own.
//
// Every operation fails with PlatformError, inside its task, when the engine provided no
// window manager (or, for the layout, no display enumerator).
class DesktopMainWindow {
public:
    static constexpr Size settingsSize{920, 760};
    static constexpr Size settingsMinimumSize{760, 620};

    DesktopMainWindow(WindowManager* windowManager, DisplayEnumerator* displays);

    QCoro::Task<> initialize();
    // Gives the window its title and the settings size, centred; the window manager calls
    // `onReady` once the window can be shown.
    QCoro::Task<> prepare(std::string title, std::function<void()> onReady);
    // While on, a close request only reaches the window's listener.
    QCoro::Task<> interceptClose(bool on);

    // Back to a normal window of the settings size, centred, shown and focused.
    QCoro::Task<> showAsSettings();
    QCoro::Task<> showAndFocus();
    // Hidden, and out of the taskbar.
    QCoro::Task<> hideToTray();
    // Minimised, in the taskbar: out of sight where no tray shows the icon, with a way back.
    QCoro::Task<> minimize();

    // Out of the taskbar, on top, and neither closable, minimisable nor resizable.
    QCoro::Task<> prepareForBreak();
    // The layout of the displays as they are now; none when the enumerator reports nothing
    // to lay the window out on (the window then keeps its screen). With `primaryOnly`, the
    // layout of the primary display alone (the other displays have break windows of their
    // own).
    QCoro::Task<std::optional<DesktopDisplayLayout>> displayLayout(bool primaryOnly = false);
    // Without animation, in logical desktop coordinates.
    QCoro::Task<> setBounds(Rect bounds);
    QCoro::Task<> enterFullScreen();
    // Undoes prepareForBreak and the full screen, then hides to the tray (`toTray`) or
    // minimises even when that failed; fails with the first failure.
    QCoro::Task<> takeDown(bool toTray);

private:
    WindowManager& _window() const;
    DisplayEnumerator& _displays() const;
    QCoro::Task<> _restoreFromBreak();

    WindowManager* _windowManager;
    DisplayEnumerator* _displayEnumerator;
};

} // namespace lumivo
