/*
 * Turns the program's arguments into one of three outcomes: start the program, a control command
 * for the running instance, or a usage error with a message for the user. parseCommandLine looks
 * the first argument up in a fixed verb table and hands pause's single argument to parseDuration.
 * parseDuration returns either seconds or an error naming the text as quoted shows it. usageText
 * is the help that the outcomes lead to.
 */
#include "linux/runner/command_line.h"

#include <array>
#include <utility>

namespace lumivo::host {

namespace {

// Searched in order by parseCommandLine; help has no entry, so a first argument of "help" is an
// unknown command, and only --help or -h reach Verb::help.
constexpr std::array<std::pair<std::string_view, Verb>, 8> verbs{{
    {"pause", Verb::pause},
    {"resume", Verb::resume},
    {"break-now", Verb::breakNow},
    {"postpone", Verb::postpone},
    {"skip", Verb::skip},
    {"status", Verb::status},
    {"settings", Verb::settings},
    {"quit", Verb::quit},
}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Shown as given, but never more than a screenful, and with control characters as '?'.
std::string quoted(std::string_view text) {
    std::string shown;
    // Counts bytes, so a 50-byte argument shows its first 40 followed by "..."; bytes at or above
    // 0x80 pass through unchanged.
    for (const char c : text.substr(0, 40))
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (text.size() > 40)
        shown += "...";
    return "\"" + shown + "\"";
}

} // namespace

DurationResult parseDuration(std::string_view text) {
    const auto bad = [text](const std::string& why) {
        return DurationResult{std::nullopt, "invalid duration " + quoted(text) + ": " + why};
    };
    if (text.empty())
        return bad("empty");
    std::uint64_t total = 0;
    bool plain = true;
    // The units seen, in order: h before m before s, each once.
    int lastUnit = -1;
    std::size_t i = 0;
    // Each pass reads one number, then either ends the text or takes one unit: "1h30m" adds 1×3600
    // and then 30×60, giving 5400, while "45" ends in the plain branch as 45×60 = 2700.
    while (i < text.size()) {
        std::uint64_t number = 0;
        std::size_t digits = 0;
        while (i < text.size() && isDigit(text[i])) {
            number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
            // Nine digits keep number below 10^9, so number×3600 and the sum of three such
            // products cannot overflow 64 bits before the week check below.
            if (++digits > 9)
                return bad("too long (at most 7 days)");
            ++i;
        }
        if (digits == 0)
            return bad("expected a number such as 90s, 30m, 1h30m or plain minutes");
        // A bare number is taken only as the whole text: in "30m5" a unit was seen first, so the 5
        // is refused.
        if (i == text.size()) {
            if (!plain)
                return bad("a number without a unit after another (use h, m or s)");
            total = number * 60;
            break;
        }
        plain = false;
        const char unit = text[i++];
        int order = 0;
        std::uint64_t scale = 0;
        switch (unit) {
        case 'h':
            order = 0;
            scale = 3600;
            break;
        case 'm':
            order = 1;
            scale = 60;
            break;
        case 's':
            order = 2;
            scale = 1;
            break;
        default:
            return bad("unknown unit (use h, m or s)");
        }
        // Refuses both repeats and reversals: in "30m1h" the h has order 0, which is not above m's
        // 1.
        if (order <= lastUnit)
            return bad("units must come once each, in the order h, m, s");
        lastUnit = order;
        total += number * scale;
    }
    // Catches inputs that are all zeros, such as "0" or "0h0m".
    if (total == 0)
        return bad("must be longer than nothing");
    if (total > maxDurationSeconds)
        return bad("too long (at most 7 days)");
    return DurationResult{static_cast<std::uint32_t>(total), {}};
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return StartProgram{};
    // Checked before anything else, so "pause --help" or a program flag followed by -h still asks
    // for the usage.
    for (const auto& argument : arguments)
        if (argument == "--help" || argument == "-h")
            return ControlCommand{Verb::help};
    const std::string& first = arguments.front();
    // Any other leading option, such as Qt's own flags, starts the program and leaves the
    // arguments to it.
    if (first.starts_with("-"))
        return StartProgram{};

    std::optional<Verb> verb;
    for (const auto& [name, value] : verbs)
        if (name == first)
            verb = value;
    if (!verb)
        return UsageError{"unknown command " + quoted(first)};

    ControlCommand command{*verb};
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command.verb == Verb::pause) {
        if (rest.size() > 1)
            return UsageError{"pause takes one duration"};
        if (rest.empty())
            return command; // until resumed
        const DurationResult duration = parseDuration(rest.front());
        if (!duration.seconds)
            return UsageError{duration.error};
        command.seconds = *duration.seconds;
        return command;
    }
    if (command.verb == Verb::status) {
        // Options may come in any order and may repeat; a single unknown option refuses the whole
        // line.
        for (const auto& option : rest) {
            if (option == "--json")
                command.json = true;
            else if (option == "--follow")
                command.follow = true;
            else
                return UsageError{"unknown option " + quoted(option) + " for status"};
        }
        return command;
    }
    if (!rest.empty())
        return UsageError{first + " takes no arguments"};
    return command;
}

std::string usageText(std::string_view program) {
    const std::string name(program);
    return "Usage: " + name + " [COMMAND]\n"
           "Without a command, starts Lumivo Desktop (or opens the settings of the one running).\n"
           "\n"
           "Commands, for the running Lumivo Desktop:\n"
           "  pause [DURATION]       pause the break timer (until resumed without DURATION)\n"
           "  resume                 turn the break timer back on\n"
           "  break-now              take a break now\n"
           "  postpone               postpone the next break (or the break on screen)\n"
           "  skip                   skip the break on screen\n"
           "  status [--json] [--follow]\n"
           "                         show the state; --follow prints a line at each change\n"
           "  settings               open the settings window\n"
           "  quit                   close Lumivo Desktop\n"
           "\n"
           "DURATION: 90s, 30m, 1h30m or plain minutes (at most 7 days).\n"
           "Options: --help, --version.\n"
           "Exit status: 0 done, 1 refused (the reason on standard error), 2 usage error,\n"
           "3 Lumivo Desktop is not running.\n";
}

} // namespace lumivo::host
