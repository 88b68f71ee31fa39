#pragma once

#include "application/desktop_behavior_settings.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

namespace lumivo {

// One row of the Desktop card: a switch, or the update check's action row.
struct DesktopSettingsRow {
    QString key;
    bool isSwitch = true;
    QString glyph;
    QString title;
    QString subtitle;
    bool value = false;
    // The switch shows its value but cannot be moved (a change is under way).
    bool busy = false;

    bool operator==(const DesktopSettingsRow&) const = default;
};

// The "Desktop" card: the desktop-behaviour switches, the update check and the notice about
// closing the window. It shows the behaviour settings it is given and reports the user's
// input through its callbacks; a switch moves only when the card is given new settings.
class DesktopSettingsCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's state owns its Desktop card.")

    Q_PROPERTY(QString title READ title CONSTANT)
    // The rows top to bottom: {key, kind ("switch" or "action"), glyph, title, subtitle,
    // value, busy, enabled}.
    Q_PROPERTY(QVariantList rows READ rowsForView NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // What does not work on this desktop and what that means, one text each (may be empty).
    Q_PROPERTY(QStringList problems READ problems NOTIFY changed)

public:
    struct Callbacks {
        std::function<void(bool)> onLaunchAtLoginChanged;
        std::function<void(bool)> onOpenWindowAtLaunchChanged;
        std::function<void(bool)> onShowTrayCountdownChanged;
        std::function<void(bool)> onShowAcrossWorkspacesChanged;
        // Without it the card has no update row.
        std::function<void()> onCheckForUpdates;
    };

    static constexpr const char* launchAtLoginKey = "launch-at-login";
    static constexpr const char* openWindowAtLaunchKey = "open-window-at-launch";
    static constexpr const char* trayCountdownKey = "tray-countdown";
    static constexpr const char* showAcrossWorkspacesKey = "show-across-workspaces";
    static constexpr const char* checkForUpdatesKey = "check-for-updates";

    explicit DesktopSettingsCard(QObject* parent = nullptr);

    QString title() const { return QStringLiteral("Desktop"); }

    // The rows for these values.
    static std::vector<DesktopSettingsRow> rowsFor(const DesktopBehaviorSettings& settings,
                                                   bool trayTitleSupported,
                                                   bool hasCheckForUpdates);
    // The notice below the rows, naming the desktop session when it is known.
    static QString noticeFor(const std::optional<QString>& desktopEnvironmentLabel);

    std::vector<DesktopSettingsRow> rows() const;
    QVariantList rowsForView() const;
    QString notice() const { return noticeFor(_desktopEnvironmentLabel); }
    const DesktopBehaviorSettings& settings() const { return _settings; }

    void setSettings(const DesktopBehaviorSettings& settings);
    void setTrayTitleSupported(bool supported);
    void setDesktopEnvironmentLabel(std::optional<QString> label);
    // Why the user's idle time cannot be read on this desktop, while it cannot.
    void setIdleDetectionProblem(std::optional<QString> reason);
    // Why the settings cannot be saved, while they cannot.
    void setSaveProblem(std::optional<QString> reason);
    QStringList problems() const;
    void setCallbacks(Callbacks callbacks);

    // The user moved the switch of the row with this key; a busy or unknown row does nothing.
    Q_INVOKABLE void toggle(const QString& key, bool value);
    // The update row was pressed.
    Q_INVOKABLE void checkForUpdates();

signals:
    void changed();

private:
    DesktopBehaviorSettings _settings;
    bool _trayTitleSupported = false;
    std::optional<QString> _desktopEnvironmentLabel;
    std::optional<QString> _idleDetectionProblem;
    std::optional<QString> _saveProblem;
    Callbacks _callbacks;
};

} // namespace lumivo
