#pragma once

#include <chrono>
#include <cstdint>

namespace lumivo {

// Durations and points in time carry microseconds; nothing is rounded until a point is
// stored as milliseconds since the epoch.
using Duration = std::chrono::microseconds;
using DateTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

using namespace std::chrono_literals;

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

// The wall clock.
class SystemClock final : public Clock {
public:
    DateTime now() const override {
        return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now());
    }
};

// Milliseconds since the epoch, rounded toward negative infinity.
inline std::int64_t toEpochMilliseconds(DateTime t) {
    return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

inline DateTime fromEpochMilliseconds(std::int64_t ms) {
    return DateTime(std::chrono::milliseconds(ms));
}

// count × unit, saturating instead of overflowing for absurd stored values.
inline Duration saturatingMultiple(std::int64_t count, std::int64_t microsecondsPerUnit) {
    const std::int64_t limit = INT64_MAX / microsecondsPerUnit;
    if (count > limit)
        return Duration::max();
    if (count < -limit)
        return Duration::min();
    return Duration(count * microsecondsPerUnit);
}

// minutes × 60 s and seconds × 1 s, saturating.
inline Duration minutesToDuration(std::int64_t minutes) {
    return saturatingMultiple(minutes, 60'000'000);
}
inline Duration secondsToDuration(std::int64_t seconds) {
    return saturatingMultiple(seconds, 1'000'000);
}

// a + d without wrapping past the ends of the representable range.
inline DateTime saturatingAdd(DateTime a, Duration d) {
    const auto base = a.time_since_epoch().count();
    std::int64_t sum = 0;
    if (__builtin_add_overflow(base, d.count(), &sum))
        return d.count() > 0 ? DateTime::max() : DateTime::min();
    return DateTime(Duration(sum));
}

// a − b without wrapping: a deadline at the far end of the past is as long ago as a
// duration can say, never a wait into the far future.
inline Duration saturatingSub(Duration a, Duration b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a.count(), b.count(), &difference))
        return b.count() > 0 ? Duration::min() : Duration::max();
    return Duration(difference);
}

inline Duration saturatingSub(DateTime a, DateTime b) {
    return saturatingSub(a.time_since_epoch(), b.time_since_epoch());
}

} // namespace lumivo
