/*
 * Tests the time arithmetic behind break scheduling, the conversion between DateTime and epoch
 * milliseconds, and the equality and hashing of DesktopActivityState. Every expectation is an
 * offset from one fixed instant t0, so results compare exactly and never depend on the real clock.
 */
#include "core/time/clock.h"
#include "domain/models/desktop_activity_state.h"
#include "domain/services/break_schedule.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace lumivo;

namespace {

const DateTime t0 = fromEpochMilliseconds(1'700'000'000'000);

TEST(BreakScheduleTest, AfterFullIntervalAddsWholeMinutes) {
    EXPECT_EQ(BreakSchedule::afterFullInterval(20, t0), t0 + std::chrono::minutes(20));
    EXPECT_EQ(BreakSchedule::afterFullInterval(0, t0), t0);
    // Absurd stored values saturate instead of wrapping into the past.
    EXPECT_EQ(BreakSchedule::afterFullInterval(INT64_MAX, t0), DateTime::max());
}

// Each case puts the cycle start startedAgo before now. Started 5 minutes ago with a new interval
// of 10 leaves 10 − 5 = 5 minutes. Started 25 minutes ago with 20 is already used up, so a full 20
// runs from now rather than a time in the past. An elapsed time of exactly the interval also
// restarts a full 20, while 1us short leaves 1us. A start 3 minutes in the future with 20 gives 23
// from now.
TEST(BreakScheduleTest, AfterIntervalChangeKeepsTheTimeSpentInTheCycle) {
    using std::chrono::minutes;
    struct Case {
        const char* name;
        Duration startedAgo; // negative: the cycle starts in the future
        std::int64_t newInterval;
        Duration expectedFromNow;
    };
    const Case cases[] = {
        {"longer interval keeps the start", minutes(5), 30, minutes(25)},
        {"shorter interval not yet used up", minutes(5), 10, minutes(5)},
        {"interval already used up", minutes(25), 20, minutes(20)},
        {"elapsed exactly the interval", minutes(20), 20, minutes(20)},
        {"one microsecond short of the interval", minutes(20) - 1us, 20, 1us},
        {"clock moved back", -minutes(3), 20, minutes(23)},
        {"interval 0", minutes(1), 0, Duration::zero()},
        {"interval 0, start now", Duration::zero(), 0, Duration::zero()},
    };
    for (const auto& c : cases) {
        // All cases share one EXPECT, so the trace is what names the failing case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BreakSchedule::afterIntervalChange(t0 - c.startedAgo, c.newInterval, t0),
                  t0 + c.expectedFromNow);
    }
}

// Milliseconds are floored, not truncated toward zero: 1999us gives 1, but -1us gives -1 and
// -1001us gives -2.
TEST(TimeConversionTest, EpochMillisecondsRoundTowardNegativeInfinity) {
    EXPECT_EQ(toEpochMilliseconds(DateTime(1999us)), 1);
    EXPECT_EQ(toEpochMilliseconds(DateTime(-1us)), -1);
    EXPECT_EQ(toEpochMilliseconds(DateTime(-1000us)), -1);
    EXPECT_EQ(toEpochMilliseconds(DateTime(-1001us)), -2);
    EXPECT_EQ(fromEpochMilliseconds(-2), DateTime(-2000us));
}

// Both fields take part in equality. 100 second values times two session flags insert 200
// elements, and the set keeps all 200, so no two of them compare equal. A default-constructed
// state equals {true, 0s}.
TEST(DesktopActivityStateTest, EqualityAndHashUseSessionAndWholeSeconds) {
    using std::chrono::seconds;
    const DesktopActivityState a{true, seconds(61)};
    EXPECT_EQ(a, (DesktopActivityState{true, seconds(61)}));
    EXPECT_NE(a, (DesktopActivityState{false, seconds(61)}));
    EXPECT_NE(a, (DesktopActivityState{true, seconds(62)}));
    EXPECT_EQ(std::hash<DesktopActivityState>{}(a),
              std::hash<DesktopActivityState>{}(DesktopActivityState{true, seconds(61)}));
    std::unordered_set<DesktopActivityState> set;
    for (int s = 0; s < 100; ++s)
        for (bool active : {true, false})
            set.insert({active, seconds(s)});
    EXPECT_EQ(set.size(), 200u);
    EXPECT_EQ(DesktopActivityState{}, (DesktopActivityState{true, seconds(0)}));
}

} // namespace
