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
    explicit Subscription(std::shared_ptr<void> token) : token_(std::move(token)) {}
    void cancel() { token_.reset(); }
    explicit operator bool() const { return token_ != nullptr; }

private:
    std::shared_ptr<void> token_;
};

// A broadcast source. Each value reaches the listeners registered when it was emitted,
// on the event loop after the emitting step; a value emitted with no listener is dropped.
template <typename T> class Broadcast {
public:
    using Listener = std::function<void(const T&)>;

    explicit Broadcast(Scheduler& scheduler) : scheduler_(scheduler) {}

    [[nodiscard]] Subscription listen(Listener listener) {
        auto entry = std::make_shared<Listener>(std::move(listener));
        listeners_.push_back(entry);
        return Subscription(std::move(entry));
    }

    void publish(const T& value) {
        std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : listeners_) {
            scheduler_.post([weak, value] {
                if (auto listener = weak.lock())
                    (*listener)(value);
            });
        }
    }

    bool hasListeners() const {
        for (const auto& weak : listeners_)
            if (!weak.expired())
                return true;
        return false;
    }

private:
    Scheduler& scheduler_;
    std::vector<std::weak_ptr<Listener>> listeners_;
};

// A listenable view of a broadcast source.
template <typename T> class Stream {
public:
    explicit Stream(Broadcast<T>& source) : source_(&source) {}
    [[nodiscard]] Subscription listen(typename Broadcast<T>::Listener listener) const {
        return source_->listen(std::move(listener));
    }

private:
    Broadcast<T>* source_;
};

} // namespace lumivo
