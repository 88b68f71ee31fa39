#include "core/time/qt_scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>

namespace lumivo {
namespace {

// Longest single wait handed to a QTimer; longer delays are chained.
constexpr std::chrono::milliseconds maxChunk = std::chrono::hours(24);

// A QDeadlineTimer counts nanoseconds in 64 bits, so it cannot aim further than about 292
// years ahead: beyond that its arithmetic overflows into the past and the timer fires at
// once. A delay longer than this (an absurd stored interval, say) waits for ever instead.
constexpr Duration longestDeadline = std::chrono::hours(24 * 365 * 100);

std::chrono::milliseconds ceilMs(Duration d) {
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(d), std::chrono::milliseconds(0));
}

class QtTimer final : public TimerHandle {
public:
    QtTimer(Duration delay, std::function<void()> fn, TimerPrecision precision, bool repeat)
        : _fn(std::move(fn)), _period(delay), _repeat(repeat),
          // A coarse timer may be woken up to 5 % early; that is accepted, not re-armed.
          _slackMs(precision == TimerPrecision::Precise ? 0 : ceilMs(delay).count() / 20),
          _timer(new QTimer) {
        _timer->setSingleShot(true);
        _timer->setTimerType(precision == TimerPrecision::Precise ? Qt::PreciseTimer
                                                                  : Qt::CoarseTimer);
        QObject::connect(_timer, &QTimer::timeout, _timer, [this] { onTimeout(); });
        arm(repeat ? alignedFirstTick(delay) : delay);
    }

    ~QtTimer() override {
        // The handle may be destroyed from inside its own callback: let Qt delete the
        // QTimer once the timeout signal has returned.
        _timer->stop();
        _timer->disconnect();
        _timer->deleteLater();
    }

    bool isActive() const override { return _active; }

private:
    // Ticks of periods in whole seconds fall on whole seconds of the monotonic clock, so that
    // the process's periodic timers (a countdown each second, a poll every two) fire together
    // and wake it once: the first tick comes at the whole second nearest to one period away.
    static Duration alignedFirstTick(Duration period) {
        const qint64 periodMs = ceilMs(period).count();
        if (periodMs < 1000 || periodMs % 1000 != 0)
            return period;
        const qint64 now = QDeadlineTimer::current(Qt::PreciseTimer).deadline();
        const qint64 first = (now + periodMs + 500) / 1000 * 1000;
        return std::chrono::milliseconds(first - now);
    }

    void arm(Duration delay) {
        _deadline = delay > longestDeadline ? QDeadlineTimer(QDeadlineTimer::Forever)
                                            : QDeadlineTimer(ceilMs(delay), Qt::PreciseTimer);
        _active = true;
        startChunk();
    }

    void startChunk() {
        if (_deadline.isForever())
            return;
        const auto left = std::chrono::milliseconds(std::max<qint64>(_deadline.remainingTime(), 0));
        _timer->start(std::min(left, maxChunk));
    }

    void onTimeout() {
        if (_deadline.remainingTime() > _slackMs) {
            startChunk();
            return;
        }
        if (_repeat) {
            // Next tick from the previous deadline, so ticks do not drift.
            _deadline += std::chrono::duration_cast<std::chrono::milliseconds>(_period).count();
            if (_deadline.hasExpired())
                _deadline = QDeadlineTimer(ceilMs(_period), Qt::PreciseTimer);
            startChunk();
        } else {
            _active = false;
        }
        // Copy: the callback may destroy this handle.
        auto fn = _fn;
        fn();
    }

    std::function<void()> _fn;
    Duration _period;
    bool _repeat;
    qint64 _slackMs;
    bool _active = false;
    QDeadlineTimer _deadline;
    QTimer* _timer;
};

} // namespace

Timer QtScheduler::singleShot(Duration delay, std::function<void()> fn, TimerPrecision precision) {
    return std::make_unique<QtTimer>(delay, std::move(fn), precision, false);
}

Timer QtScheduler::periodic(Duration period, std::function<void()> fn) {
    // Whole seconds: aligned (see alignedFirstTick) and coarse, so that Qt rounds ticks that
    // are due within a few milliseconds of each other to the same moment.
    const bool wholeSeconds = ceilMs(period).count() >= 1000 && ceilMs(period).count() % 1000 == 0;
    return std::make_unique<QtTimer>(
        period, std::move(fn), wholeSeconds ? TimerPrecision::Coarse : TimerPrecision::Precise,
        true);
}

void QtScheduler::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace lumivo
