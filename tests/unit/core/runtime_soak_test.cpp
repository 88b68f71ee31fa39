/*
 * Feeds the break runtime a seeded random stream of actions, settings changes, activity reports
 * and jumps of virtual time. After each step it runs pending work and checks the runtime's
 * invariants and the stored preferences. Time jumps run due timers one at a time, so each break's
 * arrival instant can be checked and counted. The loop stops at the first failure and names the
 * step. A seed given in the environment replaces the built-in one, so a failing run can be
 * repeated.
 */
#include "domain/models/preference_keys.h"
#include "runtime_fixture.h"

#include <random>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// Random user actions over 10,000 break cycles in virtual time. After every step the
// runtime's invariants hold, the store agrees with memory, and every break comes exactly at
// the deadline that was in force.
class RuntimeSoakTest : public RuntimeFixture {
protected:
    // With the timer off, neither the deadline nor the cycle start may stay stored. With it on and
    // a deadline set, both must equal memory in epoch milliseconds. A missing skip count reads as
    // 0.
    void checkAgainstStore() {
        ASSERT_EQ(store->getBool(keys::timerActive), runtime->isActive());
        if (!runtime->isActive()) {
            ASSERT_EQ(store->getInt(keys::nextBreakAt), std::nullopt);
            ASSERT_EQ(store->getInt(keys::cycleStartedAt), std::nullopt);
        } else if (runtime->nextBreakAt()) {
            ASSERT_EQ(store->getInt(keys::nextBreakAt),
                      toEpochMilliseconds(*runtime->nextBreakAt()));
            ASSERT_EQ(store->getInt(keys::cycleStartedAt),
                      toEpochMilliseconds(*runtime->cycleStartedAt()));
        }
        ASSERT_EQ(store->getInt(keys::consecutiveSkipsOrPostpones).value_or(0),
                  runtime->consecutiveSkipsOrPostpones());
    }

    // Runs due timers one by one up to `d` from now, checking each break's timing.
    void advanceChecked(Duration d) {
        // The state is sampled before each timer runs. A break that comes due counts only if the
        // countdown was running then, and it must arrive at the deadline, or at once if that had
        // already passed: deadline 10:00 sampled at 09:55 gives 10:00, deadline 09:50 gives 09:55.
        const DateTime target = clock.now() + d;
        for (;;) {
            const auto deadline = runtime->nextBreakAt();
            const bool counting = runtime->isActive() && !runtime->isActivityPaused() && deadline;
            const DateTime before = clock.now();
            if (!clock.runNextUntil(target))
                break;
            checkInvariants();
            if (counting && runtime->isBreakDue()) {
                ++cycles;
                ASSERT_EQ(clock.now(), std::max(*deadline, before));
            }
        }
        // Time left after the last due timer is still passed, so each call moves the clock by
        // exactly d.
        clock.advance(target - clock.now());
    }

    std::int64_t cycles = 0;
};

TEST_F(RuntimeSoakTest, TenThousandCyclesOfRandomActions) {
    // tmpfs keeps the many flushed writes quick; the code path is the same.
    TempDir fast;
    if (std::filesystem::exists("/dev/shm")) {
        // The runtime holds the store by reference, so it is rebuilt after the store is replaced.
        store = std::make_unique<PreferenceStore>("/dev/shm" / fast.path().filename() / "p.json");
        runtime = std::make_unique<DesktopBreakRuntime>(service, *store, clock, clock);
    }
    const char* seedText = std::getenv("LUMIVO_SOAK_SEED");
    const unsigned seed = seedText ? unsigned(std::stoul(seedText)) : 20261216u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    initialize();
    BreakTimerSettings settings;
    std::int64_t steps = 0;
    while (cycles < 10'000) {
        ++steps;
        // Fifteen outcomes: five advance time and two complete a break. Pausing and stopping go
        // ahead only one time in ten, so breaks keep coming.
        switch (pick(0, 14)) {
        case 0:
            perform(runtime->skipBreak());
            break;
        case 1:
            // Lengths run from -1 to 6 minutes, so zero and negative amounts are tried too.
            perform(runtime->postponeBreak(minutes(pick(-1, 6))));
            break;
        case 2:
        case 3:
            if (runtime->isBreakDue())
                perform(runtime->completeBreak());
            break;
        case 4:
            if (pick(0, 9) == 0)
                perform(runtime->pauseFor(minutes(pick(-2, 90))));
            break;
        case 5:
            if (pick(0, 9) == 0)
                perform(runtime->stop());
            break;
        case 6:
            if (!runtime->isActive())
                perform(runtime->start(settings));
            break;
        case 7:
            settings = BreakTimerSettings{.intervalMinutes = pick(1, 30),
                                          .postponeMinutes = pick(1, 10),
                                          .maxConsecutiveSkips = pick(0, 3),
                                          .strictMode = pick(0, 5) == 0,
                                          .showWarningNotification = pick(0, 1) == 1,
                                          .naturalBreaksEnabled = pick(0, 3) != 0};
            perform(runtime->updateSettings(settings, pick(0, 1) == 1));
            break;
        case 8:
            // The first argument is true six times in seven; the duration is zero half the time,
            // else 0 to 200 seconds.
            service.set(pick(0, 6) != 0, seconds(pick(0, 1) ? 0 : pick(0, 200)));
            break;
        case 9:
            service.set(true, seconds(0));
            break;
        default:
            advanceChecked(seconds(pick(0, 25 * 60)));
            break;
        }
        clock.runPending();
        checkInvariants();
        checkAgainstStore();
        if (HasFatalFailure() || HasFailure()) {
            ADD_FAILURE() << "failed at step " << steps;
            return;
        }
    }
    std::filesystem::remove_all("/dev/shm" / fast.path().filename());
    RecordProperty("steps", std::to_string(steps));
}

} // namespace
