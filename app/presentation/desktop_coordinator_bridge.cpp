/*
 * Mirrors the coordinator's three observable values as Qt signals and keeps a single break screen
 * state in step with them. Each subscription emits its notify signal, and the surface and
 * presentation listeners also call _syncBreakScreen. That method makes the screen state when the
 * break surface and a presentation coincide, and dismisses it when either lapses. The
 * subscriptions last as long as the bridge.
 */
#include "presentation/desktop_coordinator_bridge.h"

#include "application/desktop_app_coordinator.h"
#include "core/async/task.h"

#include <utility>

namespace lumivo {

DesktopCoordinatorBridge::DesktopCoordinatorBridge(DesktopAppCoordinator& coordinator,
                                                   RuntimeAccess runtime, Clock& clock,
                                                   Scheduler& scheduler, QObject* parent)
    : QObject(parent), _coordinator(coordinator), _runtime(std::move(runtime)), _clock(clock),
      _scheduler(scheduler) {
    _surfaceSubscription = _coordinator.surface.listen([this](const DesktopSurface&) {
        emit surfaceChanged();
        _syncBreakScreen();
    });
    _presentationSubscription = _coordinator.breakPresentation.listen(
        [this](const std::optional<DesktopBreakPresentation>&) {
            emit breakPresentationChanged();
            _syncBreakScreen();
        });
    _rectSubscription = _coordinator.breakContentRect.listen(
        [this](const std::optional<Rect>&) { emit breakContentRectChanged(); });
    // Aligns the break screen with the values as they stand now, so a break already presented when
    // the bridge is made gets its state.
    _syncBreakScreen();
}

// Dismissing stops the remaining screen's countdown; the screen is a child of the bridge, so Qt
// deletes it along with the bridge.
DesktopCoordinatorBridge::~DesktopCoordinatorBridge() {
    if (_breakScreen)
        _breakScreen->dismiss();
}

DesktopCoordinatorBridge::Surface DesktopCoordinatorBridge::surface() const {
    // Any surface other than breakReminder reads as Settings.
    return _coordinator.surface.value() == DesktopSurface::breakReminder ? Surface::BreakReminder
                                                                         : Surface::Settings;
}

bool DesktopCoordinatorBridge::hasBreakPresentation() const {
    return _coordinator.breakPresentation.value().has_value();
}

bool DesktopCoordinatorBridge::hasBreakContentRect() const {
    return _coordinator.breakContentRect.value().has_value();
}

QRectF DesktopCoordinatorBridge::breakContentRect() const {
    const auto& rect = _coordinator.breakContentRect.value();
    if (!rect)
        return {};
    // Converts the left, top, width and height into a QRectF; with no rect the result is a
    // default, empty QRectF.
    return QRectF(rect->left, rect->top, rect->width(), rect->height());
}

void DesktopCoordinatorBridge::quit() {
    spawn(_coordinator.quit());
}

void DesktopCoordinatorBridge::_syncBreakScreen() {
    const auto& presentation = _coordinator.breakPresentation.value();
    const bool wanted = isBreakSurface() && presentation.has_value();
    if (wanted && !_breakScreen) {
        // The resolve function captures the coordinator itself rather than the bridge.
        DesktopAppCoordinator* coordinator = &_coordinator;
        // The runtime is asked for here, once per screen, and the screen takes the presentation's
        // endsAt in its constructor, so a presentation republished while the screen lives does not
        // restart the countdown.
        _breakScreen = new DesktopBreakScreenState(
            _runtime(), *presentation,
            [coordinator](DesktopBreakAction action) { return coordinator->resolveBreak(action); },
            _clock, _scheduler, this);
        emit breakScreenChanged();
    } else if (!wanted && _breakScreen) {
        // The pointer is cleared before dismiss, so during the old screen's last changed signal
        // the bridge already reports no screen; deleteLater defers the deletion to the event loop,
        // after views bound to breakScreen have reacted to breakScreenChanged.
        DesktopBreakScreenState* gone = std::exchange(_breakScreen, nullptr);
        gone->dismiss();
        emit breakScreenChanged();
        // The views let go of it first.
        gone->deleteLater();
    }
}

} // namespace lumivo
