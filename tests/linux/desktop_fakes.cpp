#include "desktop_fakes.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

namespace lumivo::testing {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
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
        const bool plain = c.unicode() < 128 && c.isLetterOrNumber() && !(i == 0 && c.isDigit());
        escaped += plain ? QString(c) : QStringLiteral("_%1").arg(c.unicode(), 2, 16, QChar('0'));
    }
    return QStringLiteral("/org/freedesktop/login1/session/") + escaped;
}

FakeService::FakeService(bool systemBus, QString name, QStringList arguments)
    : systemBus_(systemBus), name_(std::move(name)), arguments_(std::move(arguments)) {}

FakeService::FakeService(FakeService&&) noexcept = default;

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
    arguments_ = QStringList{"--late-answers", QString::number(delay.count())} + arguments_;
    return *this;
}

std::optional<uint> FakeService::pendingAnswers() {
    // Every object of a fake has the control interface; "/" is not one of them, so ask the
    // object whose path the bus name suggests.
    const QString path = "/" + QString(name_).replace('.', '/');
    const QDBusMessage reply = bus().call(
        QDBusMessage::createMethodCall(name_, path, "org.lumivo.test.Control", "PendingAnswers"),
        QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().toUInt();
}

QDBusConnection FakeService::bus() const {
    return systemBus_ ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

::testing::AssertionResult FakeService::start() {
    if (!bus().isConnected())
        return ::testing::AssertionFailure()
               << "no " << (systemBus_ ? "system" : "session") << " bus: run under run_isolated.sh";
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start(LUMIVO_TEST_PYTHON, QStringList{LUMIVO_FAKE_DESKTOP} + arguments_);
    const bool owned = waitUntil([this] {
        return process_->state() == QProcess::NotRunning ||
               bus().interface()->isServiceRegistered(name_).value();
    });
    if (!owned || process_->state() == QProcess::NotRunning) {
        process_.reset();
        return ::testing::AssertionFailure() << "fake " << arguments_.join(' ').toStdString()
                                             << " did not take " << name_.toStdString();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FakeService::stop() {
    if (!process_)
        return ::testing::AssertionSuccess();
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
    if (!waitUntil([this] { return !bus().interface()->isServiceRegistered(name_).value(); }))
        return ::testing::AssertionFailure() << name_.toStdString() << " stayed on the bus";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FakeService::control(const QString& path, const QString& method,
                                                const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(name_, path, "org.lumivo.test.Control", method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return ::testing::AssertionFailure() << name_.toStdString() << " " << method.toStdString()
                                             << ": " << reply.errorMessage().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace lumivo::testing
