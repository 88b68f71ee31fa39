#pragma once

#include "core/diagnostics/diagnostics.h"

#include <qcoro/qcorotask.h>

// Asynchronous operations are QCoro tasks (QCoro::Task<T>). They start eagerly and run on the
// one event loop until their first real suspension.
//
// The co_await temporaries rule. GCC 12 destroys some temporaries of a co_await expression
// twice: a lambda, a std::function or a braced aggregate built inside the expression, e.g.
//
//     co_await run(std::function<void()>([&] { ... }));   // destroyed twice: heap corruption
//     co_await show(Notification{.id = 1, ...});           // likewise
//
// Build such values as named locals first and move them in:
//
//     std::function<void()> step = [&] { ... };
//     co_await run(std::move(step));
//
// The locals in the code that look redundant are there for this reason; keep them. (Plain
// values such as strings, integers and moved tasks are unaffected.)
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
