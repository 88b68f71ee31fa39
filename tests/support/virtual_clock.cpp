#include "virtual_clock.h"

#include <algorithm>

namespace lumivo::testing {
namespace {

class VirtualTimer final : public TimerHandle {
public:
    VirtualTimer(std::weak_ptr<VirtualClock::State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    ~VirtualTimer() override {
        if (auto state = state_.lock()) {
            if (auto it = state->keyOf.find(id_); it != state->keyOf.end()) {
                state->queue.erase(it->second);
                state->keyOf.erase(it);
            }
        }
    }
    bool isActive() const override {
        auto state = state_.lock();
        return state && state->keyOf.contains(id_);
    }

private:
    std::weak_ptr<VirtualClock::State> state_;
    std::uint64_t id_;
};

} // namespace

VirtualClock::VirtualClock(DateTime start) : state_(std::make_shared<State>()) {
    state_->now = start;
}

VirtualClock::~VirtualClock() = default;

std::uint64_t VirtualClock::add(DateTime due, Entry entry) {
    const std::uint64_t id = ++state_->sequence;
    entry.id = id;
    const Key key{due, id};
    state_->queue.emplace(key, std::move(entry));
    state_->keyOf.emplace(id, key);
    return id;
}

Timer VirtualClock::singleShot(Duration delay, std::function<void()> fn, TimerPrecision) {
    const auto id = add(now() + std::max(delay, Duration::zero()), Entry{std::move(fn)});
    return std::make_unique<VirtualTimer>(state_, id);
}

Timer VirtualClock::periodic(Duration period, std::function<void()> fn) {
    const auto id = add(now() + period, Entry{std::move(fn), period, true});
    return std::make_unique<VirtualTimer>(state_, id);
}

void VirtualClock::post(std::function<void()> fn) {
    add(now(), Entry{std::move(fn)});
}

void VirtualClock::runOne(std::map<Key, Entry>::iterator it) {
    const Key key = it->first;
    Entry entry = std::move(it->second);
    state_->queue.erase(it);
    state_->keyOf.erase(entry.id);
    state_->now = std::max(state_->now, key.first);
    if (entry.repeat) {
        // Re-arm under the same id so the handle still cancels it.
        const Key next{key.first + entry.period, entry.id};
        state_->queue.emplace(next, Entry{entry.fn, entry.period, true, entry.id});
        state_->keyOf.emplace(entry.id, next);
    }
    entry.fn();
}

void VirtualClock::advance(Duration d) {
    const DateTime target = now() + d;
    while (!state_->queue.empty() && state_->queue.begin()->first.first <= target)
        runOne(state_->queue.begin());
    state_->now = std::max(state_->now, target);
}

bool VirtualClock::runNextUntil(DateTime target) {
    if (state_->queue.empty() || state_->queue.begin()->first.first > target)
        return false;
    runOne(state_->queue.begin());
    return true;
}

bool VirtualClock::runNext() {
    if (state_->queue.empty())
        return false;
    runOne(state_->queue.begin());
    return true;
}

} // namespace lumivo::testing
