#include "core/time/qt_scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>

namespace lumivo {
namespace {

// Longest single wait handed to a QTimer; longer delays are chained.
constexpr std::chrono::milliseconds maxChunk = std::chrono::hours(24);

std::chrono::milliseconds ceilMs(Duration d) {
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(d), std::chrono::milliseconds(0));
}

class QtTimer final : public TimerHandle {
public:
    QtTimer(Duration delay, std::function<void()> fn, TimerPrecision precision, bool repeat)
        : fn_(std::move(fn)), period_(delay), repeat_(repeat),
          // A coarse timer may be woken up to 5 % early; that is accepted, not re-armed.
          slackMs_(precision == TimerPrecision::Precise ? 0 : ceilMs(delay).count() / 20),
          timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(precision == TimerPrecision::Precise ? Qt::PreciseTimer
                                                                  : Qt::CoarseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { onTimeout(); });
        arm(delay);
    }

    ~QtTimer() override {
        // The handle may be destroyed from inside its own callback: let Qt delete the
        // QTimer once the timeout signal has returned.
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }

    bool isActive() const override { return active_; }

private:
    void arm(Duration delay) {
        deadline_ = QDeadlineTimer(ceilMs(delay), Qt::PreciseTimer);
        active_ = true;
        startChunk();
    }

    void startChunk() {
        const auto left = std::chrono::milliseconds(std::max<qint64>(deadline_.remainingTime(), 0));
        timer_->start(std::min(left, maxChunk));
    }

    void onTimeout() {
        if (deadline_.remainingTime() > slackMs_) {
            startChunk();
            return;
        }
        if (repeat_) {
            // Next tick from the previous deadline, so ticks do not drift.
            deadline_ += std::chrono::duration_cast<std::chrono::milliseconds>(period_).count();
            if (deadline_.hasExpired())
                deadline_ = QDeadlineTimer(ceilMs(period_), Qt::PreciseTimer);
            startChunk();
        } else {
            active_ = false;
        }
        // Copy: the callback may destroy this handle.
        auto fn = fn_;
        fn();
    }

    std::function<void()> fn_;
    Duration period_;
    bool repeat_;
    qint64 slackMs_;
    bool active_ = false;
    QDeadlineTimer deadline_;
    QTimer* timer_;
};

} // namespace

Timer QtScheduler::singleShot(Duration delay, std::function<void()> fn, TimerPrecision precision) {
    return std::make_unique<QtTimer>(delay, std::move(fn), precision, false);
}

Timer QtScheduler::periodic(Duration period, std::function<void()> fn) {
    return std::make_unique<QtTimer>(period, std::move(fn), TimerPrecision::Precise, true);
}

void QtScheduler::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace lumivo
