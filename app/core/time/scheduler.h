#pragma once

#include "core/time/clock.h"

#include <functional>
#include <memory>

namespace lumivo {

// An armed timer. Destroying the handle cancels it; a fired one-shot stays inert.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual bool isActive() const = 0;
};

using Timer = std::unique_ptr<TimerHandle>;

enum class TimerPrecision { Coarse, Precise };

// Source of every timer of the application module, so that tests can run on virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs fn once after delay (zero for a negative delay).
    [[nodiscard]] virtual Timer singleShot(Duration delay, std::function<void()> fn,
                                           TimerPrecision precision = TimerPrecision::Precise) = 0;
    // Runs fn every period until the handle is destroyed.
    [[nodiscard]] virtual Timer periodic(Duration period, std::function<void()> fn) = 0;
    // Runs fn on the event loop after the current step; it cannot be cancelled.
    virtual void post(std::function<void()> fn) = 0;
};

} // namespace lumivo
