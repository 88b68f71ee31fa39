#pragma once

#include "linux/runner/command_line.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>

namespace lumivo::host {

// The exit codes of the verbs.
enum ControlExit : int { done = 0, refused = 1, usage = 2, notRunning = 3 };

// Carries out `command` against the running instance over the session bus and returns the
// exit code. Never starts the program: without a running instance it says so and returns
// notRunning. argc/argv are the process's, for QCoreApplication.
int runControlCommand(const ControlCommand& command, int argc, char** argv);

// `status --follow`: prints the status at once and a line at each change the running
// instance announces, and ends the event loop with notRunning when the instance goes.
class StatusFollower final : public QObject {
    Q_OBJECT
public:
    StatusFollower(QDBusConnection bus, bool json);
    // False when the instance cannot be listened to or read.
    bool start();

public slots:
    void propertiesChanged(const QString& iface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    void _print();

    QDBusConnection _bus;
    bool _json;
    QVariantMap _properties;
    QString _lastKey;
};

// The status as one line: JSON (for panels) or a sentence. `properties` are the control
// interface's, `now` seconds since the epoch.
QString statusLine(const QVariantMap& properties, std::int64_t now, bool json);

} // namespace lumivo::host
