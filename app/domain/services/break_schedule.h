#pragma once

#include "core/time/clock.h"

#include <cstdint>

namespace lumivo {

// The two deadline computations of the break cycle.
struct BreakSchedule {
    // start + one full interval.
    static DateTime afterFullInterval(std::int64_t intervalMinutes, DateTime from) {
        return saturatingAdd(from, minutesToDuration(intervalMinutes));
    }

    // The deadline after the interval changes mid-cycle: the cycle keeps its start when the
    // new interval is not yet used up; otherwise a full new interval runs from now.
    static DateTime afterIntervalChange(DateTime cycleStartedAt, std::int64_t intervalMinutes,
                                        DateTime now) {
        const Duration interval = minutesToDuration(intervalMinutes);
        const Duration elapsed = saturatingSub(now, cycleStartedAt);
        if (elapsed < interval)
            return saturatingAdd(cycleStartedAt, interval);
        return saturatingAdd(now, interval);
    }
};

} // namespace lumivo
