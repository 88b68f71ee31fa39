#pragma once

// Helpers for tests that run in a desktop session with a system bus
// (tests/support/desktop_session.sh --system-bus): bounded waits on the event loop and the
// fake desktop services of fakes/fake_desktop.py.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace lumivo::testing {

using namespace std::chrono_literals;

// Runs the event loop until `condition` holds or `timeout` has passed; answers the condition.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s);

// Lets the conversation between this process and the bus daemon (drain(bus)) or a fake
// (drain(fake)) run out: a few rounds of a round trip to the peer followed by dispatching what
// arrived. The peer answers in order, so each round delivers every answer to what was asked
// before it, and a chain of questions that each wait for the previous answer moves one step
// per round.
void drain(QDBusConnection bus);
class FakeService;
void drain(const FakeService& fake);

// One fake service process. Stopped (and its name gone from the bus) when destroyed.
class FakeService {
public:
    // logind on the system bus; `arguments` as fake_desktop.py takes them after "logind".
    static FakeService logind(QStringList arguments);
    static FakeService portal();
    // The portal with `arguments` as fake_desktop.py takes them after "portal".
    static FakeService portal(QStringList arguments);
    // flavor: "freedesktop" or "gnome".
    static FakeService screenSaver(const QString& flavor, QStringList arguments = {});
    static FakeService mutterIdle(qulonglong milliseconds);

    FakeService(FakeService&&) noexcept;
    ~FakeService();

    // Before start(): Properties.Get and GetActive answer this late, with the value they
    // found when asked.
    FakeService& answeringLate(std::chrono::milliseconds delay);
    // How many late answers are still to be sent; nothing when the fake cannot be asked.
    std::optional<uint> pendingAnswers();

    // Starts the process and waits until it owns its name.
    ::testing::AssertionResult start();
    // Ends the process and waits until its name has left the bus.
    ::testing::AssertionResult stop();

    // Calls a method of the test-only interface org.lumivo.test.Control.
    ::testing::AssertionResult control(const QString& path, const QString& method,
                                       const QVariantList& arguments = {});

    const QString& name() const { return _name; }
    QDBusConnection bus() const;

private:
    FakeService(bool systemBus, QString name, QStringList arguments);

    bool _systemBus;
    QString _name;
    QStringList _arguments;
    std::unique_ptr<QProcess> _process;
};

// Session path of a logind session id, as logind and the fake spell it.
QString logindSessionPath(const QString& id);

} // namespace lumivo::testing
