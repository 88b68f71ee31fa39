/*
 * Tests waitAtMost on virtual time. A task that ends inside the two-second limit yields its
 * success or its error, while one still running at the limit yields timedOut and is left running.
 * The work coroutine can be held at a Gate, so each case chooses when the task ends by advancing
 * the VirtualClock and opening the gate. Results land in a shared Outcome through captureOutcome,
 * and the test checks it after each step.
 */
#include "core/async/bounded_wait.h"
#include "core/diagnostics/diagnostics.h"
#include "fake_platform.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Waits at its gate (if any), then fails if told to; `finished` says it got to its end.
QCoro::Task<> work(Gate* gate, bool fail, bool& finished) {
    if (gate)
        co_await gate->wait();
    if (fail)
        throw std::runtime_error("work failed");
    finished = true;
}

TEST(BoundedWaitTest, OutcomeOfTheTaskWithinTheLimit) {
    struct Case {
        const char* name;
        bool held; // released at 1.5 s, inside the limit
        bool fail;
        bool succeeded;
        const char* error;
    };
    // Cases that are not held must already be done without any clock advance. Held ones are
    // released at 1.5 s, 500 ms before the limit.
    const Case cases[] = {
        {"done at once", false, false, true, nullptr},
        {"fails at once", false, true, false, "work failed"},
        {"done later", true, false, true, nullptr},
        {"fails later", true, true, false, "work failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        Gate gate;
        bool finished = false;
        auto out = std::make_shared<Outcome<BoundedWaitResult>>();
        [[maybe_unused]] auto waiting = captureOutcome(
            waitAtMost(clock, seconds(2), work(c.held ? &gate : nullptr, c.fail, finished)), out);
        if (c.held) {
            clock.advance(milliseconds(1500));
            EXPECT_FALSE(out->done);
            gate.open();
        }
        ASSERT_TRUE(out->done);
        EXPECT_FALSE(out->error) << "waitAtMost never throws";
        const BoundedWaitResult& result = *out->value;
        EXPECT_EQ(result.succeeded(), c.succeeded);
        EXPECT_FALSE(result.timedOut);
        // Compares description text: the thrown runtime_error is expected to be described by its
        // message, "work failed".
        EXPECT_EQ(result.error ? describeException(result.error) : "", c.error ? c.error : "");
        EXPECT_EQ(clock.pendingCount(), 0u) << "the limit's timer is gone";
    }
}

TEST(BoundedWaitTest, GivesUpAtTheLimitAndLetsTheTaskGoOn) {
    for (bool laterFailure : {false, true}) {
        SCOPED_TRACE(laterFailure ? "the task fails after the limit" : "the task ends later");
        VirtualClock clock;
        Gate gate;
        bool finished = false;
        auto out = std::make_shared<Outcome<BoundedWaitResult>>();
        [[maybe_unused]] auto waiting =
            captureOutcome(waitAtMost(clock, seconds(2), work(&gate, laterFailure, finished)), out);
        // 1999 ms leaves the wait 1 ms short of the limit, and the next 1 ms reaches exactly 2000
        // ms, where it must give up.
        clock.advance(milliseconds(1999));
        EXPECT_FALSE(out->done);
        clock.advance(milliseconds(1));
        ASSERT_TRUE(out->done);
        EXPECT_TRUE(out->value->timedOut);
        EXPECT_FALSE(out->value->error);
        EXPECT_FALSE(out->value->succeeded());

        // The task was not cancelled; whatever it ends with goes nowhere.
        gate.open();
        // finished is set only when the task runs to its end without throwing, which shows the
        // task went on after the timeout. A later failure leaves it false, and the result still
        // reports timedOut.
        EXPECT_EQ(finished, !laterFailure);
        EXPECT_TRUE(out->value->timedOut);
    }
}

} // namespace
