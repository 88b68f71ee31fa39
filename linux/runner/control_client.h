#pragma once

#include "linux/runner/command_line.h"

#include <QVariantMap>
#include <QString>
#include <cstdint>

namespace lumivo::host {

// The exit codes of the verbs.
enum ControlExit : int { done = 0, refused = 1, usage = 2, notRunning = 3 };

// Carries out `command` against the running instance over the session bus and returns the
// exit code. Never starts the program: without a running instance it says so and returns
// notRunning. argc/argv are the process's, for QCoreApplication.
int runControlCommand(const ControlCommand& command, int argc, char** argv);

// The status as one line: JSON (for panels) or a sentence. `properties` are the control
// interface's, `now` seconds since the epoch.
QString statusLine(const QVariantMap& properties, std::int64_t now, bool json);

} // namespace lumivo::host
