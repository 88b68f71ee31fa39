/*
 * Runs a test's timers and posted tasks on virtual time. Each item goes into one queue ordered by
 * due instant and then by a rising id, and a second map from id back to its queue key lets a
 * handle find and remove its own item. The clock holds the shared State strongly and every timer
 * handle holds it weakly, so a handle that outlives the clock does nothing. advance, runNext and
 * runNextUntil all take items from the front of the queue through runOne, which moves time to the
 * item's instant before running it.
 */
#include "virtual_clock.h"

#include <algorithm>

namespace lumivo::testing {
namespace {

class VirtualTimer final : public TimerHandle {
public:
    VirtualTimer(std::weak_ptr<VirtualClock::State> state, std::uint64_t id)
        : _state(std::move(state)), _id(id) {}
    // Cancels by erasing from both maps, keeping them in step; a single-shot that already ran has
    // no keyOf entry, so this does nothing.
    ~VirtualTimer() override {
        if (auto state = _state.lock()) {
            if (auto it = state->keyOf.find(_id); it != state->keyOf.end()) {
                state->queue.erase(it->second);
                state->keyOf.erase(it);
            }
        }
    }
    // A single-shot stops being active once it runs, because runOne erases its id; a periodic
    // stays active because it is re-armed under the same id.
    bool isActive() const override {
        auto state = _state.lock();
        return state && state->keyOf.contains(_id);
    }

private:
    std::weak_ptr<VirtualClock::State> _state;
    std::uint64_t _id;
};

} // namespace

VirtualClock::VirtualClock(DateTime start) : _state(std::make_shared<State>()) {
    _state->now = start;
}

VirtualClock::~VirtualClock() = default;

std::uint64_t VirtualClock::add(DateTime due, Entry entry) {
    // Pre-increment, so the first id is 1. Because the key pairs due time with id, two posts at
    // the same instant with ids 3 and 4 run 3 first.
    const std::uint64_t id = ++_state->sequence;
    entry.id = id;
    const Key key{due, id};
    _state->queue.emplace(key, std::move(entry));
    _state->keyOf.emplace(id, key);
    return id;
}

Timer VirtualClock::singleShot(Duration delay, std::function<void()> fn, TimerPrecision) {
    // Like the real timers, a delay past the end of time waits for ever.
    const auto id =
        add(saturatingAdd(now(), std::max(delay, Duration::zero())), Entry{std::move(fn)});
    return std::make_unique<VirtualTimer>(_state, id);
}

Timer VirtualClock::periodic(Duration period, std::function<void()> fn) {
    const auto id = add(saturatingAdd(now(), period), Entry{std::move(fn), period, true});
    return std::make_unique<VirtualTimer>(_state, id);
}

void VirtualClock::post(std::function<void()> fn) {
    add(now(), Entry{std::move(fn)});
}

// The entry is moved out and erased before fn runs, so fn may arm new items or cancel handles
// while both maps stay consistent.
void VirtualClock::runOne(std::map<Key, Entry>::iterator it) {
    const Key key = it->first;
    Entry entry = std::move(it->second);
    _state->queue.erase(it);
    _state->keyOf.erase(entry.id);
    // max keeps time from going back when an item due before now runs, as after setWallClock jumps
    // ahead.
    _state->now = std::max(_state->now, key.first);
    if (entry.repeat) {
        // Re-arm under the same id so the handle still cancels it.
        const Key next{saturatingAdd(key.first, entry.period), entry.id};
        _state->queue.emplace(next, Entry{entry.fn, entry.period, true, entry.id});
        _state->keyOf.emplace(entry.id, next);
    }
    entry.fn();
}

void VirtualClock::advance(Duration d) {
    const DateTime target = saturatingAdd(now(), d);
    // The front is read again on each pass, so items that callbacks arm within the target also run
    // in this call.
    while (!_state->queue.empty() && _state->queue.begin()->first.first <= target)
        runOne(_state->queue.begin());
    _state->now = std::max(_state->now, target);
}

bool VirtualClock::runNextUntil(DateTime target) {
    if (_state->queue.empty() || _state->queue.begin()->first.first > target)
        return false;
    runOne(_state->queue.begin());
    return true;
}

bool VirtualClock::runNext() {
    if (_state->queue.empty())
        return false;
    runOne(_state->queue.begin());
    return true;
}

} // namespace lumivo::testing
