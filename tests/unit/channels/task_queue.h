#pragma once

// A manual event loop for tests: posted tasks run only when asked to.

#include "channels/loopback_messenger.h"

#include <deque>
#include <functional>
#include <utility>

namespace lumivo::channels::testing {

class TaskQueue {
public:
    PostFunction poster() {
        return [this](std::function<void()> task) { _tasks.push_back(std::move(task)); };
    }

    std::size_t pending() const { return _tasks.size(); }

    // Runs tasks, including those posted meanwhile, until none is left;
    // returns how many ran.
    std::size_t runAll() {
        std::size_t ran = 0;
        while (!_tasks.empty()) {
            auto task = std::move(_tasks.front());
            _tasks.pop_front();
            task();
            ++ran;
        }
        return ran;
    }

private:
    std::deque<std::function<void()>> _tasks;
};

} // namespace lumivo::channels::testing
