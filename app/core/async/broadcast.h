#pragma once

#include "core/time/scheduler.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumivo {

// Keeps a listener registered; destroying it unsubscribes, also from deliveries already
// queued.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<void> token) : _token(std::move(token)) {}
    void cancel() { _token.reset(); }
    explicit operator bool() const { return _token != nullptr; }

private:
    std::shared_ptr<void> _token;
};

// A broadcast source. Each value reaches the listeners registered when it was emitted,
// on the event loop after the emitting step; a value emitted with no listener is dropped.
template <typename T> class Broadcast {
public:
    using Listener = std::function<void(const T&)>;

    explicit Broadcast(Scheduler& scheduler) : _scheduler(scheduler) {}

    [[nodiscard]] Subscription listen(Listener listener) {
        auto entry = std::make_shared<Listener>(std::move(listener));
        _listeners.push_back(entry);
        return Subscription(std::move(entry));
    }

    void publish(const T& value) {
        std::erase_if(_listeners, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : _listeners) {
            _scheduler.post([weak, value] {
                if (auto listener = weak.lock())
                    (*listener)(value);
            });
        }
    }

    bool hasListeners() const {
        for (const auto& weak : _listeners)
            if (!weak.expired())
                return true;
        return false;
    }

private:
    Scheduler& _scheduler;
    std::vector<std::weak_ptr<Listener>> _listeners;
};

// A listenable view of a broadcast source.
template <typename T> class Stream {
public:
    explicit Stream(Broadcast<T>& source) : _source(&source) {}
    [[nodiscard]] Subscription listen(typename Broadcast<T>::Listener listener) const {
        return _source->listen(std::move(listener));
    }

private:
    Broadcast<T>* _source;
};

} // namespace lumivo
