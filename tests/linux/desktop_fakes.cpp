/*
 * Starts, stops and talks to fake desktop services over D-Bus, and gives tests bounded waits on
 * the Qt event loop. A FakeService factory picks the bus, the well-known name and the command-line
 * arguments. answeringLate() may add options before start(). start() runs the interpreter and
 * waits until the name is owned. stop(), also run by the destructor, ends the process and waits
 * until the name is released. control() and pendingAnswers() make blocking calls to
 * org.lumivo.test.Control with a 5 s timeout.
 */
#include "desktop_fakes.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

namespace lumivo::testing {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even with a zero timeout. Each pass dispatches events for up to 20 ms and then sleeps 5 ms.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

namespace {

void drainPeer(QDBusConnection bus, const QString& peer) {
    // Each Ping blocks until the peer answers. Because the peer replies in order, whatever it sent
    // earlier is queued by then and gets dispatched by processEvents. When the bus is
    // disconnected, the Ping is skipped but events are still processed.
    for (int round = 0; round < 5; ++round) {
        if (bus.isConnected())
            bus.call(QDBusMessage::createMethodCall(peer, "/", "org.freedesktop.DBus.Peer", "Ping"),
                     QDBus::Block, 5000);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace

void drain(QDBusConnection bus) {
    drainPeer(bus, "org.freedesktop.DBus");
}

void drain(const FakeService& fake) {
    drainPeer(fake.bus(), fake.name());
}

QString logindSessionPath(const QString& id) {
    QString escaped;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        // ASCII letters and digits are kept, except a digit in the first position. Any other
        // UTF-16 unit becomes '_' plus at least two hex digits. For example, id "1-a" gives
        // "_31_2da".
        const bool plain = c.unicode() < 128 && c.isLetterOrNumber() && !(i == 0 && c.isDigit());
        escaped += plain ? QString(c) : QStringLiteral("_%1").arg(c.unicode(), 2, 16, QChar('0'));
    }
    return QStringLiteral("/org/freedesktop/login1/session/") + escaped;
}

FakeService::FakeService(bool systemBus, QString name, QStringList arguments)
    : _systemBus(systemBus), _name(std::move(name)), _arguments(std::move(arguments)) {}

FakeService::FakeService(FakeService&&) noexcept = default;

// A moved-from object has a null _process, so stop() succeeds at once and never touches the bus.
FakeService::~FakeService() {
    if (const ::testing::AssertionResult stopped = stop(); !stopped)
        ADD_FAILURE() << stopped.message();
}

FakeService FakeService::logind(QStringList arguments) {
    arguments.prepend("logind");
    return FakeService(true, "org.freedesktop.login1", std::move(arguments));
}

FakeService FakeService::portal() {
    return FakeService(false, "org.freedesktop.portal.Desktop", {"portal"});
}

FakeService FakeService::portal(QStringList arguments) {
    arguments.prepend("portal");
    return FakeService(false, "org.freedesktop.portal.Desktop", std::move(arguments));
}

// The resulting command line is "screensaver --flavor <flavor> <arguments...>". Any flavor other
// than "gnome" takes the freedesktop name.
FakeService FakeService::screenSaver(const QString& flavor, QStringList arguments) {
    arguments.prepend(flavor);
    arguments.prepend("--flavor");
    arguments.prepend("screensaver");
    return FakeService(false,
                       flavor == "gnome" ? "org.gnome.ScreenSaver" : "org.freedesktop.ScreenSaver",
                       std::move(arguments));
}

FakeService FakeService::mutterIdle(qulonglong milliseconds) {
    return FakeService(false, "org.gnome.Mutter.IdleMonitor",
                       {"mutter-idle", "--idle-ms", QString::number(milliseconds)});
}

FakeService& FakeService::answeringLate(std::chrono::milliseconds delay) {
    // The options go before the subcommand. They only take effect if this is called before
    // start(), which is where _arguments is read.
    _arguments = QStringList{"--late-answers", QString::number(delay.count())} + _arguments;
    return *this;
}

std::optional<uint> FakeService::pendingAnswers() {
    // Every object of a fake has the control interface; "/" is not one of them, so ask the
    // object whose path the bus name suggests.
    const QString path = "/" + QString(_name).replace('.', '/');
    const QDBusMessage reply = bus().call(
        QDBusMessage::createMethodCall(_name, path, "org.lumivo.test.Control", "PendingAnswers"),
        QDBus::Block, 5000);
    // An error reply, a timeout or a reply with no arguments all give nullopt.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().toUInt();
}

QDBusConnection FakeService::bus() const {
    return _systemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

::testing::AssertionResult FakeService::start() {
    if (!bus().isConnected())
        return ::testing::AssertionFailure()
               << "no " << (_systemBus ? "system" : "session") << " bus: run under tests/support/desktop_session.sh --system-bus";
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->setStandardOutputFile(QProcess::nullDevice());
    // The interpreter gets LUMIVO_FAKE_DESKTOP as its first argument, followed by the fake's
    // arguments.
    _process->start(LUMIVO_TEST_PYTHON, QStringList{LUMIVO_FAKE_DESKTOP} + _arguments);
    // isServiceRegistered(...).value() is false when the query fails, so the wait keeps polling.
    const bool owned = waitUntil([this] {
        return _process->state() == QProcess::NotRunning ||
               bus().interface()->isServiceRegistered(_name).value();
    });
    // An exit also ends the wait. Checking the state here tells an early exit apart from
    // ownership, so the start fails if the process exited even when the name is registered.
    if (!owned || _process->state() == QProcess::NotRunning) {
        _process.reset();
        return ::testing::AssertionFailure() << "fake " << _arguments.join(' ').toStdString()
                                             << " did not take " << _name.toStdString();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FakeService::stop() {
    if (!_process)
        return ::testing::AssertionSuccess();
    _process->terminate();
    // The process gets up to 5 s to exit after terminate(). If it does not, it is killed and given
    // another 5 s.
    if (!_process->waitForFinished(5000)) {
        _process->kill();
        _process->waitForFinished(5000);
    }
    _process.reset();
    // The name can stay registered briefly after the process exits, so the check waits for it to
    // go.
    if (!waitUntil([this] { return !bus().interface()->isServiceRegistered(_name).value(); }))
        return ::testing::AssertionFailure() << _name.toStdString() << " stayed on the bus";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FakeService::control(const QString& path, const QString& method,
                                                const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(_name, path, "org.lumivo.test.Control", method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
    // Error replies and timeouts both become a failure that carries the bus error message.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return ::testing::AssertionFailure() << _name.toStdString() << " " << method.toStdString()
                                             << ": " << reply.errorMessage().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace lumivo::testing
