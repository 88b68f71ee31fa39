#pragma once

#include "channels/value_fwd.h"
#include "core/async/channel_call.h"
#include "core/theme/material/color_scheme.h"
#include "core/time/clock.h"
#include "core/time/scheduler.h"
#include "domain/models/break_runtime_event.h"
#include "domain/models/desktop_break_presentation.h"
#include "presentation/screens/desktop_break_content.h"
#include "presentation/theme/app_theme.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace lumivo::channels {
class BinaryMessenger;
class MethodChannel;
} // namespace lumivo::channels

namespace lumivo {

// The break on an additional display: learns the break from its host on the channel
// "lumivo/secondary_break" (a presentation map), shows the same content as the main break
// screen with a live countdown, and hands Postpone and Skip back to the host. It has no
// runtime and no settings of its own, and never completes a break: at 0 it keeps showing 0
// until the host sends a new state or closes it.
//
// start() registers the handler of host calls and asks the host ("ready") for the break it
// knows. "breakStateChanged" with a map replaces the break shown; every host call is
// answered with nothing, except a map that is not a presentation, which is answered with the
// error "invalid_presentation" (what is shown stays). The countdown ticks once a second on
// the injected scheduler from the first presentation on. close() (also the destructor)
// removes the handler and stops the tick; nothing changes after it.
class SecondaryBreakApp final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The secondary-display break is made by its entry point.")

    Q_PROPERTY(bool hasPresentation READ hasPresentation NOTIFY changed)
    Q_PROPERTY(qint64 remainingSeconds READ remainingSeconds NOTIFY changed)
    Q_PROPERTY(bool isResolving READ isResolving NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(bool actionsVisible READ actionsVisible NOTIFY changed)
    Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY changed)
    Q_PROPERTY(QString postponeLabel READ postponeLabel NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)

public:
    static constexpr Duration tickPeriod = std::chrono::seconds(1);
    static constexpr const char* title = "Lumivo Break";

    SecondaryBreakApp(channels::BinaryMessenger& messenger, Clock& clock, Scheduler& scheduler,
                      QObject* parent = nullptr);
    ~SecondaryBreakApp() override;
    SecondaryBreakApp(const SecondaryBreakApp&) = delete;
    SecondaryBreakApp& operator=(const SecondaryBreakApp&) = delete;

    // Registers the handler and calls "ready" without waiting for it; a map in the reply is
    // applied. A failing "ready" (no host side) goes to the global error handler, and the
    // app stays empty.
    void start();
    // Teardown: the handler goes, the tick stops, nothing is shown any more.
    void close();

    // Applies a presentation map: read it (PresentationFormatError or std::out_of_range end
    // the step, the shown break stays), take it, redraw, and start the tick if it is not
    // running yet.
    void applyPresentationMap(const channels::ValueMap& map);

    // Asks the host to resolve the break with Postpone or Skip, once at a time. A reply other
    // than true, or an error reply, enables the buttons again; true leaves them disabled
    // (the host closes or updates the window). A call the host does not answer at all (no
    // handler) fails the task and leaves the buttons disabled.
    QCoro::Task<> resolve(DesktopBreakAction action);
    Q_INVOKABLE void postpone();
    Q_INVOKABLE void skip();

    // The theme object of the views this app fills: it takes the presentation's colours (or,
    // without them, the fallback seed at the system's brightness) from now on.
    Q_INVOKABLE void attachTheme(lumivo::AppTheme* theme);

    const std::optional<DesktopBreakPresentation>& presentation() const { return _presentation; }
    bool hasPresentation() const { return _presentation.has_value(); }
    qint64 remainingSeconds() const { return _content.remainingSeconds; }
    bool isResolving() const { return _content.isResolving; }
    bool isShown() const { return _shown; }
    bool isTicking() const { return _tickTimer && _tickTimer->isActive(); }
    const DesktopBreakContent& content() const { return _content; }
    bool actionsVisible() const { return _content.actionsVisible(); }
    bool actionsEnabled() const { return _content.actionsEnabled(); }
    QString postponeLabel() const { return _content.postponeLabel(); }
    QString note() const { return _content.note(); }
    QString accessibilityLabel() const { return _content.accessibilityLabel(); }

    // The colour scheme of a theme: grown from its primary colour at its brightness, with the
    // seven colours it carries put in.
    static ColorScheme schemeOf(const DesktopBreakTheme& theme);

signals:
    void changed();

private:
    QCoro::Task<> _askReady();
    void _tick();
    void _redraw();
    void _applyTheme();

    std::unique_ptr<channels::MethodChannel> _channel;
    // The calls to the host under way; close() ends their waits, since the host may go with
    // this app's engine and their answers with it.
    PendingCall _readyCall;
    PendingCall _resolveCall;
    Clock& _clock;
    Scheduler& _scheduler;
    std::optional<DesktopBreakPresentation> _presentation;
    DesktopBreakContent _content;
    bool _started = false;
    bool _shown = true;
    Timer _tickTimer;
    QPointer<AppTheme> _theme;
};

} // namespace lumivo
