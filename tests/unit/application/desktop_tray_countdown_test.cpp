/*
 * Checks desktopTrayCountdownTitle, the short countdown text for the tray, against a fixed
 * instant. It covers three things: how the time left is rounded and formatted, which state wins
 * when several apply before the time is reached, and the extreme instants that must not overflow.
 */
#include "application/desktop_tray_countdown.h"

#include <gtest/gtest.h>

using namespace lumivo;
using namespace std::chrono;

namespace {

// A fixed instant, so every case is built as now plus an offset and no result depends on the wall
// clock.
const DateTime now = DateTime(seconds(1'800'000'000));

TEST(DesktopTrayCountdownTitleTest, TimeLeftRoundsUpToTheSecond) {
    struct Case {
        const char* name;
        Duration left;
        const char* text;
    };
    const Case cases[] = {
        {"0.4 s", milliseconds(400), "0:01"},
        {"9 s", seconds(9), "0:09"},
        {"61 s", seconds(61), "1:01"},
        {"19 min 41.2 s", minutes(19) + milliseconds(41'200), "19:42"},
        {"59 min 59.5 s rounds up to an hour", minutes(59) + milliseconds(59'500), "1:00"},
        {"2 h 5 min 10 s", hours(2) + minutes(5) + seconds(10), "2:05"},
        {"exactly one hour", hours(1), "1:00"},
        {"3599 s", seconds(3599), "59:59"},
        {"25 h, hours are not padded or wrapped", hours(25) + minutes(3), "25:03"},
        {"1 ms", milliseconds(1), "0:01"},
        {"under a millisecond truncates to none", microseconds(999), "Now"},
        {"exactly now", Duration::zero(), "Now"},
        {"in the past", -minutes(3), "Now"},
        {"far in the past", -hours(24 * 365), "Now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Enabled, active, neither paused nor due, so only the time left picks the text. Below an
        // hour it is m:ss with seconds rounded up: 19 min 41.2 s gives 19:42. From an hour on it
        // is h:mm: 59 min 59.5 s rounds up to 3600 s and reads 1:00. 999 µs is cut to 0 ms first
        // and so reads Now.
        EXPECT_EQ(desktopTrayCountdownTitle(true, true, false, false, now + c.left, now), c.text);
    }
}

// Precedence as the rows show it: disabled gives an empty string whatever else holds, then
// inactive or paused gives Paused, then due gives Now, then a missing time gives an ellipsis.
TEST(DesktopTrayCountdownTitleTest, StatesBeforeTheTime) {
    struct Case {
        const char* name;
        bool enabled, active, paused, due;
        std::optional<DateTime> next;
        const char* text;
    };
    const auto later = now + minutes(5);
    const Case cases[] = {
        {"disabled wins over everything", false, false, true, true, std::nullopt, ""},
        {"disabled with a time", false, true, false, false, later, ""},
        {"timer off", true, false, false, false, later, "Paused"},
        {"held by inactivity", true, true, true, false, later, "Paused"},
        {"paused wins over due", true, true, true, true, later, "Paused"},
        {"break due", true, true, false, true, later, "Now"},
        {"due without a time", true, true, false, true, std::nullopt, "Now"},
        {"no time yet", true, true, false, false, std::nullopt, "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktopTrayCountdownTitle(c.enabled, c.active, c.paused, c.due, c.next, now),
                  c.text);
    }
}

TEST(DesktopTrayCountdownTitleTest, ExtremeTimesDoNotOverflow) {
    // Next break at the latest instant and now at the earliest: the difference is beyond the
    // range, yet the text is a positive hour count rather than a wrapped negative that would read
    // Now.
    EXPECT_EQ(desktopTrayCountdownTitle(true, true, false, false, DateTime::max(), DateTime::min()),
              "2562047788:00");
    // The reversed extremes lie in the past and read Now.
    EXPECT_EQ(desktopTrayCountdownTitle(true, true, false, false, DateTime::min(), DateTime::max()),
              "Now");
}

} // namespace
