#pragma once

#include "application/desktop_tray_menu.h"
#include "core/time/scheduler.h"
#include "platform/platform_components.h"

#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

// The tray icon: its set-up, the tooltip with its one-second countdown, the context menu and
// the icon's removal. What it shows comes from the state source, read afresh for every
// tooltip and every menu, and goes through the pure functions of desktop_tray_menu.h. Clicks
// reach the icon's listener (the coordinator), not this class.
//
// The countdown's tick hands the component a tooltip only when its text differs from the
// one the component last took (each one is a message to the tray host). It writes the text
// into a buffer it keeps, so a tick that changes nothing allocates nothing and starts no
// task. The refreshes asked for (set-up, menu, settings changes) always hand it over.
//
// Every operation on the icon fails with PlatformError when the engine provided no tray.
class DesktopTray {
public:
    using StateSource = std::function<DesktopTrayState()>;

    static constexpr Duration countdownPeriod = std::chrono::seconds(1);

    // `title` is the tooltip without a countdown, `iconPath` the icon's image file.
    DesktopTray(TrayComponent* component, Scheduler& scheduler, std::string title,
                std::string iconPath, StateSource state);

    // Icon, the plain title as tooltip, then the menu; fails with the first error.
    QCoro::Task<> setUp();
    // Waits at most `timeout` for a tray host; answers whether one is there.
    QCoro::Task<bool> waitForHost(std::chrono::milliseconds timeout);
    // The tooltip, then the menu.
    QCoro::Task<> refreshMenu();
    QCoro::Task<> refreshToolTip();
    // Refreshes the menu, then pops it up at the icon.
    QCoro::Task<> popUpMenu();
    QCoro::Task<> remove();

    // (Re)starts the one-second tooltip refresh when `on`, else only stops it. Only the
    // tooltip follows the seconds; the menu is rebuilt when it is shown.
    void restartCountdown(bool on);
    void stopCountdown() { _countdown.reset(); }
    bool isCountdownRunning() const { return _countdown && _countdown->isActive(); }

private:
    TrayComponent& _component() const;
    // The countdown's tick.
    void _tick();
    QCoro::Task<> _showToolTip(std::string tooltip);

    TrayComponent* _tray;
    Scheduler& _scheduler;
    std::string _title;
    std::string _iconPath;
    StateSource _state;
    Timer _countdown;
    // The tooltip the component last took, once it took one.
    std::optional<std::string> _toolTipShown;
    // The tick's text; its buffer is kept from tick to tick.
    std::string _tickToolTip;
};

} // namespace lumivo
