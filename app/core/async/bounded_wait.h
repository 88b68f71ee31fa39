#pragma once

#include "core/time/clock.h"
#include "core/time/scheduler.h"

#include <exception>
#include <qcoro/qcorotask.h>

namespace lumivo {

// How a wait with a time limit ended.
struct BoundedWaitResult {
    bool timedOut = false;
    // The task's failure, when it failed within the limit.
    std::exception_ptr error;

    bool succeeded() const { return !timedOut && !error; }
};

// Waits for `task` for at most `limit` on the scheduler's time. Never throws: the task's
// failure is handed back in the result. A task still running at the limit goes on by itself
// and whatever it ends with is dropped.
QCoro::Task<BoundedWaitResult> waitAtMost(Scheduler& scheduler, Duration limit, QCoro::Task<> task);

} // namespace lumivo
