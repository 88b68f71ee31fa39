#pragma once

#include "core/time/clock.h"
#include "core/time/scheduler.h"
#include "domain/models/break_runtime_event.h"
#include "domain/models/desktop_break_presentation.h"
#include "domain/services/break_runtime.h"
#include "presentation/screens/desktop_break_content.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

namespace lumivo {

// The state of the break screen: the countdown, the resolution of the break and the content
// it shows. Made when a break is presented and shown until the coordinator takes it down.
//
// The countdown ticks once a second on the injected scheduler. The break completes on the
// first tick after the screen has shown 1, or on a tick that finds no time left; a refused
// completion is tried again on every later tick. Postpone and Skip ask for their resolution
// once at a time. Every change of state rebuilds the content from the runtime.
class DesktopBreakScreenState final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The break screen's state comes from the coordinator bridge.")

    Q_PROPERTY(qint64 remainingSeconds READ remainingSeconds NOTIFY changed)
    Q_PROPERTY(bool isResolving READ isResolving NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(qint64 postponeMinutes READ postponeMinutes NOTIFY changed)
    Q_PROPERTY(qint64 maxConsecutiveSkips READ maxConsecutiveSkips NOTIFY changed)
    Q_PROPERTY(qint64 consecutiveSkipsOrPostpones READ consecutiveSkipsOrPostpones NOTIFY changed)
    Q_PROPERTY(bool strictMode READ strictMode NOTIFY changed)
    Q_PROPERTY(bool skipLimitReached READ skipLimitReached NOTIFY changed)
    Q_PROPERTY(bool actionsVisible READ actionsVisible NOTIFY changed)
    Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY changed)
    Q_PROPERTY(QString postponeLabel READ postponeLabel NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)

public:
    // Answers whether the break was resolved: true when the coordinator applied the decision
    // (and will remove the screen), false when nothing was done.
    using ResolveFunction = std::function<QCoro::Task<bool>(DesktopBreakAction)>;

    static constexpr Duration tickPeriod = std::chrono::seconds(1);
    static constexpr std::int64_t maxSeconds = 4'294'967'296;
    static constexpr const char* resolveFailureContext = "while resolving a desktop break";

    DesktopBreakScreenState(const BreakRuntime& runtime,
                            const DesktopBreakPresentation& presentation, ResolveFunction onResolve,
                            Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    ~DesktopBreakScreenState() override;

    // Whole seconds from now to endsAt: the difference truncated to milliseconds, divided
    // by 1000 and rounded up, within 0..maxSeconds.
    static std::int64_t secondsRemaining(DateTime endsAt, DateTime now);

    DateTime endsAt() const { return _endsAt; }
    qint64 remainingSeconds() const { return _content.remainingSeconds; }
    bool isResolving() const { return _content.isResolving; }
    bool isShown() const { return _shown; }
    bool isTicking() const { return _tickTimer && _tickTimer->isActive(); }
    const DesktopBreakContent& content() const { return _content; }

    qint64 postponeMinutes() const { return _content.postponeMinutes; }
    qint64 maxConsecutiveSkips() const { return _content.maxConsecutiveSkips; }
    qint64 consecutiveSkipsOrPostpones() const { return _content.consecutiveSkipsOrPostpones; }
    bool strictMode() const { return _content.strictMode; }
    bool skipLimitReached() const { return _content.skipLimitReached; }
    bool actionsVisible() const { return _content.actionsVisible(); }
    bool actionsEnabled() const { return _content.actionsEnabled(); }
    QString postponeLabel() const { return _content.postponeLabel(); }
    QString note() const { return _content.note(); }
    QString accessibilityLabel() const { return _content.accessibilityLabel(); }

    // The buttons.
    Q_INVOKABLE void postpone();
    Q_INVOKABLE void skip();

    // Resolves the break with the action, unless a resolution is in flight or the screen is
    // gone. A failure of onResolve is reported, not passed on.
    QCoro::Task<> resolve(DesktopBreakAction action);

    // The screen leaves the window: the countdown stops and nothing changes any more.
    void dismiss();

signals:
    void changed();

private:
    void _tick();
    // Redraw: reads the runtime into the content and notifies.
    void _rebuild();

    const BreakRuntime& _runtime;
    ResolveFunction _onResolve;
    Clock& _clock;
    DateTime _endsAt;
    DesktopBreakContent _content;
    bool _shown = true;
    Timer _tickTimer;
};

} // namespace lumivo
