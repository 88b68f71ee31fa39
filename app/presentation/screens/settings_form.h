#pragma once

#include "domain/models/break_timer_settings.h"
#include "domain/models/timer_choices.h"
#include "presentation/screens/desktop_root_state.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace lumivo {

class PreferenceStore;

// The settings page's texts, as the user reads them.
namespace settingsTexts {
inline constexpr const char* changesSaved = "Changes Saved";
// A choice's message while the preference file cannot be written, followed by the reason.
inline constexpr const char* changesNotSavedPrefix =
    "Changes apply until Lumivo Desktop quits; they cannot be saved: ";
inline constexpr const char* timerStarted = "Break timer started";
inline constexpr const char* startFailed = "Failed to start break timer";
inline constexpr const char* pausedForPrefix = "Break timer paused for ";
inline constexpr const char* pauseFailed = "Failed to pause break timer";
inline constexpr const char* timerStopped = "Break timer stopped";
inline constexpr const char* stopFailedPrefix = "Failed to stop break timer: ";
inline constexpr const char* postponeRefused =
    "This break cannot be postponed while paused, in strict mode, or after the dismissal limit.";
inline constexpr const char* desktopSettingFailed = "Could not update the desktop setting";
inline constexpr const char* updatesUnavailable = "Updates are unavailable in this build.";

inline constexpr const char* headlinePausedAutomatically = "Timer paused automatically";
inline constexpr const char* headlineActive = "Timer active";
inline constexpr const char* headlinePaused = "Timer paused";
inline constexpr const char* resumesAutomatically =
    ". Lumivo will resume automatically when possible.";
inline constexpr const char* pausedDetail =
    "Turn the timer back on when you want reminders to resume.";
inline constexpr const char* pausedLabel = "Paused";
inline constexpr const char* starting = "Starting...";
} // namespace settingsTexts

// The values of the settings form, with the counters the page shows. The page keeps them
// while it lives; a save reads them as it writes, so the newest edit is what the store ends
// with even when saves overlap.
struct SettingsForm {
    // The fixed choices of the form's lists.
    static constexpr auto intervalChoices = timerChoices::intervalMinutes;
    static constexpr auto breakDurationChoices = timerChoices::breakDurationSeconds;
    static constexpr auto maxSkipChoices = timerChoices::maxConsecutiveSkips;
    static constexpr auto postponeChoices = timerChoices::postponeMinutes;
    static constexpr std::array<std::int64_t, 5> pauseDurationChoices{15, 30, 60, 120, 480};

    // The values before anything was loaded.
    std::int64_t intervalMinutes = 20;
    std::int64_t breakDurationSeconds = 30;
    std::int64_t maxConsecutiveSkips = 2;
    std::int64_t postponeMinutes = 5;
    bool showWarningNotification = true;
    // Carried through load and save; no control shows them.
    bool startOnBoot = false;
    bool strictMode = false;
    bool naturalBreaksEnabled = true;
    bool pauseOnDoNotDisturb = true;
    bool pauseOnMedia = false;
    bool pauseOnCall = true;
    bool pauseInSelectedApps = false;
    // In the order first seen, without repeats.
    std::vector<std::string> selectedPauseApps;
    bool playSoundOnBreakStart = false;
    bool playSoundOnBreakEnd = false;

    // The counters as last read from the store.
    std::int64_t breaksSkipped = 0;
    std::int64_t breaksPostponed = 0;
    std::int64_t consecutiveSkipsOrPostpones = 0;
    std::int64_t breaksDone = 0;

    // The form as timer settings.
    BreakTimerSettings runtimeSettings() const;

    // Fills the form from the store: each value from its key, else its older alias key,
    // else its default. A choice-list value that is not one of its choices is taken as its
    // nearest choice, with one diagnostic line for the load.
    void loadFrom(const PreferenceStore& store);

    // Takes the counters alone from the store (main key, else alias, else 0), as the runtime
    // left them; the other values stay as they are.
    void loadCountersFrom(const PreferenceStore& store);

    // Adds an application unless it is already chosen.
    void addSelectedPauseApp(const std::string& app);

    bool operator==(const SettingsForm&) const = default;
};

// The keys the save writes, in the order it writes them.
extern const std::array<const char*, 30> settingsSaveOrder;

// Writes the form to the store, each write waited for before the next, in settingsSaveOrder;
// every alias key gets its main key's value. Each value is read from `form` when its write is
// issued.
//
// The counters belong to the break runtime, which advances them in the store while the page
// is open (a postpone from the tray, for one). The save writes each counter as the store holds
// it then (its main key, else its alias), and the form's copy only for a counter the store
// has never held; the copies are brought up to date as it goes. So a save never takes back
// what the runtime wrote.
//
// A write that cannot reach the disk does not end the save: the store keeps the value and
// saves it with its next write that lands.
QCoro::Task<> saveSettingsForm(PreferenceStore& store, std::shared_ptr<SettingsForm> form);

// The blocks of the settings page for a section, top to bottom: "timer", "statistics",
// "desktop", "routine", "behavior".
QStringList settingsBlocks(DesktopSettingsSection section);
std::optional<DesktopSettingsSection> settingsSectionFromName(const QString& name);

// The countdown: "Starting..." for none, else minutes and seconds, each at least two digits
// ("01:05", "60:00", "125:00").
QString formatRemaining(std::optional<std::int64_t> seconds);
// A pause duration as the sheet lists it: "15 min", "1h", "1h 30m".
QString pauseChoiceLabel(std::int64_t minutes);
// A pause duration as the confirmation reads it: "15m", "1h", "1h 30m".
QString pauseMessageDuration(std::int64_t minutes);

} // namespace lumivo
