/*
 * Tests for DesktopWindowTransitions, a queue that runs coroutine transitions one at a time in the
 * order they were asked for. Each test queues transitions through a factory that logs "start" and
 * "end" around an optional Gate, then checks the log and each Completion as gates open. The checks
 * cover three rules: a later transition does not start until the earlier one ends, a failure
 * reaches only its own Completion, and a transition queued from inside a running one waits for it.
 */
#include "application/desktop_window_transitions.h"
#include "fake_platform.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

using Completion = DesktopWindowTransitions::Completion;

// One transition: logs its start, waits at its gate (if any), fails if told to, logs its end.
QCoro::Task<> step(std::vector<std::string>& log, std::string name, Gate* gate, bool fail) {
    // The start is logged before the gate, so a test can see which transition has begun while it
    // is still blocked.
    log.push_back(name + " start");
    if (gate)
        co_await gate->wait();
    // The throw comes after the gate and before the end entry, so a failed transition leaves only
    // its "start" in the log.
    if (fail)
        throw std::runtime_error(name + " failed");
    log.push_back(name + " end");
}

// Wrapping the completion in a task lets the run helper drive it; awaiting the completion rethrows
// its failure, and outcome catches it.
QCoro::Task<> waitFor(Completion completion) {
    co_await completion;
}

class DesktopWindowTransitionsTest : public ::testing::Test {
protected:
    Completion queue(std::string name, Gate* gate = nullptr, bool fail = false) {
        // The lambda is a factory: step is not called until the queue reaches this transition.
        // This is why queuing three leaves only "a start" in the log.
        return transitions.run([this, name, gate, fail] { return step(log, name, gate, fail); });
    }
    // The completion's error text, or "" for success.
    std::string outcome(const Completion& completion) {
        // Only finished completions are read; a completion that is not ready fails the test here.
        EXPECT_TRUE(completion.isReady());
        try {
            run(waitFor(completion), clock);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    VirtualClock clock;
    DesktopWindowTransitions transitions;
    std::vector<std::string> log;
};

TEST_F(DesktopWindowTransitionsTest, RunsOneAtATimeInTheOrderAsked) {
    Gate first, second;
    EXPECT_TRUE(transitions.isIdle());
    const auto a = queue("a", &first);
    const auto b = queue("b", &second);
    const auto c = queue("c");
    // Only the first has started; the others wait their turn.
    EXPECT_EQ(log, (std::vector<std::string>{"a start"}));
    EXPECT_FALSE(transitions.isIdle());
    EXPECT_FALSE(a.isReady());

    // Opening the first gate finishes "a" and starts "b" within the same call, before any later
    // check.
    first.open();
    EXPECT_EQ(log, (std::vector<std::string>{"a start", "a end", "b start"}));
    EXPECT_TRUE(a.isReady());
    EXPECT_FALSE(b.isReady());
    EXPECT_FALSE(c.isReady());

    // "c" has no gate, so it starts and ends inside this call, right after "b" ends.
    second.open();
    EXPECT_EQ(log, (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start",
                                             "c end"}));
    EXPECT_EQ(outcome(b), "");
    EXPECT_EQ(outcome(c), "");
    EXPECT_TRUE(transitions.isIdle());
}

TEST_F(DesktopWindowTransitionsTest, AFailureReachesOnlyItsOwnCallerAndTheQueueGoesOn) {
    Gate gate;
    const auto a = queue("a", &gate, true);
    // "b" fails as soon as its turn comes, because it has no gate to wait at.
    const auto b = queue("b", nullptr, true);
    const auto c = queue("c");
    gate.open();
    EXPECT_EQ(outcome(a), "a failed");
    EXPECT_EQ(outcome(b), "b failed");
    EXPECT_EQ(outcome(c), "");
    EXPECT_EQ(log, (std::vector<std::string>{"a start", "b start", "c start", "c end"}));

    // Queued after the failures, on an idle queue: runs at once.
    const auto d = queue("d");
    EXPECT_EQ(outcome(d), "");
    EXPECT_EQ(log.back(), "d end");
}

TEST_F(DesktopWindowTransitionsTest, ATransitionQueuedFromInsideARunningOneWaitsForIt) {
    Gate gate;
    std::optional<Completion> inner;
    const auto outer = transitions.run([this, &gate, &inner] {
        // "inner" is queued while "outer" is being started, so it is held until "outer" ends, even
        // though it has no gate.
        inner = queue("inner");
        return step(log, "outer", &gate, false);
    });
    EXPECT_EQ(log, (std::vector<std::string>{"outer start"}));
    gate.open();
    EXPECT_EQ(log,
              (std::vector<std::string>{"outer start", "outer end", "inner start", "inner end"}));
    ASSERT_TRUE(inner);
    EXPECT_EQ(outcome(*inner), "");
    EXPECT_EQ(outcome(outer), "");
}

} // namespace
