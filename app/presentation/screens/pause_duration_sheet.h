#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace lumivo {

// The pause-duration sheet: the choices the settings page offers when the timer is switched
// off, and the answer the user gives. The page asks with prompt(); the view shows the sheet
// while `open` and closes it with one of the answers below. Closing it any other way
// (a tap outside, Escape) is dismiss().
class PauseDurationSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's state owns its pause sheet.")

    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    // One entry per duration: {minutes, label}, in the order shown.
    Q_PROPERTY(QVariantList choices READ choices CONSTANT)
    Q_PROPERTY(QString turnOffLabel READ turnOffLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)

public:
    // The answers besides a duration in minutes.
    static constexpr int turnOffAnswer = 0;
    static constexpr int cancelAnswer = -1;
    static constexpr double headerAllowance = 72;
    static constexpr double minScrollHeight = 140;
    static constexpr double maxScrollHeight = 520;

    explicit PauseDurationSheet(QObject* parent = nullptr);
    // A prompt still waiting is answered with nothing.
    ~PauseDurationSheet() override;

    bool isOpen() const { return static_cast<bool>(_pending); }
    QString title() const { return QStringLiteral("Pause Break Timer For"); }
    QVariantList choices() const;
    QString turnOffLabel() const { return QStringLiteral("Turn Off Until I Enable"); }
    QString cancelLabel() const { return QStringLiteral("Cancel"); }

    // Opens the sheet and waits for its answer: a duration in minutes, turnOffAnswer,
    // cancelAnswer, or nothing when it was dismissed. A newer prompt dismisses an older one.
    QCoro::Task<std::optional<int>> prompt();

    // A duration row; minutes that are not among the choices are ignored.
    Q_INVOKABLE void choose(int minutes);
    Q_INVOKABLE void turnOff();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismiss();

    // How tall the sheet may be in a window of this size: 82 % of the height in a landscape
    // window, else 62 %.
    Q_INVOKABLE static double maxHeight(double windowWidth, double windowHeight);
    // How tall its scrolling rows may be: maxHeight less the title, within 140..520.
    Q_INVOKABLE static double scrollHeight(double windowWidth, double windowHeight);

signals:
    void changed();

private:
    struct Pending {
        std::optional<int> answer;
        bool answered = false;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return pending->answered; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
        std::optional<int> await_resume() const noexcept { return pending->answer; }
    };

    void _finish(std::optional<int> answer, bool notify = true);

    std::shared_ptr<Pending> _pending;
};

} // namespace lumivo
