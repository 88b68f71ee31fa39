/*
 * Shows one message at a time; each show raises the serial, cancels any pending expiry and, when a
 * scheduler is set, arms a coarse one-shot that hides it after `lifetime`.
 */
#include "presentation/screens/settings_message_bar.h"

namespace lumivo {

SettingsMessageBar::SettingsMessageBar(QObject* parent) : QObject(parent) {}

void SettingsMessageBar::show(const QString& text, bool isError) {
    _text = text;
    _isError = isError;
    _shown = true;
    ++_serial;
    _expiry.reset();
    if (_scheduler)
        _expiry = _scheduler->singleShot(
            lifetime, [this] { hide(); }, TimerPrecision::Coarse);
    emit changed();
}

void SettingsMessageBar::hide() {
    // The expiry is dropped even when nothing is shown.
    _expiry.reset();
    if (!_shown)
        return;
    _shown = false;
    emit changed();
}

} // namespace lumivo
