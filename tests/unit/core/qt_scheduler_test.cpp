#include "core/time/qt_scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

using namespace lumivo;

namespace {

// The production timers on a real Qt event loop (short waits only).
class QtSchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "core_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    // Runs the event loop for `ms` milliseconds: for what must not happen in that time.
    void spin(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Runs the event loop until `done` holds, for at most `limit` (generous: a loaded machine
    // or a sanitizer build may be slow); whether it holds.
    static bool spinUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        bool expired = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
        deadline.start(limit);
        while (!done() && !expired)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    }
    QtScheduler scheduler;
};

TEST_F(QtSchedulerTest, OneShotFiresOnceNotBeforeItsDelay) {
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 firedAfter = -1;
    int fired = 0;
    Timer timer = scheduler.singleShot(30ms, [&] {
        ++fired;
        firedAfter = elapsed.elapsed();
    });
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(spinUntil([&] { return fired > 0; }));
    EXPECT_GE(firedAfter, 30);
    EXPECT_FALSE(timer->isActive());
    spin(60);
    EXPECT_EQ(fired, 1);
}

TEST_F(QtSchedulerTest, DestroyingTheHandleCancelsAndACallbackMayDestroyItsOwnHandle) {
    int fired = 0;
    Timer cancelled = scheduler.singleShot(10ms, [&] { ++fired; });
    cancelled.reset();
    Timer self;
    self = scheduler.singleShot(5ms, [&] {
        ++fired;
        self.reset();
    });
    Timer repeating;
    int ticks = 0;
    repeating = scheduler.periodic(5ms, [&] {
        if (++ticks == 3)
            repeating.reset();
    });
    ASSERT_TRUE(spinUntil([&] { return fired == 1 && ticks == 3; }))
        << "fired " << fired << ", ticks " << ticks;
    // Long past the cancelled timer's delay and three more periods: nothing else comes.
    spin(60);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(ticks, 3);
}

TEST_F(QtSchedulerTest, DelaysBeyondWhatADeadlineHoldsNeverFire) {
    // An absurd stored interval saturates to Duration::max(); such a timer must wait,
    // not fire at once because the deadline's arithmetic overflowed.
    using Years = std::chrono::duration<std::int64_t, std::ratio<31'556'952>>;
    const Duration delays[] = {Duration::max(), std::chrono::duration_cast<Duration>(Years(300)),
                               std::chrono::duration_cast<Duration>(Years(100'000))};
    int fired = 0;
    std::vector<Timer> timers;
    for (const Duration delay : delays) {
        timers.push_back(scheduler.singleShot(delay, [&] { ++fired; }));
        timers.push_back(scheduler.singleShot(
            delay, [&] { ++fired; }, TimerPrecision::Coarse));
        timers.push_back(scheduler.periodic(delay, [&] { ++fired; }));
    }
    spin(50);
    EXPECT_EQ(fired, 0);
    for (const Timer& timer : timers)
        EXPECT_TRUE(timer->isActive());
}

TEST_F(QtSchedulerTest, PeriodicTicksOfWholeSecondsComeTogetherWithoutDrift) {
    // Started 300 ms apart, a tick every second and one every two seconds still come in the
    // same pass of the event loop, so the process wakes once for both.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> everySecond;
    std::vector<qint64> everyTwo;
    Timer one = scheduler.periodic(std::chrono::seconds(1),
                                   [&] { everySecond.push_back(clock.nsecsElapsed()); });
    spin(300);
    Timer two = scheduler.periodic(std::chrono::seconds(2),
                                   [&] { everyTwo.push_back(clock.nsecsElapsed()); });
    ASSERT_TRUE(spinUntil([&] { return everySecond.size() >= 4 && everyTwo.size() >= 2; }))
        << everySecond.size() << " ticks of one second, " << everyTwo.size() << " of two";
    for (const qint64 tick : everyTwo) {
        const auto closest = std::min_element(everySecond.begin(), everySecond.end(),
                                              [&](qint64 a, qint64 b) {
                                                  return std::abs(a - tick) < std::abs(b - tick);
                                              });
        EXPECT_LT(std::abs(*closest - tick), 1'000'000) << "ns between the two timers' ticks";
    }
    // One second apart, every time.
    for (std::size_t i = 1; i < everySecond.size(); ++i)
        EXPECT_NEAR(double(everySecond[i] - everySecond.front()) / 1e9, double(i), 0.25);
}

TEST_F(QtSchedulerTest, PostRunsAfterTheCurrentStep) {
    std::vector<int> order;
    scheduler.post([&] { order.push_back(2); });
    order.push_back(1);
    ASSERT_TRUE(spinUntil([&] { return order.size() >= 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
