/*
 * Exposes the running program on the session bus: publish() registers this object and takes the
 * service name, the slots pass requests to the coordinator, and the property getters read the
 * runtime, the coordinator's surface and the preference store. A request whose refusal can be read
 * up front is answered at once with that refusal's error; the others are answered later by a
 * coroutine that awaits the coordinator's task and turns its outcome into a reply. The
 * constructor's subscriptions re-read every property on each runtime, surface or break event,
 * announce those that differ from the last snapshot, and emit BreakStarted or BreakEnded.
 */
#include "control/control_service.h"

#include "control/control_names.h"
#include "core/async/task.h"
#include "core/diagnostics/diagnostics.h"
#include "domain/models/preference_keys.h"
#include "services/preference_store.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <chrono>
#include <string>
#include <utility>

namespace lumivo {

namespace {

using control::interfaceName;
using control::objectPath;

// Zero is the bus value for no instant, so an empty optional and the epoch itself both publish 0;
// duration_cast truncates, so 90.9 seconds after the epoch gives 90.
qlonglong epochSeconds(const std::optional<DateTime>& at) {
    if (!at)
        return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(at->time_since_epoch()).count();
}

// Built from the view's pointer and length, since a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Sends the answer to `call` once `task` is done: nothing, a refusal's error, or "Failed"
// with the failure's text.
QCoro::Task<> answer(QDBusConnection bus, QDBusMessage call,
                     QCoro::Task<std::optional<BreakRefusal>> task) {
    // At most one of these ends up set: failure when the task threw, refusal when it returned one,
    // neither on success.
    std::optional<BreakRefusal> refusal;
    std::optional<std::string> failure;
    try {
        refusal = co_await std::move(task);
    } catch (...) {
        // Every exception is caught so the call always gets some reply; its text is used both for
        // the log line and as the error message.
        failure = describeException(std::current_exception());
    }
    if (failure) {
        logDiagnostic("Control: " + call.member().toStdString() + " failed: " + *failure);
        bus.send(call.createErrorReply(control::errors::failed, QString::fromStdString(*failure)));
    } else if (refusal) {
        bus.send(call.createErrorReply(ControlService::errorName(*refusal),
                                       text(refusalMessage(*refusal))));
    } else {
        bus.send(call.createReply());
    }
}

// Each step is started as a local task and awaited from there: GCC 12 destroys the
// temporaries of a co_await expression twice.
QCoro::Task<std::optional<BreakRefusal>> resolve(DesktopAppCoordinator& coordinator,
                                                 DesktopBreakAction action) {
    // A false result says only that nothing happened; the reason is read from the coordinator
    // after the await, and busy is reported when it gives none.
    QCoro::Task<bool> resolving = coordinator.resolveBreak(action);
    const bool resolved = co_await std::move(resolving);
    if (resolved)
        co_return std::nullopt;
    co_return coordinator.resolutionRefusal().value_or(BreakRefusal::busy);
}

QCoro::Task<std::optional<BreakRefusal>> postponeComing(DesktopAppCoordinator& coordinator) {
    QCoro::Task<bool> postponing = coordinator.postponeNextBreak();
    const bool postponed = co_await std::move(postponing);
    if (postponed)
        co_return std::nullopt;
    co_return coordinator.postponeRefusal().value_or(BreakRefusal::busy);
}

QCoro::Task<std::optional<BreakRefusal>> showSettings(DesktopAppCoordinator& coordinator) {
    QCoro::Task<> showing = coordinator.showSettings();
    co_await std::move(showing);
    co_return std::nullopt;
}

// Reads `key` and falls back to `alias` only when the key is absent; a null alias or both absent
// gives 0, so with only the alias stored as 12 the count is 12.
std::int64_t counter(const PreferenceStore& store, const char* key, const char* alias) {
    if (const auto value = store.getInt(key))
        return *value;
    return alias ? store.getInt(alias).value_or(0) : 0;
}

} // namespace

ControlService::ControlService(DesktopAppCoordinator& coordinator, BreakRuntime& runtime,
                               PreferenceStore& preferences)
    : _coordinator(coordinator), _runtime(runtime), _preferences(preferences) {
    // The snapshot is taken before subscribing, so the first announcement reports only what
    // differs from the state at construction.
    _announced = properties();
    // The Subscription members own these listeners, which capture this; destroying the service
    // cancels them with it.
    _runtimeChanges = _runtime.changes().listen([this](const BreakStateChanged&) {
        _announceChanges();
    });
    _surfaceChanges =
        _coordinator.surface.listen([this](const DesktopSurface&) { _announceChanges(); });
    // PropertiesChanged is sent before the break signal, so clients reacting to the signal can
    // already have the new state.
    _breakEvents = _coordinator.breakEvents().listen([this](const DesktopBreakEvent& event) {
        _announceChanges();
        // An event without endedBy marks a break starting; otherwise the action that ended it
        // picks BreakEnded's argument.
        if (!event.endedBy) {
            emit BreakStarted();
            return;
        }
        switch (*event.endedBy) {
        case DesktopBreakAction::complete:
            emit BreakEnded(QString::fromLatin1(control::endings::completed));
            break;
        case DesktopBreakAction::skip:
            emit BreakEnded(QString::fromLatin1(control::endings::skipped));
            break;
        case DesktopBreakAction::postpone:
            emit BreakEnded(QString::fromLatin1(control::endings::postponed));
            break;
        }
    });
}

ControlService::~ControlService() {
    // Only a fully successful publish() sets _bus, so a service never published touches no bus
    // here.
    if (_bus) {
        _bus->unregisterService(QString::fromLatin1(control::serviceName));
        _bus->unregisterObject(QString::fromLatin1(objectPath));
    }
}

bool ControlService::publish(QDBusConnection bus) {
    if (!bus.isConnected()) {
        _error = QStringLiteral("no session bus: ") + bus.lastError().message();
        return false;
    }
    // The object is registered before the name is requested; if the name cannot be taken the
    // object is unregistered again, so a failed publish leaves nothing on the bus.
    if (!bus.registerObject(QString::fromLatin1(objectPath), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties)) {
        _error = QStringLiteral("cannot register the control object: ") +
                 bus.lastError().message();
        return false;
    }
    // Never queued behind, nor replacing, another owner: one program per session owns it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(QString::fromLatin1(control::serviceName),
                                         QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // A valid reply other than ServiceRegistered means the name is held elsewhere; an invalid
    // reply carries the bus's own error text.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        _error = QStringLiteral("cannot own the name ") +
                 QString::fromLatin1(control::serviceName) +
                 (reply.isValid() ? QStringLiteral(": it has another owner")
                                  : QStringLiteral(": ") + reply.error().message());
        bus.unregisterObject(QString::fromLatin1(objectPath));
        return false;
    }
    // Set only after both steps succeeded; _announceChanges and the destructor test it.
    _bus = bus;
    return true;
}

const char* ControlService::errorName(BreakRefusal refusal) {
    switch (refusal) {
    case BreakRefusal::strictMode:
        return control::errors::strictMode;
    case BreakRefusal::consecutiveLimit:
        return control::errors::skipLimit;
    case BreakRefusal::timerOff:
        return control::errors::timerOff;
    case BreakRefusal::held:
        return control::errors::held;
    case BreakRefusal::noBreak:
        return control::errors::noBreak;
    case BreakRefusal::breakInProgress:
        return control::errors::breakInProgress;
    case BreakRefusal::busy:
        return control::errors::busy;
    }
    // Reached only for a value outside the enumerators handled above.
    return control::errors::failed;
}

// ---- properties ----

QString ControlService::state() const {
    // The checks run in priority order: a break on screen or due wins over paused, and paused over
    // held, so a paused runtime that also has an activity pause reason reads paused.
    if (_coordinator.surface.value() == DesktopSurface::breakReminder || _runtime.isBreakDue())
        return QString::fromLatin1(control::states::inBreak);
    if (!_runtime.isActive())
        return QString::fromLatin1(control::states::paused);
    if (_runtime.activityPauseReason())
        return QString::fromLatin1(control::states::held);
    return QString::fromLatin1(control::states::running);
}

QString ControlService::holdReason() const {
    // Empty unless the state is held, so a reason lingering while paused or during a break is
    // never published.
    if (state() != QLatin1String(control::states::held))
        return {};
    return QString::fromStdString(_runtime.activityPauseReason().value_or(std::string()));
}

qlonglong ControlService::nextBreak() const {
    // None during a break: the next one is scheduled as it ends, which the state announces.
    if (!_runtime.isActive() || state() == QLatin1String(control::states::inBreak))
        return 0;
    // Also 0 when the runtime has no next-break instant.
    return epochSeconds(_runtime.nextBreakAt());
}

qlonglong ControlService::pauseEnd() const {
    // While the timer is active this is 0; a pause with no end time also gives 0.
    return _runtime.isActive() ? 0 : epochSeconds(_runtime.pausedUntil());
}

qlonglong ControlService::breaksTaken() const {
    return counter(_preferences, keys::breaks, keys::breaksAlias);
}

qlonglong ControlService::breaksSkipped() const {
    return counter(_preferences, keys::skipped, keys::skippedAlias);
}

qlonglong ControlService::breaksPostponed() const {
    return counter(_preferences, keys::postponed, keys::postponedAlias);
}

qlonglong ControlService::consecutiveSkipsOrPostpones() const {
    return _runtime.consecutiveSkipsOrPostpones();
}

qlonglong ControlService::maxConsecutiveSkips() const {
    return _runtime.settings().maxConsecutiveSkips;
}

bool ControlService::strictMode() const {
    return _runtime.settings().strictMode;
}

// The keys match the Q_PROPERTY names, so a property read and a PropertiesChanged announcement
// carry the same names and values.
QVariantMap ControlService::properties() const {
    return {
        {QStringLiteral("State"), state()},
        {QStringLiteral("HoldReason"), holdReason()},
        {QStringLiteral("NextBreak"), nextBreak()},
        {QStringLiteral("PauseEnd"), pauseEnd()},
        {QStringLiteral("BreaksTaken"), breaksTaken()},
        {QStringLiteral("BreaksSkipped"), breaksSkipped()},
        {QStringLiteral("BreaksPostponed"), breaksPostponed()},
        {QStringLiteral("ConsecutiveSkipsOrPostpones"), consecutiveSkipsOrPostpones()},
        {QStringLiteral("MaxConsecutiveSkips"), maxConsecutiveSkips()},
        {QStringLiteral("StrictMode"), strictMode()},
    };
}

void ControlService::_announceChanges() {
    const QVariantMap now = properties();
    QVariantMap changed;
    // A key absent from the old snapshot reads as an invalid QVariant and therefore counts as
    // changed.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    // The snapshot advances even while unpublished, so changes made before publish() are never
    // announced later.
    _announced = now;
    if (changed.isEmpty() || !_bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The three arguments PropertiesChanged carries: the interface name, the changed values, and
    // an empty list of invalidated properties.
    signal << QString::fromLatin1(interfaceName) << changed << QStringList();
    _bus->send(signal);
}

// ---- methods ----

void ControlService::_refuse(BreakRefusal refusal) {
    // Replies to the call currently being handled through QDBusContext, so it is only meaningful
    // inside a slot invoked from the bus.
    sendErrorReply(QString::fromLatin1(errorName(refusal)), text(refusalMessage(refusal)));
}

void ControlService::_answerLater(QCoro::Task<std::optional<BreakRefusal>> task) {
    // With a delayed reply Qt sends nothing when the slot returns; the connection and message are
    // captured now because QDBusContext provides them only during the slot.
    setDelayedReply(true);
    QCoro::Task<> answering = answer(connection(), message(), std::move(task));
    // The answering coroutine goes on after this slot returns and sends the reply whenever the
    // coordinator's task ends.
    spawn(std::move(answering));
}

void ControlService::Pause(uint seconds) {
    // Checked before anything else so an oversized request changes nothing; the limit works out to
    // 604800 seconds.
    if (seconds > control::maxPauseSeconds) {
        sendErrorReply(QString::fromLatin1(control::errors::invalidArgs),
                       QStringLiteral("A pause lasts at most %1 seconds (7 days).")
                           .arg(control::maxPauseSeconds));
        return;
    }
    _answerLater(_coordinator.pauseTimer(secondsToDuration(seconds)));
}

void ControlService::Resume() {
    _answerLater(_coordinator.resumeTimer());
}

void ControlService::BreakNow() {
    _answerLater(_coordinator.takeBreakNow());
}

void ControlService::Postpone() {
    // The break on screen is postponed as its own Postpone button does; else the coming one
    // as the tray menu does.
    if (_coordinator.surface.value() == DesktopSurface::breakReminder) {
        // Refusals known now are answered at once; resolve still turns a later false result into a
        // refusal.
        if (const auto refusal = _coordinator.resolutionRefusal()) {
            _refuse(*refusal);
            return;
        }
        _answerLater(resolve(_coordinator, DesktopBreakAction::postpone));
        return;
    }
    if (const auto refusal = _coordinator.postponeRefusal()) {
        _refuse(*refusal);
        return;
    }
    _answerLater(postponeComing(_coordinator));
}

void ControlService::Skip() {
    // The same up-front check and resolution as Postpone's on-screen path, with skip as the
    // action.
    if (const auto refusal = _coordinator.resolutionRefusal()) {
        _refuse(*refusal);
        return;
    }
    _answerLater(resolve(_coordinator, DesktopBreakAction::skip));
}

void ControlService::ShowSettings() {
    // Refused here as breakInProgress without asking the coordinator: the settings window is not
    // opened over the break screen.
    if (_coordinator.surface.value() == DesktopSurface::breakReminder) {
        _refuse(BreakRefusal::breakInProgress);
        return;
    }
    _answerLater(showSettings(_coordinator));
}

void ControlService::Quit() {
    // The answer goes out first; the bus's answer to a ping sent after it shows that it has
    // left, and only then does the process end.
    setDelayedReply(true);
    QDBusConnection bus = connection();
    bus.send(message().createReply());
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Parented to this object so it is freed along with it; deleteLater frees it once its signal
    // has fired.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ping), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                // The ping's outcome is not inspected, so an error answer to it still ends the
                // program.
                spawn(_coordinator.quit());
            });
}

} // namespace lumivo
