/*
 * Builds a DesktopBreakRuntime over a preference file in a temporary folder, the fake system
 * service, and one virtual clock that serves as both of the runtime's time sources. It records
 * every event the runtime publishes, along with the virtual time it arrived. Tests drive it
 * through perform(), initialize() and advance(), and each re-checks the runtime's invariants after
 * the work runs, so a broken state shows up at the step that caused it. restart() replaces the
 * store and the runtime but keeps the folder, clock and service, so whatever was saved to the file
 * carries over.
 */
#pragma once

#include "data/services/desktop_break_runtime.h"
#include "fake_system_service.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace lumivo::testing {

struct RecordedEvent {
    DateTime at;
    BreakRuntimeEvent event;
};

// A runtime over a real preference file, a scripted system service and virtual time, with
// a recorder of its events and a check of its invariants.
class RuntimeFixture : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir and clock exist before store and service use
    // them, and runtime comes after both because it is given them.
    RuntimeFixture()
        : store(std::make_unique<PreferenceStore>(dir.path() / "preferences.json")), service(clock),
          runtime(std::make_unique<DesktopBreakRuntime>(service, *store, clock, clock)) {
        listen();
    }

    void listen() {
        subscription = runtime->events().listen([this](const BreakRuntimeEvent& e) {
            events.push_back({clock.now(), e});
        });
    }

    // Writes a preference file before the runtime loads it.
    void givenStored(const std::string& json) { writeFile(store->path(), json); }

    // Simulates a restart: a new store object and runtime over the same file.
    void restart() {
        // The subscription is cancelled before the runtime it listens to is destroyed, and the old
        // runtime is gone before the new store opens the same file.
        subscription.cancel();
        runtime.reset();
        store = std::make_unique<PreferenceStore>(dir.path() / "preferences.json");
        runtime = std::make_unique<DesktopBreakRuntime>(service, *store, clock, clock);
        listen();
    }

    // Runs the task on the virtual clock with no allowed time, so only what is already due runs,
    // and rethrows its failure. The invariants are checked only when the task succeeded.
    template <typename T> T perform(QCoro::Task<T> task) {
        if constexpr (std::is_void_v<T>) {
            run(std::move(task), clock);
            checkInvariants();
        } else {
            T result = run(std::move(task), clock);
            checkInvariants();
            return result;
        }
    }

    void initialize() { perform(runtime->initialize()); }

    // Advances virtual time, checking the invariants at every step on the way.
    void advance(Duration d) {
        const DateTime target = clock.now() + d;
        // Each pass runs one callback due by the target and then checks the invariants. The final
        // advance covers whatever time is left once nothing more is due.
        while (clock.runNextUntil(target))
            checkInvariants();
        clock.advance(target - clock.now());
        checkInvariants();
    }

    void checkInvariants() const {
        const auto& r = *runtime;
        if (r.isBreakDue()) {
            EXPECT_FALSE(r.nextBreakAt()) << "a due break has no deadline";
            EXPECT_FALSE(r.isDeadlineTimerArmed()) << "a due break has no timer";
            EXPECT_FALSE(r.isWarningTimerArmed());
        }
        if (r.isWarningTimerArmed()) {
            EXPECT_TRUE(r.isActive() && !r.isActivityPaused() && r.nextBreakAt());
        }
        if (r.isDeadlineTimerArmed() && r.isActive()) {
            EXPECT_TRUE(!r.isActivityPaused() && r.nextBreakAt());
        }
        if (!r.isActive()) {
            EXPECT_FALSE(r.cycleStartedAt());
            EXPECT_FALSE(r.nextBreakAt());
            EXPECT_FALSE(r.isWarningTimerArmed());
        }
    }

    // Collects the arrival times of events whose alternative is at position index; warnings() and
    // breaks() use positions 0 and 1.
    std::vector<DateTime> timesOf(std::size_t index) const {
        std::vector<DateTime> out;
        for (const auto& e : events)
            if (e.event.index() == index)
                out.push_back(e.at);
        return out;
    }
    std::vector<DateTime> warnings() const { return timesOf(0); }
    std::vector<DateTime> breaks() const { return timesOf(1); }

    // Reads through a new store over the same file, so the result reflects what reached the disk
    // rather than what the runtime's store holds in memory.
    std::optional<std::int64_t> storedInt(const std::string& key) {
        PreferenceStore fresh(store->path());
        run(fresh.obtain(), clock);
        return fresh.getInt(key);
    }
    std::optional<bool> storedBool(const std::string& key) {
        PreferenceStore fresh(store->path());
        run(fresh.obtain(), clock);
        return fresh.getBool(key);
    }

    TempDir dir;
    VirtualClock clock;
    std::unique_ptr<PreferenceStore> store;
    FakeSystemService service;
    std::unique_ptr<DesktopBreakRuntime> runtime;
    Subscription subscription;
    std::vector<RecordedEvent> events;
};

} // namespace lumivo::testing
