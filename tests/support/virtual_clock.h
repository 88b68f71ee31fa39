#pragma once

#include "core/time/clock.h"
#include "core/time/scheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace lumivo::testing {

// A clock and timer source on virtual time. Nothing happens until the test advances it;
// due timers and posted tasks then run in time order (ties in the order they were armed),
// each at its own instant.
class VirtualClock final : public Clock, public Scheduler {
public:
    explicit VirtualClock(DateTime start = DateTime(std::chrono::seconds(1'800'000'000)));
    ~VirtualClock() override;

    DateTime now() const override { return _state->now; }

    Timer singleShot(Duration delay, std::function<void()> fn,
                     TimerPrecision precision = TimerPrecision::Precise) override;
    Timer periodic(Duration period, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;

    // Moves time forward by d, running everything that falls due on the way.
    void advance(Duration d);
    // Runs what is due now (posted tasks, zero-delay timers) without moving time.
    void runPending() { advance(Duration::zero()); }
    // Moves to the next armed timer and runs it; false when nothing is armed.
    bool runNext();
    // Runs the next item due at or before target; false when there is none.
    bool runNextUntil(DateTime target);
    // Sets the wall clock without running timers, as when the user changes the time.
    void setWallClock(DateTime t) { _state->now = t; }

    std::size_t pendingCount() const { return _state->queue.size(); }

    struct Entry {
        std::function<void()> fn;
        Duration period{};
        bool repeat = false;
        std::uint64_t id = 0;
    };
    using Key = std::pair<DateTime, std::uint64_t>;
    struct State {
        DateTime now;
        std::uint64_t sequence = 0;
        std::map<Key, Entry> queue;
        std::map<std::uint64_t, Key> keyOf;
    };

private:
    std::uint64_t add(DateTime due, Entry entry);
    void runOne(std::map<Key, Entry>::iterator it);

    std::shared_ptr<State> _state;
};

} // namespace lumivo::testing
