/*
 * Drives the tray component from the state source. setUp installs the icon, tooltip and menu;
 * refreshMenu reads the state again and hands over a fresh tooltip and menu; a scheduler timer
 * calls _tick every second. _showToolTip is the one path that sets the tooltip, and it records the
 * text the component took so that _tick can skip seconds that change nothing.
 */
#include "application/desktop_tray.h"

#include "core/async/task.h"

namespace lumivo {

DesktopTray::DesktopTray(TrayComponent* component, Scheduler& scheduler, std::string title,
                         std::string iconPath, StateSource state)
    : _tray(component), _scheduler(scheduler), _title(std::move(title)),
      _iconPath(std::move(iconPath)), _state(std::move(state)) {}

TrayComponent& DesktopTray::_component() const {
    if (!_tray)
        throw PlatformError("No tray is available.");
    return *_tray;
}

QCoro::Task<> DesktopTray::setUp() {
    TrayComponent& tray = _component();
    // An icon that cannot show yet (no tray host) still gets its tooltip and menu, so that
    // it is complete when a host appears; the failure is reported after them.
    std::exception_ptr iconFailure;
    try {
        co_await tray.setIcon(_iconPath);
    } catch (...) {
        iconFailure = std::current_exception();
    }
    co_await _showToolTip(_title);
    co_await refreshMenu();
    if (iconFailure)
        std::rethrow_exception(iconFailure);
}

QCoro::Task<bool> DesktopTray::waitForHost(std::chrono::milliseconds timeout) {
    co_return co_await _component().waitForHost(timeout);
}

QCoro::Task<> DesktopTray::refreshToolTip() {
    co_await _showToolTip(desktopTrayToolTip(_title, _state()));
}

QCoro::Task<> DesktopTray::_showToolTip(std::string tooltip) {
    // Recorded only after the component took it, so a failed set keeps the old value and the next
    // tick sends the text again.
    co_await _component().setToolTip(tooltip);
    _toolTipShown = std::move(tooltip);
}

void DesktopTray::_tick() {
    writeDesktopTrayToolTip(_tickToolTip, _title, _state());
    // An empty optional never equals the text, so the first tick always sends.
    if (_toolTipShown == _tickToolTip)
        return;
    // The task gets its own copy of the buffer, which stays here for the next tick to overwrite.
    spawn(_showToolTip(_tickToolTip));
}

QCoro::Task<> DesktopTray::refreshMenu() {
    co_await refreshToolTip();
    const DesktopTrayState state = _state();
    std::vector<TrayMenuItem> menu;
    // The tray component tells clicked items apart by their process-wide identifiers.
    for (const TrayMenuItem& line : desktopTrayMenu(state))
        menu.push_back(line.separator ? TrayMenuItem::makeSeparator()
                                      : TrayMenuItem::item(line.key, line.label, line.disabled));
    co_await _component().setContextMenu(std::move(menu));
}

QCoro::Task<> DesktopTray::popUpMenu() {
    co_await refreshMenu();
    co_await _component().popUpContextMenu();
}

QCoro::Task<> DesktopTray::remove() {
    co_await _component().destroy();
}

void DesktopTray::restartCountdown(bool on) {
    // Dropped first, so at most one periodic timer runs; when `on` is false nothing replaces it.
    _countdown.reset();
    if (on)
        _countdown = _scheduler.periodic(countdownPeriod, [this] { _tick(); });
}

} // namespace lumivo
