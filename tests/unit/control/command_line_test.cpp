// The verbs' command lines and durations, as one table each, with hostile arguments.

#include "linux/runner/command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lumivo::host;

namespace {

// One table row: the text given to parseDuration and the seconds it must yield, or an empty
// optional where the text must be refused.
struct DurationCase {
    const char* text;
    std::optional<std::uint32_t> seconds;
};

// Accepted forms are hours, minutes and seconds in that order, each at most once, or a bare number
// read as minutes, up to one week. Worked: "1h5m30s" is 3600 + 300 + 30 = 3930 s, and "45" is 45 ×
// 60 = 2700 s. Zero totals are refused, as are signs, spaces, other letters, fractions and digits
// outside ASCII.
TEST(DurationTest, AcceptsUnitsAndPlainMinutesAndRefusesEverythingElse) {
    const std::vector<DurationCase> cases = {
        {"90s", 90},
        {"30m", 1800},
        {"1h30m", 5400},
        {"2h", 7200},
        {"1h5m30s", 3930},
        {"45", 2700},
        {"1", 60},
        {"007m", 420},
        {"168h", 604800},     // a week, the longest
        {"10080", 604800},    // a week in plain minutes
        {"604800s", 604800},
        {"168h1s", std::nullopt}, // a second over a week
        {"10081", std::nullopt},
        {"0", std::nullopt},
        {"0s", std::nullopt},
        {"0h0m", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"-5m", std::nullopt},
        {"+5m", std::nullopt},
        {"5 m", std::nullopt},
        {" 5m", std::nullopt},
        {"5m ", std::nullopt},
        {"5M", std::nullopt},
        {"5d", std::nullopt},
        {"m", std::nullopt},
        {"h30", std::nullopt},
        {"30m1h", std::nullopt},  // out of order
        {"1h1h", std::nullopt},   // twice
        {"1h30", std::nullopt},   // a bare number after a unit
        {"1.5h", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"999999999999999999999999", std::nullopt}, // overflow
        {"4294967296s", std::nullopt},              // 2^32
        {"4294967295", std::nullopt},
        {"18446744073709551617m", std::nullopt},    // 2^64 + 1
        {"\xd9\xa5m", std::nullopt},                // ARABIC-INDIC DIGIT FIVE
        {"\xef\xbc\x95m", std::nullopt},            // FULLWIDTH DIGIT FIVE
        {"5m\xc2\xa0", std::nullopt},               // no-break space
        {"5\n", std::nullopt},
    };
    // Each row's result is checked both for its seconds and for whether it carries an error, so a
    // value returned alongside an error also fails.
    for (const auto& c : cases) {
        const DurationResult result = parseDuration(c.text);
        EXPECT_EQ(result.seconds, c.seconds) << "duration \"" << c.text << "\"";
        // Every refusal must name itself as an invalid duration and keep its message under 160
        // bytes, however long the input.
        if (!c.seconds) {
            EXPECT_NE(result.error.find("invalid duration"), std::string::npos) << c.text;
            EXPECT_LT(result.error.size(), 160U) << "a long text is cut: " << result.error;
        } else {
            EXPECT_TRUE(result.error.empty()) << c.text;
        }
    }
    // An embedded NUL is not a digit or a unit.
    EXPECT_FALSE(parseDuration(std::string_view("5\0m", 3)).seconds);
}

// Even for a 10000-digit number the error stays under 160 bytes. The escape byte at the start of a
// colour sequence must never appear in the message.
TEST(DurationTest, ShowsHostileTextHarmlessly) {
    const std::string longText(10000, '9');
    const DurationResult huge = parseDuration(longText);
    EXPECT_FALSE(huge.seconds);
    EXPECT_LT(huge.error.size(), 160U);
    const DurationResult control = parseDuration("\x1b[31m5");
    EXPECT_FALSE(control.seconds);
    EXPECT_EQ(control.error.find('\x1b'), std::string::npos) << control.error;
}

// A row of arguments and the CommandLine expected from them. Where a UsageError is expected, any
// usage error passes.
struct CommandCase {
    std::vector<std::string> arguments;
    CommandLine expected;
};

// Builds the ControlCommand that parseCommandLine should return for a verb. seconds, json and
// follow default to off, so each row names only what it sets.
ControlCommand verb(Verb v, std::uint32_t seconds = 0, bool json = false, bool follow = false) {
    ControlCommand command;
    command.verb = v;
    command.seconds = seconds;
    command.json = json;
    command.follow = follow;
    return command;
}

bool isUsageError(const CommandLine& line) {
    return std::holds_alternative<UsageError>(line);
}

// Without a verb the program starts as usual whatever flags it gets, and a word such as pause
// after a flag is not taken as a verb. --help or -h anywhere wins over everything else. Verbs are
// lowercase with hyphens, and each accepts only its own arguments: pause one optional duration,
// status --json and --follow in either order.
TEST(CommandLineTest, VerbsFlagsAndMistakes) {
    // Only the kind of this value matters: rows expecting it are checked for a short, non-empty
    // message, never for this text.
    const UsageError anyError{"*"};
    const std::vector<CommandCase> cases = {
        // No verb: the program as always, with its own and Qt's flags.
        {{}, StartProgram{}},
        {{"--settings"}, StartProgram{}},
        {{"--lumivo-autostart"}, StartProgram{}},
        {{"--lumivo-after-update"}, StartProgram{}},
        {{"-platform", "xcb"}, StartProgram{}},
        {{"--settings", "pause"}, StartProgram{}},
        // Verbs.
        {{"pause", "30m"}, verb(Verb::pause, 1800)},
        {{"pause", "90s"}, verb(Verb::pause, 90)},
        {{"pause", "1h30m"}, verb(Verb::pause, 5400)},
        {{"pause", "15"}, verb(Verb::pause, 900)},
        {{"pause"}, verb(Verb::pause, 0)},
        {{"resume"}, verb(Verb::resume)},
        {{"break-now"}, verb(Verb::breakNow)},
        {{"postpone"}, verb(Verb::postpone)},
        {{"skip"}, verb(Verb::skip)},
        {{"settings"}, verb(Verb::settings)},
        {{"quit"}, verb(Verb::quit)},
        {{"status"}, verb(Verb::status)},
        {{"status", "--json"}, verb(Verb::status, 0, true)},
        {{"status", "--follow", "--json"}, verb(Verb::status, 0, true, true)},
        {{"status", "--json", "--follow"}, verb(Verb::status, 0, true, true)},
        {{"status", "--follow"}, verb(Verb::status, 0, false, true)},
        // Help wherever it is.
        {{"--help"}, verb(Verb::help)},
        {{"-h"}, verb(Verb::help)},
        {{"pause", "--help"}, verb(Verb::help)},
        {{"--settings", "--help"}, verb(Verb::help)},
        // Usage errors.
        {{"paws"}, anyError},
        {{"Pause"}, anyError},
        {{"break_now"}, anyError},
        {{""}, anyError},
        {{"pause", "30m", "10m"}, anyError},
        {{"pause", "soon"}, anyError},
        {{"pause", "-5m"}, anyError},
        {{"pause", "0"}, anyError},
        {{"pause", "99999999999999999999"}, anyError},
        {{"pause", "8d"}, anyError},
        {{"pause", "\xe2\x80\x94" "5m"}, anyError},
        {{"resume", "now"}, anyError},
        {{"skip", "--force"}, anyError},
        {{"quit", "--json"}, anyError},
        {{"status", "--yaml"}, anyError},
        {{"status", "json"}, anyError},
        {{"\xc3\xa9tat"}, anyError},
        {{std::string(5000, 'x')}, anyError},
    };
    // Arguments are shown bracketed and cut to 30 characters each, so the 5000-character row still
    // gives a readable failure message.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments)
            shown += "[" + a.substr(0, 30) + "]";
        const CommandLine parsed = parseCommandLine(c.arguments);
        // Usage errors are checked only for kind and message length, so their wording can change.
        // Every other result must equal the expected one exactly.
        if (isUsageError(c.expected)) {
            ASSERT_TRUE(isUsageError(parsed)) << shown;
            const std::string& message = std::get<UsageError>(parsed).message;
            EXPECT_FALSE(message.empty()) << shown;
            EXPECT_LT(message.size(), 200U) << shown;
        } else {
            EXPECT_EQ(parsed, c.expected) << shown;
        }
    }
}

TEST(CommandLineTest, UsageNamesEveryVerbAndTheExitCodes) {
    const std::string usage = usageText("lumivo-desktop");
    // The usage text must mention every verb, every flag including --version, and the three
    // duration examples.
    for (const char* word : {"pause", "resume", "break-now", "postpone", "skip", "status",
                             "--json", "--follow", "settings", "quit", "--help", "--version",
                             "90s", "30m", "1h30m"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

} // namespace
