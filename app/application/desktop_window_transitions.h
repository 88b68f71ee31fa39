#pragma once

#include "core/async/shared_future.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

namespace lumivo {

// Runs window transitions one at a time, in the order they were asked for. A transition
// that fails does not hold up the ones behind it; its error goes to whoever asked for it.
class DesktopWindowTransitions {
public:
    // Builds and starts the transition's task; called only when its turn has come.
    using Transition = std::function<QCoro::Task<>()>;
    using Completion = SharedFuture<std::monostate>;

    // Queues the transition; the result completes with its outcome (or its error). On an
    // idle queue the transition starts before run() returns.
    Completion run(Transition transition);

    // True when nothing is queued or running.
    bool isIdle() const { return _tail.isReady(); }

private:
    class Latch;

    static QCoro::Task<> runAfter(Completion previous, std::shared_ptr<Latch> queued,
                                  Transition transition);
    static QCoro::Task<> settle(Completion next);

    // The completion of the last queued transition; it never fails.
    Completion _tail = Completion::ready({});
};

} // namespace lumivo
