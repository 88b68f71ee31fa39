#pragma once

#include "core/async/broadcast.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lumivo {

// A current value that others can watch. Unlike Broadcast, a change reaches the listeners
// at once, inside set(), in the order they subscribed; setting an equal value is no change.
// Listeners read the value as it is when they are called, so a listener that sets it again
// leaves every later listener looking at the newest value.
template <typename T> class Observable {
public:
    using Listener = std::function<void(const T&)>;

    Observable() = default;
    explicit Observable(T initial) : _value(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const { return _value; }
    const T& operator*() const { return _value; }
    const T* operator->() const { return &_value; }

    void set(T value) {
        if (value == _value)
            return;
        _value = std::move(value);
        std::erase_if(_listeners, [](const auto& weak) { return weak.expired(); });
        // A listener may subscribe or cancel while we notify: walk a copy.
        const auto listeners = _listeners;
        for (const auto& weak : listeners)
            if (auto listener = weak.lock())
                (*listener)(_value);
    }

    [[nodiscard]] Subscription listen(Listener listener) {
        auto entry = std::make_shared<Listener>(std::move(listener));
        _listeners.push_back(entry);
        return Subscription(std::move(entry));
    }

private:
    T _value{};
    std::vector<std::weak_ptr<Listener>> _listeners;
};

} // namespace lumivo
