#pragma once

#include "application/desktop_app_coordinator.h"
#include "core/async/broadcast.h"
#include "core/time/clock.h"
#include "domain/models/break_refusal.h"
#include "domain/services/break_runtime.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

namespace lumivo {

class PreferenceStore;

// The running program's control interface on the session bus
// (control/org.quorvane.LumivoDesktop.Control.xml): pause, resume, a break now, postpone,
// skip, the settings window and quitting, each through the coordinator, which applies the
// same rules as the tray menu and the break screen. A refusal is a D-Bus error named after
// its reason and changes nothing. The state is published as properties whose changes are
// announced with PropertiesChanged, read again at each change the runtime or the
// coordinator reports (never on a timer).
class ControlService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvane.LumivoDesktop.Control")
    Q_PROPERTY(QString State READ state)
    Q_PROPERTY(QString HoldReason READ holdReason)
    Q_PROPERTY(qlonglong NextBreak READ nextBreak)
    Q_PROPERTY(qlonglong PauseEnd READ pauseEnd)
    Q_PROPERTY(qlonglong BreaksTaken READ breaksTaken)
    Q_PROPERTY(qlonglong BreaksSkipped READ breaksSkipped)
    Q_PROPERTY(qlonglong BreaksPostponed READ breaksPostponed)
    Q_PROPERTY(qlonglong ConsecutiveSkipsOrPostpones READ consecutiveSkipsOrPostpones)
    Q_PROPERTY(qlonglong MaxConsecutiveSkips READ maxConsecutiveSkips)
    Q_PROPERTY(bool StrictMode READ strictMode)

public:
    ControlService(DesktopAppCoordinator& coordinator, BreakRuntime& runtime,
                   PreferenceStore& preferences);
    ~ControlService() override;
    ControlService(const ControlService&) = delete;
    ControlService& operator=(const ControlService&) = delete;

    // Puts the object on `bus` and takes the service name. False, with the reason in
    // error(), when either fails; the object is then on no bus.
    bool publish(QDBusConnection bus);
    const QString& error() const { return _error; }

    QString state() const;
    QString holdReason() const;
    qlonglong nextBreak() const;
    qlonglong pauseEnd() const;
    qlonglong breaksTaken() const;
    qlonglong breaksSkipped() const;
    qlonglong breaksPostponed() const;
    qlonglong consecutiveSkipsOrPostpones() const;
    qlonglong maxConsecutiveSkips() const;
    bool strictMode() const;

    // Every property by its bus name, as published now.
    QVariantMap properties() const;

    // The bus name of a refusal's error.
    static const char* errorName(BreakRefusal refusal);

    // The slots and signals are the interface's members, named as the bus names them.
    // NOLINTBEGIN(readability-identifier-naming)
public slots:
    void Pause(uint seconds);
    void Resume();
    void BreakNow();
    void Postpone();
    void Skip();
    void ShowSettings();
    void Quit();

signals:
    void BreakStarted();
    void BreakEnded(const QString& how);
    // NOLINTEND(readability-identifier-naming)

private:
    // Answers the call under way later, with the outcome of `task`.
    void _answerLater(QCoro::Task<std::optional<BreakRefusal>> task);
    void _refuse(BreakRefusal refusal);
    // Reads the properties again and announces those that changed.
    void _announceChanges();

    DesktopAppCoordinator& _coordinator;
    BreakRuntime& _runtime;
    PreferenceStore& _preferences;
    std::optional<QDBusConnection> _bus;
    QString _error;
    QVariantMap _announced;
    Subscription _runtimeChanges;
    Subscription _surfaceChanges;
    Subscription _breakEvents;
};

} // namespace lumivo
