#pragma once

// The program's command-line verbs: `lumivo-desktop pause 30m`, `status --json`, ... Each
// talks to the running instance over its control interface (control_client.h); a start
// with no verb is the program itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumivo::host {

enum class Verb { pause, resume, breakNow, postpone, skip, status, settings, quit, help };

struct ControlCommand {
    Verb verb = Verb::help;
    // pause: how long, in seconds; 0 until resumed.
    std::uint32_t seconds = 0;
    // status: one JSON object per line; and a line at each change until the program ends.
    bool json = false;
    bool follow = false;
    bool operator==(const ControlCommand&) const = default;
};

// A command line the verbs cannot take: what is wrong with it, for the user.
struct UsageError {
    std::string message;
    bool operator==(const UsageError&) const = default;
};

// No verb: the program starts as it always does.
struct StartProgram {
    bool operator==(const StartProgram&) const = default;
};

using CommandLine = std::variant<StartProgram, ControlCommand, UsageError>;

// The arguments after the program's name. A first argument that starts with "-" (the
// program's own flags and Qt's) is no verb, "--help" anywhere asks for the usage, and any
// other first argument must be a verb.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// "90s", "30m", "1h30m", "2h", "1h5m30s" or plain minutes ("45"), more than nothing and at
// most a week. ASCII digits only; nothing else is read as a number.
struct DurationResult {
    std::optional<std::uint32_t> seconds;
    std::string error;
};
DurationResult parseDuration(std::string_view text);

// The longest duration taken: a week.
inline constexpr std::uint32_t maxDurationSeconds = 7U * 24U * 60U * 60U;

// The verbs' usage, for --help and after a usage error.
std::string usageText(std::string_view program);

} // namespace lumivo::host
