/*
 * Drives a one-question sheet for picking a pause duration and hands the answer to a suspended
 * coroutine. prompt quietly settles any earlier question, creates a shared Pending record, emits
 * changed and waits on it. choose, turnOff, cancel and dismiss settle it through _finish, which
 * stores the answer, notifies and resumes the waiter. The destructor settles a pending question
 * with no answer and no signal.
 */
#include "presentation/screens/pause_duration_sheet.h"

#include "presentation/screens/settings_form.h"

#include <QVariantMap>
#include <algorithm>
#include <utility>

namespace lumivo {

PauseDurationSheet::PauseDurationSheet(QObject* parent) : QObject(parent) {}

PauseDurationSheet::~PauseDurationSheet() {
    _finish(std::nullopt, false);
}

QVariantList PauseDurationSheet::choices() const {
    QVariantList out;
    // One map per allowed duration, in SettingsForm's order, with its minutes as an int and
    // pauseChoiceLabel's text.
    for (std::int64_t minutes : SettingsForm::pauseDurationChoices)
        out.push_back(QVariantMap{{QStringLiteral("minutes"), int(minutes)},
                                  {QStringLiteral("label"), pauseChoiceLabel(minutes)}});
    return out;
}

QCoro::Task<std::optional<int>> PauseDurationSheet::prompt() {
    _finish(std::nullopt, false);
    auto pending = std::make_shared<Pending>();
    _pending = pending;
    emit changed();
    // A local, not a temporary of the co_await expression: GCC 12 destroys such temporaries
    // twice.
    Awaiter answer{pending};
    co_return co_await answer;
}

void PauseDurationSheet::choose(int minutes) {
    const auto& choices = SettingsForm::pauseDurationChoices;
    // A value not in the allowed list is ignored and leaves the question open.
    if (std::find(choices.begin(), choices.end(), minutes) != choices.end())
        _finish(minutes);
}

void PauseDurationSheet::turnOff() {
    _finish(turnOffAnswer);
}

void PauseDurationSheet::cancel() {
    _finish(cancelAnswer);
}

// Closing the sheet answers with no value, which differs from the dedicated answers that turnOff
// and cancel give.
void PauseDurationSheet::dismiss() {
    _finish(std::nullopt);
}

double PauseDurationSheet::maxHeight(double windowWidth, double windowHeight) {
    // A 1200 × 800 window gives 800 × 0.82 = 656; an 800 × 1200 window gives 1200 × 0.62 = 744.
    return windowHeight * (windowWidth > windowHeight ? 0.82 : 0.62);
}

double PauseDurationSheet::scrollHeight(double windowWidth, double windowHeight) {
    // The height left after headerAllowance, kept within minScrollHeight..maxScrollHeight.
    return std::clamp(maxHeight(windowWidth, windowHeight) - headerAllowance, minScrollHeight,
                      maxScrollHeight);
}

void PauseDurationSheet::_finish(std::optional<int> answer, bool notify) {
    // Taking the record out first makes a second settle a no-op and lets the resumed prompt start
    // a new question without seeing the old one.
    std::shared_ptr<Pending> pending = std::exchange(_pending, nullptr);
    if (!pending)
        return;
    pending->answer = answer;
    pending->answered = true;
    if (notify)
        emit changed();
    // The prompt carries on here, before the view hears any more.
    if (auto waiter = std::exchange(pending->waiter, nullptr))
        waiter.resume();
}

} // namespace lumivo
