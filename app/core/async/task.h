#pragma once

#include "core/diagnostics/diagnostics.h"

#include <qcoro/qcorotask.h>

namespace lumivo {

namespace detail {
inline QCoro::Task<> reportFailures(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandledError(std::current_exception());
    }
}
} // namespace detail

// Starts a task nobody awaits; its failure goes to the global error handler.
inline void spawn(QCoro::Task<> task) {
    // The returned task may be dropped: the coroutine keeps running until it finishes.
    [[maybe_unused]] auto running = detail::reportFailures(std::move(task));
}

} // namespace lumivo
