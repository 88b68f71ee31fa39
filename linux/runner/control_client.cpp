/*
 * Talks to the running instance over the session bus. A verb becomes one blocking method call on
 * the control interface. Status reads every property through the standard Properties interface and
 * renders it with statusLine, as a sentence or a compact JSON object. runControlCommand first
 * checks that the bus is connected and that the service name has an owner, then maps bus errors to
 * ControlExit codes, with an unknown service or unowned name counting as notRunning. For status
 * --follow, StatusFollower merges each announced change into a cached map, and the event loop runs
 * until the service name is unregistered.
 */
#include "linux/runner/control_client.h"

#include "control/control_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <cstdio>

namespace lumivo::host {

namespace {

// A running instance that does not answer within 25 s gives an error reply, which a single status
// or verb reports as refused.
constexpr int callTimeoutMs = 25000;
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

QString service() {
    return QString::fromLatin1(control::serviceName);
}

QString path() {
    return QString::fromLatin1(control::objectPath);
}

QString interface() {
    return QString::fromLatin1(control::interfaceName);
}

void printErr(const QString& text) {
    std::fprintf(stderr, "lumivo-desktop: %s\n", qPrintable(text));
}

// Sends one call to the control object and waits for its answer without running other events;
// callers tell a reply from an error by the message type.
QDBusMessage call(QDBusConnection& bus, const QString& iface, const QString& method,
                  const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service(), path(), iface, method);
    // A verb never starts the program, not even through bus activation.
    message.setAutoStartService(false);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, callTimeoutMs);
}

// The bus answers with either name when nobody owns the service, for example when the instance
// quit between the isServiceRegistered check and the call; both count as notRunning, other errors
// as refused.
bool isNotRunning(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// Local time of day, e.g. epoch 3600 in a UTC zone gives "01:00".
QString clockTime(std::int64_t epochSeconds) {
    return QDateTime::fromSecsSinceEpoch(epochSeconds).toString(QStringLiteral("HH:mm"));
}

// Rounds up to whole minutes so a wait is never shown shorter than it is: 61 s gives 2m, 3600 s
// gives 1h00m, 3661 s gives 62 minutes and so 1h02m, and a toNext of -1 gives 0m.
QString duration(std::int64_t seconds) {
    const std::int64_t minutes = (seconds + 59) / 60;
    if (minutes >= 60)
        return QStringLiteral("%1h%2m").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar('0'));
    return QStringLiteral("%1m").arg(minutes);
}

} // namespace

// ---- StatusFollower ----

StatusFollower::StatusFollower(QDBusConnection bus, bool json) : _bus(std::move(bus)), _json(json) {}

// Listens first, then reads the state, so that no change falls between the two.
bool StatusFollower::start() {
    // The match takes the object's PropertiesChanged for any interface; propertiesChanged keeps
    // only the control interface's. If it cannot be set up, nothing else is.
    if (!_bus.connect(service(), path(), QString::fromLatin1(propertiesInterface),
                      QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QString, QVariantMap, QStringList))))
        return false;
    // Owned by this follower through the parent; when the instance's name leaves the bus, the
    // app.exec() started in runControlCommand ends with notRunning.
    auto* watcher =
        new QDBusServiceWatcher(service(), _bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [] { QCoreApplication::exit(ControlExit::notRunning); });
    const QDBusMessage reply = call(_bus, QString::fromLatin1(propertiesInterface),
                                    QStringLiteral("GetAll"), {interface()});
    // An error here, including the instance having gone, makes runControlCommand report notRunning
    // rather than refused.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    // GetAll's first argument is an a{sv} dictionary; qdbus_cast turns it into the map that later
    // changes are merged into.
    _properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    // Prints at once, because the key always holds three '|' characters and so never equals the
    // initially empty _lastKey.
    _print();
    return true;
}

void StatusFollower::propertiesChanged(const QString& iface, const QVariantMap& changed,
                                       const QStringList&) {
    // The signal arrives for every interface on the object path, so other interfaces' properties
    // must not enter the map.
    if (iface != interface())
        return;
    // Changed values overwrite cached ones; invalidated names are ignored, so such a property
    // keeps its last value.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        _properties.insert(it.key(), it.value());
    _print();
}

// A line when what it shows changed: the counters alone change no line.
void StatusFollower::_print() {
    // The key holds no clock reading, so the remaining time in a printed line is worked out once,
    // at print time, and is not refreshed as minutes pass.
    const QString key = _properties.value(QStringLiteral("State")).toString() + '|' +
                        _properties.value(QStringLiteral("HoldReason")).toString() + '|' +
                        _properties.value(QStringLiteral("NextBreak")).toString() + '|' +
                        _properties.value(QStringLiteral("PauseEnd")).toString();
    if (key == _lastKey)
        return;
    _lastKey = key;
    const QString line = statusLine(_properties, QDateTime::currentSecsSinceEpoch(), _json);
    std::printf("%s\n", qPrintable(line));
    // Flushed at once because stdout to a pipe is block buffered, and a reader of --follow would
    // otherwise get lines late.
    std::fflush(stdout);
}

namespace {

// Maps each verb that is a plain call to its bus method; status and help have none and give an
// empty string, status being handled before any such call.
QString methodOf(Verb verb) {
    switch (verb) {
    case Verb::pause:
        return QStringLiteral("Pause");
    case Verb::resume:
        return QStringLiteral("Resume");
    case Verb::breakNow:
        return QStringLiteral("BreakNow");
    case Verb::postpone:
        return QStringLiteral("Postpone");
    case Verb::skip:
        return QStringLiteral("Skip");
    case Verb::settings:
        return QStringLiteral("ShowSettings");
    case Verb::quit:
        return QStringLiteral("Quit");
    case Verb::status:
    case Verb::help:
        break;
    }
    return {};
}

} // namespace

// Any state other than running, paused or held, including a missing one, counts as a break.
// Missing properties read as zero or empty through QVariant's defaults, and a timestamp of zero or
// less means unset.
QString statusLine(const QVariantMap& properties, std::int64_t now, bool json) {
    const QString state = properties.value(QStringLiteral("State")).toString();
    const QString hold = properties.value(QStringLiteral("HoldReason")).toString();
    const std::int64_t nextBreak = properties.value(QStringLiteral("NextBreak")).toLongLong();
    const std::int64_t pauseEnd = properties.value(QStringLiteral("PauseEnd")).toLongLong();
    // E.g. now 1000: NextBreak 1300 gives toNext 300 and "in 5m", NextBreak 900 clamps it to 0,
    // and NextBreak 0 gives -1.
    const std::int64_t toNext = nextBreak > 0 ? std::max<std::int64_t>(0, nextBreak - now) : -1;

    QString text;
    QString sentence;
    if (state == QLatin1String(control::states::running)) {
        text = clockTime(nextBreak);
        sentence = QStringLiteral("Running: next break at %1 (in %2)")
                       .arg(clockTime(nextBreak), duration(toNext));
    } else if (state == QLatin1String(control::states::paused)) {
        text = pauseEnd > 0 ? QStringLiteral("paused until %1").arg(clockTime(pauseEnd))
                            : QStringLiteral("paused");
        sentence = pauseEnd > 0 ? QStringLiteral("Paused until %1").arg(clockTime(pauseEnd))
                                : QStringLiteral("Paused until resumed");
    } else if (state == QLatin1String(control::states::held)) {
        text = QStringLiteral("held");
        sentence = QStringLiteral("Held: %1").arg(hold);
    } else {
        text = QStringLiteral("break");
        sentence = QStringLiteral("In a break");
    }
    if (!json)
        return sentence;

    // Unset timestamps, a negative toNext and an empty hold reason become JSON null rather than 0
    // or an empty string.
    QJsonObject object{
        {QStringLiteral("state"), state},
        {QStringLiteral("secondsToNextBreak"),
         toNext >= 0 ? QJsonValue(static_cast<qint64>(toNext)) : QJsonValue()},
        {QStringLiteral("nextBreak"),
         nextBreak > 0 ? QJsonValue(static_cast<qint64>(nextBreak)) : QJsonValue()},
        {QStringLiteral("pauseEnd"),
         pauseEnd > 0 ? QJsonValue(static_cast<qint64>(pauseEnd)) : QJsonValue()},
        {QStringLiteral("holdReason"), hold.isEmpty() ? QJsonValue() : QJsonValue(hold)},
        {QStringLiteral("breaks"),
         properties.value(QStringLiteral("BreaksTaken")).toLongLong()},
        {QStringLiteral("skipped"),
         properties.value(QStringLiteral("BreaksSkipped")).toLongLong()},
        {QStringLiteral("postponed"),
         properties.value(QStringLiteral("BreaksPostponed")).toLongLong()},
        // What waybar's custom module reads.
        {QStringLiteral("text"), text},
        {QStringLiteral("tooltip"), sentence},
        {QStringLiteral("class"), state},
    };
    // Compact output keeps the object on one line, which a follower reading line by line needs.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The application object must exist for the event loop that status --follow runs with app.exec().
int runControlCommand(const ControlCommand& command, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // For status, absence is an answer printed to stdout in the chosen format; for other verbs it
    // is an error on stderr. Either way the exit code is notRunning.
    const auto notRunning = [&command] {
        if (command.verb == Verb::status)
            std::printf(command.json ? "{\"state\":\"not running\"}\n"
                                     : "Lumivo Desktop is not running\n");
        else
            printErr(QStringLiteral("Lumivo Desktop is not running"));
        return ControlExit::notRunning;
    };
    if (!bus.isConnected())
        return notRunning();
    // Checked up front so that no call goes to an absent name; call() also turns off auto-start.
    if (!bus.interface()->isServiceRegistered(service()).value())
        return notRunning();

    if (command.verb == Verb::status) {
        if (command.follow) {
            // The follower lives on this stack frame for the whole of app.exec(), which returns
            // the code passed to QCoreApplication::exit.
            StatusFollower follower(bus, command.json);
            if (!follower.start())
                return notRunning();
            return app.exec();
        }
        const QDBusMessage reply = call(bus, QString::fromLatin1(propertiesInterface),
                                        QStringLiteral("GetAll"), {interface()});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            if (isNotRunning(reply))
                return notRunning();
            printErr(reply.errorMessage());
            return ControlExit::refused;
        }
        const auto properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        std::printf("%s\n",
                    qPrintable(statusLine(properties, QDateTime::currentSecsSinceEpoch(),
                                          command.json)));
        return ControlExit::done;
    }

    QVariantList arguments;
    // Only pause takes an argument: its seconds as a D-Bus uint32, e.g. 600 goes out as uint 600.
    if (command.verb == Verb::pause)
        arguments << QVariant::fromValue(static_cast<uint>(command.seconds));
    const QDBusMessage reply = call(bus, interface(), methodOf(command.verb), arguments);
    // Any reply counts as success; nothing in a verb's reply is read.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return ControlExit::done;
    if (isNotRunning(reply))
        return notRunning();
    printErr(reply.errorMessage());
    return ControlExit::refused;
}

} // namespace lumivo::host
