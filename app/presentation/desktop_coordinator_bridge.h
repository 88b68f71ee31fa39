#pragma once

#include "core/async/broadcast.h"
#include "core/time/clock.h"
#include "core/time/scheduler.h"
#include "domain/services/break_runtime.h"
#include "presentation/screens/desktop_break_screen_state.h"

#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace lumivo {

class DesktopAppCoordinator;

// The coordinator as the views see it: its observable values as properties that notify,
// the break screen's state while a break is on screen, and its operations.
//
// The break screen's state exists while the surface is the break and a presentation is
// published. It is made when the two first meet, kept while they last (its end time is
// taken once) and dismissed when either goes.
class DesktopCoordinatorBridge final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The module hands the coordinator to the root window.")

    Q_PROPERTY(Surface surface READ surface NOTIFY surfaceChanged)
    Q_PROPERTY(bool breakSurface READ isBreakSurface NOTIFY surfaceChanged)
    Q_PROPERTY(bool hasBreakPresentation READ hasBreakPresentation NOTIFY breakPresentationChanged)
    Q_PROPERTY(bool hasBreakContentRect READ hasBreakContentRect NOTIFY breakContentRectChanged)
    Q_PROPERTY(QRectF breakContentRect READ breakContentRect NOTIFY breakContentRectChanged)
    Q_PROPERTY(
        lumivo::DesktopBreakScreenState* breakScreen READ breakScreen NOTIFY breakScreenChanged)

public:
    enum class Surface { Settings, BreakReminder };
    Q_ENUM(Surface)

    using RuntimeAccess = std::function<const BreakRuntime&()>;

    // `runtime` gives the break runtime the break screen reads; it is asked when a break
    // screen is made.
    DesktopCoordinatorBridge(DesktopAppCoordinator& coordinator, RuntimeAccess runtime,
                             Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    ~DesktopCoordinatorBridge() override;

    Surface surface() const;
    bool isBreakSurface() const { return surface() == Surface::BreakReminder; }
    bool hasBreakPresentation() const;
    bool hasBreakContentRect() const;
    // In window coordinates; empty when none is set.
    QRectF breakContentRect() const;
    DesktopBreakScreenState* breakScreen() const { return _breakScreen; }

    // Removes the tray icon and ends the application.
    Q_INVOKABLE void quit();

signals:
    void surfaceChanged();
    void breakPresentationChanged();
    void breakContentRectChanged();
    void breakScreenChanged();

private:
    void _syncBreakScreen();

    DesktopAppCoordinator& _coordinator;
    RuntimeAccess _runtime;
    Clock& _clock;
    Scheduler& _scheduler;
    DesktopBreakScreenState* _breakScreen = nullptr;
    Subscription _surfaceSubscription;
    Subscription _presentationSubscription;
    Subscription _rectSubscription;
};

} // namespace lumivo
