// The coordinator's tray icon: set-up, tooltip countdown, context menu and clicks.

#include "application/desktop_app_coordinator.h"
#include "application/desktop_tray_countdown.h"
#include "core/async/task.h"
#include "core/diagnostics/diagnostics.h"

namespace lumivo {

// Sets the icon, then the tooltip to the bare title, then the menu, which refreshes the tooltip
// again with any countdown. Any failure in these steps is logged, and the settings window is
// opened instead. The `failed` flag carries the failure past the catch because a coroutine cannot
// co_await inside a handler.
QCoro::Task<> DesktopAppCoordinator::_setUpTray() {
    bool failed = false;
    try {
        TrayComponent& tray = _tray();
        co_await tray.setIcon(_trayIconPath);
        const std::string tooltip(appTitle);
        co_await tray.setToolTip(tooltip);
        co_await _refreshTrayMenu();
    } catch (...) {
        logDiagnostic("Tray set-up failed, showing the settings instead: " +
                      describeException(std::current_exception()));
        failed = true;
    }
    // A program without a tray icon must not be invisible.
    if (failed)
        co_await showSettings();
}

// The runtime is asked for the next break time only while it is active and no break is due;
// otherwise nextBreakAt stays empty. When desktopTrayCountdownTitle returns an empty text, the
// tooltip is the title alone; otherwise it becomes the title, a middle dot and the text.
QCoro::Task<> DesktopAppCoordinator::_refreshTrayTitle() {
    std::optional<DateTime> nextBreakAt;
    if (_runtime && _runtime->isActive() && !_runtime->isBreakDue())
        nextBreakAt = co_await _runtime->getNextBreakAt();
    const bool active = _runtime && _runtime->isActive();
    const bool due = _runtime && _runtime->isBreakDue();
    const std::string text =
        desktopTrayCountdownTitle(behaviorSettings->showTrayCountdown, active, _activityPaused(),
                                  due, nextBreakAt, _clock.now());
    std::string tooltip(appTitle);
    if (!text.empty())
        tooltip += " \u00B7 " + text;
    co_await _tray().setToolTip(std::move(tooltip));
}

// The checks run in order. A due break gives "Break due now". A missing time gives the scheduling
// text. Paused activity or an inactive runtime gives "Break timer paused". Otherwise the countdown
// is prefixed by "Postponed break" or "Next break". The countdown is asked for with the show flag
// set to true whatever the setting, since the menu shows this label only when the setting is on.
QCoro::Task<std::string> DesktopAppCoordinator::_nextBreakLabel() {
    if (_runtime && _runtime->isActive()) {
        if (_runtime->isBreakDue())
            co_return "Break due now";
        const std::optional<DateTime> nextBreakAt = co_await _runtime->getNextBreakAt();
        if (!nextBreakAt)
            co_return "Next break is being scheduled";
        if (!_activityPaused()) {
            const std::string countdown =
                desktopTrayCountdownTitle(true, _runtime->isActive(), _activityPaused(),
                                          _runtime->isBreakDue(), nextBreakAt, _clock.now());
            const std::string what = _runtime->isPostponed() ? "Postponed break" : "Next break";
            co_return what + " in " + countdown;
        }
    }
    co_return "Break timer paused";
}

// Refreshes the tooltip first, then replaces the whole menu. During a break the menu holds an
// information entry and quit. Otherwise it holds the optional next-break label, open, postpone
// (only with a runtime) and quit. The flag passed to TrayMenuItem::item is true for the
// information entries and !allowed for postpone.
QCoro::Task<> DesktopAppCoordinator::_refreshTrayMenu() {
    co_await _refreshTrayTitle();

    std::vector<TrayMenuItem> items;
    if (_breakShown()) {
        items.push_back(
            TrayMenuItem::item(trayMenuKeys::breakInProgress, "Break in progress", true));
        items.push_back(TrayMenuItem::makeSeparator());
        items.push_back(TrayMenuItem::item(trayMenuKeys::quit, "Close application"));
    } else {
        if (behaviorSettings->showTrayCountdown) {
            std::string label = co_await _nextBreakLabel();
            items.push_back(TrayMenuItem::item(trayMenuKeys::nextBreak, std::move(label), true));
            items.push_back(TrayMenuItem::makeSeparator());
        }
        items.push_back(TrayMenuItem::item(trayMenuKeys::showSettings, "Open Lumivo"));
        if (_runtime) {
            const BreakTimerSettings& settings = _runtime->settings();
            // Postponing is offered only while the timer runs, activity is not paused, strict mode
            // is off and the skips or postpones so far are below the maximum. With a maximum of 2
            // and a count of 2, the entry is disabled.
            const bool allowed =
                _runtime->isActive() && !_activityPaused() && !settings.strictMode &&
                _runtime->consecutiveSkipsOrPostpones() < settings.maxConsecutiveSkips;
            items.push_back(TrayMenuItem::item(
                trayMenuKeys::postponeNextBreak,
                "Postpone next break by " + std::to_string(settings.postponeMinutes) + " min",
                !allowed));
        }
        items.push_back(TrayMenuItem::makeSeparator());
        items.push_back(TrayMenuItem::item(trayMenuKeys::quit, "Close application"));
    }
    co_await _tray().setContextMenu(std::move(items));
}

// Any previous timer is dropped first, so turning the countdown off stops it, and a restart never
// leaves two timers. Each tick spawns a tooltip refresh without waiting for it.
void DesktopAppCoordinator::_startTrayCountdownTimer() {
    _trayCountdownTimer.reset();
    if (!behaviorSettings->showTrayCountdown)
        return;
    // Only the tooltip follows the seconds; the menu is rebuilt when it is opened.
    _trayCountdownTimer =
        _scheduler.periodic(trayCountdownPeriod, [this] { spawn(_refreshTrayTitle()); });
}

// A left click opens the settings, except while a break is shown.
void DesktopAppCoordinator::onTrayIconMouseDown() {
    if (!_breakShown())
        spawn(showSettings());
}

void DesktopAppCoordinator::onTrayIconRightMouseDown() {
    spawn(_popUpTrayMenu());
}

// The menu is rebuilt just before it pops up, so its label and the postpone entry reflect this
// moment.
QCoro::Task<> DesktopAppCoordinator::_popUpTrayMenu() {
    co_await _refreshTrayMenu();
    co_await _tray().popUpContextMenu();
}

void DesktopAppCoordinator::onTrayMenuItemClick(const TrayMenuItem& item) {
    // During a break the menu only closes the application.
    if (_breakShown() && item.key != trayMenuKeys::quit)
        return;
    // Keys not handled here, such as the information entries, do nothing.
    if (item.key == trayMenuKeys::showSettings)
        spawn(showSettings());
    else if (item.key == trayMenuKeys::postponeNextBreak)
        spawn(_postponeFromTray());
    else if (item.key == trayMenuKeys::quit)
        spawn(quit());
}

// Drops the bool of postponeNextBreak so the call can be spawned as a plain task.
QCoro::Task<> DesktopAppCoordinator::_postponeFromTray() {
    co_await postponeNextBreak();
}

// Returns false without touching the runtime when there is none, when it is inactive, when
// activity is paused, or during a break. Otherwise it postpones by settings.postponeMinutes and
// rebuilds the menu, whether or not the runtime accepted.
QCoro::Task<bool> DesktopAppCoordinator::postponeNextBreak() {
    if (!_runtime || !_runtime->isActive() || _activityPaused() || _breakShown())
        co_return false;
    const Duration by = minutesToDuration(_runtime->settings().postponeMinutes);
    const bool postponed = co_await _runtime->postponeBreak(by);
    co_await _refreshTrayMenu();
    co_return postponed;
}

} // namespace lumivo
