/*
 * Orders start-up: the UI renders first, then the desktop initializes, and only when that succeeds
 * does the updater start; errors from either step go to the reporter instead of out of the task.
 */
#include "application/startup.h"

#include <algorithm>

namespace lumivo {

bool hasFlag(const std::vector<std::string>& arguments, std::string_view flag) {
    // Only whole arguments match, so a flag with a value attached does not count.
    return std::any_of(arguments.begin(), arguments.end(),
                       [flag](const std::string& argument) { return argument == flag; });
}

namespace {
// Starts the updater so that a failure before its first suspension is caught as well.
QCoro::Task<> runUpdater(AsyncStep initializeUpdater, ErrorReporter report) {
    try {
        co_await initializeUpdater();
    } catch (...) {
        report(std::current_exception());
    }
}
} // namespace

QCoro::Task<> startDesktopAfterRendering(std::function<void()> render, AsyncStep initializeDesktop,
                                         AsyncStep initializeUpdater, ErrorReporter report) {
    render();
    try {
        co_await initializeDesktop();
    } catch (...) {
        report(std::current_exception());
        co_return;
    }
    [[maybe_unused]] auto updater = runUpdater(std::move(initializeUpdater), std::move(report));
}

} // namespace lumivo
