#include "application/desktop_window_transitions.h"

#include <coroutine>
#include <vector>

namespace lumivo {

// Opened once the transition is the queue's tail, so that a transition which queues another
// as it starts puts that one behind itself.
class DesktopWindowTransitions::Latch {
public:
    // Refers to the latch: awaitables may be copied on their way to the coroutine.
    class Awaiter {
    public:
        explicit Awaiter(Latch& latch) : _latch(&latch) {}
        bool await_ready() const noexcept { return _latch->_open; }
        void await_suspend(std::coroutine_handle<> handle) { _latch->_waiting.push_back(handle); }
        void await_resume() const noexcept {}

    private:
        Latch* _latch;
    };

    Awaiter wait() { return Awaiter(*this); }

    void open() {
        _open = true;
        auto waiting = std::move(_waiting);
        for (auto handle : waiting)
            handle.resume();
    }

private:
    bool _open = false;
    std::vector<std::coroutine_handle<>> _waiting;
};

DesktopWindowTransitions::Completion DesktopWindowTransitions::run(Transition transition) {
    auto queued = std::make_shared<Latch>();
    Completion next = Completion::fromVoidTask(runAfter(_tail, queued, std::move(transition)));
    _tail = Completion::fromVoidTask(settle(next));
    queued->open();
    return next;
}

QCoro::Task<> DesktopWindowTransitions::runAfter(Completion previous, std::shared_ptr<Latch> queued,
                                                 Transition transition) {
    co_await queued->wait();
    // The tail never fails (settle swallows), so this only waits for our turn.
    co_await previous;
    co_await transition();
}

QCoro::Task<> DesktopWindowTransitions::settle(Completion next) {
    try {
        co_await next;
    } catch (...) {
        // The caller of run() sees this error; the queue goes on.
    }
}

} // namespace lumivo
