/*
 * Checks that a command-line flag matches only as a whole, exact argument. It also checks desktop
 * start-up: render first, then the desktop step, and start the updater only after that step
 * succeeds, without waiting for it. Each failure goes to the report callback.
 */
#include "application/startup.h"
#include "core/diagnostics/diagnostics.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// Matching is case-sensitive and allows no prefix, suffix, value or padding. The flag may sit
// anywhere in the list, and an empty list has none.
TEST(StartupFlagsTest, AFlagCountsOnlyAsAWholeExactArgument) {
    struct Case {
        std::vector<std::string> arguments;
        bool settings;
    };
    const Case cases[] = {
        {{"--settings"}, true},   {{"--lumivo-autostart", "--settings"}, true},
        {{"--Settings"}, false},  {{"--settings=1"}, false},
        {{"--settingsx"}, false}, {{"-settings"}, false},
        {{" --settings"}, false}, {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasFlag(c.arguments, flags::settings), c.settings)
            << (c.arguments.empty() ? "" : c.arguments[0]);
}

// Logs its name before failing, so the log shows which steps were entered even when one throws.
QCoro::Task<> recordStep(std::vector<std::string>* log, std::string name, bool fail) {
    log->push_back(name);
    if (fail)
        throw std::runtime_error(name + " failed");
    co_return;
}

// Suspends until the test resumes it through `waiting`.
struct Suspended {
    std::coroutine_handle<>* waiting;
    bool await_ready() const noexcept { return false; }
    // Hands the handle to the test instead of arranging a resume, so the coroutine stays suspended
    // until the test resumes it.
    void await_suspend(std::coroutine_handle<> handle) const noexcept { *waiting = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<> waitsForever(std::vector<std::string>* log, std::coroutine_handle<>* waiting) {
    log->push_back("updater");
    co_await Suspended{waiting};
    log->push_back("updater done");
}

TEST(StartDesktopAfterRenderingTest, RendersFirstAndStartsTheUpdaterOnlyAfterSuccess) {
    VirtualClock clock;
    std::vector<std::string> log;
    std::vector<std::string> reported;
    auto report = [&](std::exception_ptr e) { reported.push_back(describeException(e)); };

    std::coroutine_handle<> updater;
    // Completes although the updater has not finished: nobody waits for it.
    run(startDesktopAfterRendering([&] { log.push_back("render"); },
                                   [&] { return recordStep(&log, "desktop", false); },
                                   [&] { return waitsForever(&log, &updater); }, report),
        clock);
    EXPECT_EQ(log, (std::vector<std::string>{"render", "desktop", "updater"}));
    EXPECT_TRUE(reported.empty());
    // A non-null handle shows the updater reached its suspension before run returned.
    ASSERT_TRUE(updater);
    updater.resume();
    EXPECT_EQ(log.back(), "updater done");

    log.clear();
    run(startDesktopAfterRendering([&] { log.push_back("render"); },
                                   [&] { return recordStep(&log, "desktop", true); },
                                   [&] { return recordStep(&log, "updater", false); }, report),
        clock);
    // A failing desktop step is reported once with its message, and the updater is never entered.
    EXPECT_EQ(log, (std::vector<std::string>{"render", "desktop"}));
    EXPECT_EQ(reported, std::vector<std::string>{"desktop failed"});

    log.clear();
    reported.clear();
    // An updater that throws is reported through the same callback, and the run still returns.
    run(startDesktopAfterRendering(
            [&] { log.push_back("render"); }, [&] { return recordStep(&log, "desktop", false); },
            []() -> QCoro::Task<> { throw std::runtime_error("feed"); }, report),
        clock);
    EXPECT_EQ(reported, std::vector<std::string>{"feed"});
}

} // namespace
