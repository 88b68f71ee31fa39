#pragma once

#include "core/async/broadcast.h"
#include "core/time/clock.h"
#include "core/time/scheduler.h"
#include "presentation/cards/desktop_settings_card.h"
#include "presentation/cards/settings_form_fields.h"
#include "presentation/cards/stats_overview_card.h"
#include "presentation/screens/desktop_root_state.h"
#include "presentation/screens/pause_duration_sheet.h"
#include "presentation/screens/settings_form.h"
#include "presentation/screens/settings_message_bar.h"
#include "presentation/screens/settings_screen_services.h"

#include <QMetaObject>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace lumivo {

class BreakRuntime;

// The application's lifecycle as the settings page follows it: only `resumed` counts as
// being in the foreground.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// The controls of the settings form.
enum class SettingsControl {
    interval,
    breakDuration,
    postponeDuration,
    maxConsecutiveSkips,
    warningNotifications,
    playSoundOnBreakStart,
    playSoundOnBreakEnd,
    strictMode,
    naturalBreaks,
};

// The state of the settings page: the form and its cards, the timer switch with the pause
// sheet, the live countdown to the next break, postponing, the desktop-behaviour switches,
// the update check and the message bar. The views bind to its properties and forward input
// to its invokables.
//
// The page does not own the break timer; the runtime does. The page keeps copies of a few of
// the runtime's values for display and refreshes them as the countdown goes: it polls the
// deadline every 10 seconds (and whenever it runs out or is unknown, and whenever the
// automatic pause reason changes: the end of a hold moves the deadline) and the automatic
// pause reason every 5 seconds (every 2 while paused automatically). The countdown ticks
// once a second while the application is in the foreground; a page that follows the
// application's state starts from it, so one made behind a hidden window waits. After the
// timer is started or the application returns, a primer reads the deadline every 500 ms
// until it is known (6 tries). While the timer is off for a timed pause, one timer waits
// for the pause's end (the runtime's pausedUntil), when the runtime turns itself on: the
// page then shows it running and counts down to that cycle's deadline.
//
// An edit stores the value, saves the whole form and, while the timer runs, hands the form
// to the runtime. A choice list then says "Changes Saved", or, while the preference file
// cannot be written (the store keeps the values in memory), that the change holds only
// until the program quits, and why. Only an interval edit keeps the time already spent in
// the cycle (unless the pending break is a postponed one); every other edit keeps the
// pending deadline.
//
// The page lives while it is in the window: made by QML (services and section set, then the
// page loads) or from C++ with its services (loads at once). Switching sections keeps the
// same state. Once disposed nothing changes any more and no message appears; work still
// under way finishes quietly.
class SettingsScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(lumivo::SettingsScreenServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY sectionChanged)
    // "timer", "statistics", "desktop", "routine", "behavior": the section's blocks in order.
    Q_PROPERTY(QStringList blocks READ blocks NOTIFY sectionChanged)

    // The Timer card.
    Q_PROPERTY(QString timerCardTitle READ timerCardTitle CONSTANT)
    // The timer switch's name for screen readers.
    Q_PROPERTY(QString timerSwitchLabel READ timerSwitchLabel CONSTANT)
    Q_PROPERTY(bool timerActive READ isTimerActive NOTIFY changed)
    Q_PROPERTY(QString statusHeadline READ statusHeadline NOTIFY changed)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(bool pausedAutomatically READ isPausedAutomatically NOTIFY changed)
    Q_PROPERTY(QString postponeLabel READ postponeLabel NOTIFY changed)
    Q_PROPERTY(bool postponeEnabled READ isPostponeEnabled NOTIFY changed)
    // Why the postpone button is off, for screen readers (they are not told a button is
    // disabled): empty while it is on.
    Q_PROPERTY(QString postponeUnavailableText READ postponeUnavailableText NOTIFY changed)

    // The Routine and Behavior cards.
    Q_PROPERTY(QString routineCardTitle READ routineCardTitle CONSTANT)
    Q_PROPERTY(QString behaviorCardTitle READ behaviorCardTitle CONSTANT)
    Q_PROPERTY(bool strictMode READ strictMode NOTIFY changed)
    Q_PROPERTY(lumivo::SettingsChoiceField* intervalField READ intervalField CONSTANT)
    Q_PROPERTY(lumivo::SettingsChoiceField* breakDurationField READ breakDurationField CONSTANT)
    Q_PROPERTY(
        lumivo::SettingsChoiceField* postponeDurationField READ postponeDurationField CONSTANT)
    Q_PROPERTY(lumivo::SettingsChoiceField* maxConsecutiveSkipsField READ maxConsecutiveSkipsField
                   CONSTANT)
    Q_PROPERTY(lumivo::SettingsSwitchField* warningNotificationsSwitch READ
                   warningNotificationsSwitch CONSTANT)
    Q_PROPERTY(
        lumivo::SettingsSwitchField* breakStartSoundSwitch READ breakStartSoundSwitch CONSTANT)
    Q_PROPERTY(lumivo::SettingsSwitchField* breakEndSoundSwitch READ breakEndSoundSwitch CONSTANT)
    Q_PROPERTY(lumivo::SettingsSwitchField* strictModeSwitch READ strictModeSwitch CONSTANT)
    Q_PROPERTY(lumivo::SettingsSwitchField* naturalBreaksSwitch READ naturalBreaksSwitch CONSTANT)

    Q_PROPERTY(lumivo::DesktopSettingsCard* desktopCard READ desktopCard CONSTANT)
    Q_PROPERTY(lumivo::StatsOverviewCard* statsCard READ statsCard CONSTANT)
    Q_PROPERTY(lumivo::PauseDurationSheet* pauseSheet READ pauseSheet CONSTANT)
    Q_PROPERTY(lumivo::SettingsMessageBar* messageBar READ messageBar CONSTANT)

public:
    static constexpr Duration tickPeriod = std::chrono::seconds(1);
    static constexpr Duration primerPeriod = std::chrono::milliseconds(500);
    static constexpr int primerAttempts = 6;
    // Page frame: the column's widest, its margins, and the room below the last block.
    static constexpr double wideLayoutMinWidth = 700;
    static constexpr double maxColumnWidth = 920;
    static constexpr double wideMargin = 28;
    static constexpr double narrowMargin = 16;
    static constexpr double bottomSpace = 88;

    // For QML: set `services` (and `section`); the page loads when the component is complete,
    // or when the services arrive after that.
    explicit SettingsScreenState(QObject* parent = nullptr);
    // From C++: loads at once. `runtime`, when given, is driven instead of the services' one.
    SettingsScreenState(SettingsScreenServices& services, DesktopSettingsSection section,
                        QObject* parent = nullptr, BreakRuntime* runtime = nullptr);
    ~SettingsScreenState() override;

    // ---- page ----
    SettingsScreenServices* services() const { return _services; }
    void setServices(SettingsScreenServices* services);
    QString section() const { return sectionName(_section); }
    DesktopSettingsSection sectionValue() const { return _section; }
    // An unknown name changes nothing.
    void setSection(const QString& name);
    void setSection(DesktopSettingsSection section);
    QString pageTitle() const { return sectionPageTitle(_section); }
    QStringList blocks() const { return settingsBlocks(_section); }
    // The column of blocks in a page of this width: {contentWidth, leftMargin, sideMargin,
    // bottomSpace}.
    Q_INVOKABLE QVariantMap bodyFrame(double availableWidth) const;

    // ---- Timer card ----
    QString timerCardTitle() const { return QStringLiteral("Timer"); }
    QString timerSwitchLabel() const { return QStringLiteral("Break timer"); }
    bool isTimerActive() const { return _isTimerActive; }
    QString statusHeadline() const;
    QString statusDetail() const;
    QString remainingText() const { return formatRemaining(_remainingSeconds); }
    bool isPausedAutomatically() const { return _pauseReason.has_value(); }
    // The automatic pause's reason, else "Paused".
    QString pauseReasonLabel() const;
    QString postponeLabel() const;
    // Timer on, not paused automatically, and the runtime neither strict nor at its limit.
    bool isPostponeEnabled() const;
    QString postponeUnavailableText() const;

    // ---- Routine and Behavior cards ----
    QString routineCardTitle() const { return QStringLiteral("Routine"); }
    QString behaviorCardTitle() const { return QStringLiteral("Behavior"); }
    bool strictMode() const { return _form->strictMode; }
    SettingsChoiceField* intervalField() const { return _intervalField; }
    SettingsChoiceField* breakDurationField() const { return _breakDurationField; }
    SettingsChoiceField* postponeDurationField() const { return _postponeDurationField; }
    SettingsChoiceField* maxConsecutiveSkipsField() const { return _maxConsecutiveSkipsField; }
    SettingsSwitchField* warningNotificationsSwitch() const { return _warningSwitch; }
    SettingsSwitchField* breakStartSoundSwitch() const { return _startSoundSwitch; }
    SettingsSwitchField* breakEndSoundSwitch() const { return _endSoundSwitch; }
    SettingsSwitchField* strictModeSwitch() const { return _strictModeSwitch; }
    SettingsSwitchField* naturalBreaksSwitch() const { return _naturalBreaksSwitch; }

    DesktopSettingsCard* desktopCard() const { return _desktopCard; }
    StatsOverviewCard* statsCard() const { return _statsCard; }
    PauseDurationSheet* pauseSheet() const { return _pauseSheet; }
    SettingsMessageBar* messageBar() const { return _messageBar; }

    // ---- input from the views ----

    // The timer switch: on starts the timer; off asks for a pause duration first.
    Q_INVOKABLE void setTimerEnabled(bool enabled);
    // The Timer card's postpone button.
    Q_INVOKABLE void postpone();

    // ---- the operations behind them ----

    // Fills the form from the store and the runtime, then starts the countdown. A running
    // timer without a deadline is started afresh with the form. Any failure ends it quietly.
    QCoro::Task<> loadSettings();
    // Writes the whole form (see saveSettingsForm). Any failure ends it quietly.
    QCoro::Task<> saveSettings();
    // A control's change: store, save, apply to a running timer, then the control's message.
    QCoro::Task<> edit(SettingsControl control, std::int64_t value);
    // Hands the form to a running timer and re-reads its deadline.
    QCoro::Task<> applyActiveTimerSettings(bool preserveElapsedForIntervalEdit = false);
    QCoro::Task<> switchTimer(bool enabled);
    QCoro::Task<> startTimer();
    QCoro::Task<> stopTimer();
    QCoro::Task<> pauseTimer(int minutes);
    // The pause sheet's answer (see PauseDurationSheet::prompt).
    QCoro::Task<std::optional<int>> promptPauseDuration();
    QCoro::Task<> postponeNextBreak();
    // Runs a coordinator setter; its DesktopBehaviorException's message, or a general one for
    // another recoverable failure, becomes an error message. Programming errors pass.
    QCoro::Task<> updateDesktopBehavior(std::function<QCoro::Task<>()> action);
    QCoro::Task<> checkForUpdates();
    QCoro::Task<> refreshNextBreakAt();

    // ---- lifecycle ----
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Stops the countdown and the primer; nothing changes any more. Runs once.
    void dispose();

    // ---- inspection ----
    bool isMounted() const { return *_alive; }
    const SettingsForm& form() const { return *_form; }
    BreakTimerSettings runtimeSettings() const { return _form->runtimeSettings(); }
    const std::optional<std::string>& pauseReason() const { return _pauseReason; }
    std::optional<std::int64_t> nextBreakAtMillis() const { return _nextBreakAtMillis; }
    std::optional<std::int64_t> remainingSeconds() const { return _remainingSeconds; }
    int tickCount() const { return _tickCount; }
    bool isInForeground() const { return _isInForeground; }
    bool isTickerRunning() const { return _nextBreakTicker && _nextBreakTicker->isActive(); }
    bool isPrimerRunning() const { return _nextBreakPrimer && _nextBreakPrimer->isActive(); }
    bool isWatchingTimedPause() const { return _pauseEndWatch && _pauseEndWatch->isActive(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();
    void servicesChanged();
    void sectionChanged();

private:
    void _buildFields();
    void _initState();
    BreakRuntime& _desktopRuntime() const;
    Clock& _clock() const { return _services->clock(); }
    Scheduler& _scheduler() const { return _services->scheduler(); }
    // Copies the form into the fields and cards, and notifies.
    void _rebuild();

    void _startNextBreakTicker();
    void _tickNextBreak();
    void _primeNextBreakAt();
    QCoro::Task<> _primerTick(std::uint64_t generation);
    // Copies the runtime's pause reason; true when it changed.
    bool _refreshPauseReason();
    // The ticker's look at the pause reason: a hold that begins or ends (or changes its
    // reason) may have moved the deadline, which is then read again at once.
    void _followPauseReason();
    // Refreshes the deadline after the current step (the ticker's polls).
    void _refreshNextBreakAtSoon();
    // While the timer is off for a timed pause, waits for its end, when the runtime turns
    // itself on again.
    void _watchTimedPause();
    void _timedPauseEnded();

    void _editLater(SettingsControl control, std::int64_t value);
    void _showSuccessMessage(const QString& text);
    void _showErrorMessage(const QString& text);

    SettingsScreenServices* _services = nullptr;
    BreakRuntime* _runtimeOverride = nullptr;
    DesktopSettingsSection _section = DesktopSettingsSection::all;
    bool _initialized = false;
    bool _componentComplete = false;
    bool _disposed = false;
    // Shared with the work under way, which checks it after every wait.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(false);

    // Shared with saves under way, which read it as they write.
    std::shared_ptr<SettingsForm> _form = std::make_shared<SettingsForm>();
    bool _isTimerActive = false;
    std::optional<std::string> _pauseReason;
    std::optional<std::int64_t> _nextBreakAtMillis;
    std::optional<std::int64_t> _remainingSeconds;
    int _tickCount = 0;
    bool _isInForeground = true;
    Timer _nextBreakTicker;
    Timer _nextBreakPrimer;
    Timer _pauseEndWatch;
    std::uint64_t _primerGeneration = 0;
    int _primerTries = 0;

    SettingsChoiceField* _intervalField = nullptr;
    SettingsChoiceField* _breakDurationField = nullptr;
    SettingsChoiceField* _postponeDurationField = nullptr;
    SettingsChoiceField* _maxConsecutiveSkipsField = nullptr;
    SettingsSwitchField* _warningSwitch = nullptr;
    SettingsSwitchField* _startSoundSwitch = nullptr;
    SettingsSwitchField* _endSoundSwitch = nullptr;
    SettingsSwitchField* _strictModeSwitch = nullptr;
    SettingsSwitchField* _naturalBreaksSwitch = nullptr;
    DesktopSettingsCard* _desktopCard = nullptr;
    StatsOverviewCard* _statsCard = nullptr;
    PauseDurationSheet* _pauseSheet = nullptr;
    SettingsMessageBar* _messageBar = nullptr;

    Subscription _behaviorSubscription;
    Subscription _idleSubscription;
    Subscription _saveProblemSubscription;
    QMetaObject::Connection _lifecycleConnection;
};

} // namespace lumivo
