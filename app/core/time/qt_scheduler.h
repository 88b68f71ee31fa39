#pragma once

#include "core/time/scheduler.h"

namespace lumivo {

// Timers on the Qt event loop. One-shot timers aim at a monotonic deadline: they re-arm
// when Qt wakes them early and chain when the delay exceeds what a QTimer holds.
class QtScheduler final : public Scheduler {
public:
    Timer singleShot(Duration delay, std::function<void()> fn,
                     TimerPrecision precision = TimerPrecision::Precise) override;
    Timer periodic(Duration period, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
};

} // namespace lumivo
