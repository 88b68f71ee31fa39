/*
 * Holds the Desktop card's state and turns it into the rows, the notice and the problem texts that
 * the view reads. Most setters store a value and emit changed only when it differs, so the view
 * re-reads rows, notice and problems together. The rows are rebuilt from the stored state on every
 * read through the static rowsFor. toggle searches that same list, so a row the current state
 * hides cannot be toggled. User input leaves only through the callbacks, and a switch shows a new
 * value only once the owner passes new settings.
 */
#include "presentation/cards/desktop_settings_card.h"

#include "application/desktop_tray_menu.h"

#include <QVariantMap>

namespace lumivo {

DesktopSettingsCard::DesktopSettingsCard(QObject* parent) : QObject(parent) {}

// Builds the rows in display order, and three of them are conditional. Example: with launch at
// login unavailable, trayTitleSupported false and no update callback, only the open-window and
// tray-countdown rows remain, two in all; with everything present there are five.
std::vector<DesktopSettingsRow>
DesktopSettingsCard::rowsFor(const DesktopBehaviorSettings& settings, bool trayTitleSupported,
                             bool hasCheckForUpdates) {
    std::vector<DesktopSettingsRow> rows;
    // Only this row can be busy, taken from updatingLaunchAtLogin; every other row passes false.
    if (settings.launchAtLoginAvailable)
        rows.push_back({launchAtLoginKey, true, QStringLiteral("power"),
                        QStringLiteral("Launch at login"),
                        QStringLiteral("Start Lumivo automatically when you sign in."),
                        settings.launchAtLogin, settings.updatingLaunchAtLogin});
    rows.push_back(
        {openWindowAtLaunchKey, true, QStringLiteral("window"),
         QStringLiteral("Open window at launch"),
         QStringLiteral("Show Settings when Lumivo starts instead of staying quietly in the tray."),
         settings.openWindowAtLaunch, false});
    // The subtitle follows trayTitleSupported: the countdown sits beside the icon when tray titles
    // work, otherwise in the menu.
    rows.push_back(
        {trayCountdownKey, true, QStringLiteral("timer-outline"), QStringLiteral("Tray countdown"),
         trayTitleSupported ? QStringLiteral("Show the remaining time beside the tray icon.")
                            : QStringLiteral("Show the remaining time in the tray menu."),
         settings.showTrayCountdown, false});
    // Shares the trayTitleSupported flag, so without tray titles this row is absent as well.
    if (trayTitleSupported)
        rows.push_back(
            {showAcrossWorkspacesKey, true, QStringLiteral("dashboard"),
             QStringLiteral("Show across workspaces"),
             QStringLiteral("Keep break reminders visible over other Spaces and full-screen apps."),
             settings.showAcrossWorkspaces, false});
    // An action row, with isSwitch and value false; toggle skips it, and a press reaches
    // checkForUpdates instead.
    if (hasCheckForUpdates)
        rows.push_back({checkForUpdatesKey, false, QStringLiteral("download"),
                        QStringLiteral("Check for updates"),
                        QStringLiteral("Look for a signed Lumivo Desktop update."), false, false});
    return rows;
}

// With no label the closing sentence is followed by the fullscreen sentence; with label "X" it
// reads "… in the tray. X detected; multi-monitor …".
QString DesktopSettingsCard::noticeFor(const std::optional<QString>& desktopEnvironmentLabel) {
    const QString closing = QStringLiteral("Closing the window keeps Lumivo running in the tray.");
    if (!desktopEnvironmentLabel)
        return closing + QStringLiteral(" Break reminders stay fullscreen and always on top.");
    return closing + QLatin1Char(' ') + *desktopEnvironmentLabel +
           QStringLiteral(" detected; multi-monitor break enforcement is under active validation.");
}

void DesktopSettingsCard::setIdleDetectionProblem(std::optional<QString> reason) {
    // Two empty optionals compare equal, so clearing a problem that is already clear emits
    // nothing.
    if (reason == _idleDetectionProblem)
        return;
    _idleDetectionProblem = std::move(reason);
    emit changed();
}

void DesktopSettingsCard::setSaveProblem(std::optional<QString> reason) {
    if (reason == _saveProblem)
        return;
    _saveProblem = std::move(reason);
    emit changed();
}

// One text per present problem, idle detection first; with neither set the list is empty.
QStringList DesktopSettingsCard::problems() const {
    QStringList out;
    if (_idleDetectionProblem)
        out.push_back(QStringLiteral("Idle detection is unavailable on this desktop: ") +
                      *_idleDetectionProblem +
                      QStringLiteral(" Breaks keep their schedule while you are away."));
    // The stored reason goes through std::string both ways because desktopSaveProblemText takes
    // and returns one.
    if (_saveProblem)
        out.push_back(QString::fromStdString(desktopSaveProblemText(_saveProblem->toStdString())));
    return out;
}

std::vector<DesktopSettingsRow> DesktopSettingsCard::rows() const {
    // The update row exists exactly when onCheckForUpdates is set, so replacing the callbacks can
    // add or drop it.
    return rowsFor(_settings, _trayTitleSupported, static_cast<bool>(_callbacks.onCheckForUpdates));
}

// enabled is the inverse of busy, so a busy row keeps showing its value but is disabled.
QVariantList DesktopSettingsCard::rowsForView() const {
    QVariantList out;
    for (const DesktopSettingsRow& row : rows())
        out.push_back(QVariantMap{
            {QStringLiteral("key"), row.key},
            {QStringLiteral("kind"),
             row.isSwitch ? QStringLiteral("switch") : QStringLiteral("action")},
            {QStringLiteral("glyph"), row.glyph},
            {QStringLiteral("title"), row.title},
            {QStringLiteral("subtitle"), row.subtitle},
            {QStringLiteral("value"), row.value},
            {QStringLiteral("busy"), row.busy},
            {QStringLiteral("enabled"), !row.busy},
        });
    return out;
}

void DesktopSettingsCard::setSettings(const DesktopBehaviorSettings& settings) {
    if (settings == _settings)
        return;
    _settings = settings;
    emit changed();
}

void DesktopSettingsCard::setTrayTitleSupported(bool supported) {
    if (supported == _trayTitleSupported)
        return;
    _trayTitleSupported = supported;
    emit changed();
}

void DesktopSettingsCard::setDesktopEnvironmentLabel(std::optional<QString> label) {
    if (label == _desktopEnvironmentLabel)
        return;
    _desktopEnvironmentLabel = std::move(label);
    emit changed();
}

// Emits unconditionally, because std::function values cannot be compared and a changed
// onCheckForUpdates changes the rows.
void DesktopSettingsCard::setCallbacks(Callbacks callbacks) {
    _callbacks = std::move(callbacks);
    emit changed();
}

// Matches against the current rows, not the key constants, so a hidden row's key or the action
// row's key is ignored. A busy row returns without any call. The value is not stored here.
void DesktopSettingsCard::toggle(const QString& key, bool value) {
    for (const DesktopSettingsRow& row : rows()) {
        if (row.key != key || !row.isSwitch)
            continue;
        if (row.busy)
            return;
        const std::function<void(bool)>* callback = nullptr;
        if (key == QLatin1String(launchAtLoginKey))
            callback = &_callbacks.onLaunchAtLoginChanged;
        else if (key == QLatin1String(openWindowAtLaunchKey))
            callback = &_callbacks.onOpenWindowAtLaunchChanged;
        else if (key == QLatin1String(trayCountdownKey))
            callback = &_callbacks.onShowTrayCountdownChanged;
        else if (key == QLatin1String(showAcrossWorkspacesKey))
            callback = &_callbacks.onShowAcrossWorkspacesChanged;
        // A known key whose callback is unset does nothing.
        if (callback && *callback)
            (*callback)(value);
        return;
    }
}

// With no callback there is no update row either, so this call has nothing to do.
void DesktopSettingsCard::checkForUpdates() {
    if (_callbacks.onCheckForUpdates)
        _callbacks.onCheckForUpdates();
}

} // namespace lumivo
