/*
 * Moves the settings form between the preference store and memory. Each value is read from its
 * main key, then its older alias, then a default, and list values are snapped to their nearest
 * allowed choice. The save waits for the store, writes each setting to its key and its alias in
 * turn, and writes the counters last from whatever the store holds at that moment. The remaining
 * functions are text helpers the page uses: which blocks a section shows, looking a section up by
 * name, and formatting the countdown and pause durations.
 */
#include "presentation/screens/settings_form.h"

#include "core/diagnostics/diagnostics.h"
#include "domain/models/preference_keys.h"
#include "services/preference_store.h"

#include <algorithm>
#include <span>
#include <string>

namespace lumivo {
namespace {

// The main key wins even when the alias also holds a value. A null alias means there is no second
// key to try; the fallback applies only when no key is present.
std::int64_t readInt(const PreferenceStore& store, const char* key, const char* alias,
                     std::int64_t fallback) {
    if (auto value = store.getInt(key))
        return *value;
    if (alias)
        if (auto value = store.getInt(alias))
            return *value;
    return fallback;
}

// readInt, taken as its nearest choice; a value changed so is noted in `adjusted`.
std::int64_t readChoice(const PreferenceStore& store, const char* key, const char* alias,
                        std::span<const std::int64_t> choices, std::int64_t fallback,
                        std::string& adjusted) {
    // The fallback also passes through nearestChoice, so a default is snapped like a stored value.
    const std::int64_t value = readInt(store, key, alias, fallback);
    const std::int64_t nearest = timerChoices::nearestChoice(choices, value);
    if (nearest != value)
        adjusted += (adjusted.empty() ? "" : ", ") + std::string(key) + " " +
                    std::to_string(value) + " -> " + std::to_string(nearest);
    return nearest;
}

bool readBool(const PreferenceStore& store, const char* key, const char* alias, bool fallback) {
    if (auto value = store.getBool(key))
        return *value;
    if (alias)
        if (auto value = store.getBool(alias))
            return *value;
    return fallback;
}

// Writes `key` with the counter as the store holds it now (its main key, else its alias),
// or the form's copy when the store has never held it; the copy takes the value written.
QCoro::Task<> writeCounter(PreferenceStore& store, const char* key, const char* main,
                           const char* alias, std::shared_ptr<SettingsForm> form,
                           std::int64_t SettingsForm::*copy) {
    // The pointer-to-member selects which of the form's counters serves as the fallback and then
    // receives the value written. The shared_ptr keeps the form alive across the await.
    std::int64_t& value = (*form).*copy;
    value = readInt(store, main, alias, value);
    co_await store.setInt(key, value);
}

QString twoDigits(std::int64_t value) {
    // Pads only up to two characters; longer numbers stay as they are, so 5 gives "05" and 125
    // gives "125".
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Lists the keys in the exact sequence saveSettingsForm issues its writes, counters included. A
// key added to one must be added to the other, along with the array size.
const std::array<const char*, 30> settingsSaveOrder{
    keys::intervalMinutes,
    keys::intervalMinutesAlias,
    keys::breakDuration,
    keys::breakDurationAlias,
    keys::maxConsecutiveSkips,
    keys::postponeMinutes,
    keys::postponeMinutesAlias,
    keys::showWarningNotification,
    keys::showWarningNotificationAlias,
    keys::startOnBoot,
    keys::startOnBootAlias,
    keys::strictMode,
    keys::strictModeAlias,
    keys::naturalBreaksEnabled,
    keys::pauseOnDoNotDisturb,
    keys::pauseOnMedia,
    keys::pauseOnMediaAlias,
    keys::pauseOnCall,
    keys::pauseOnCallAlias,
    keys::pauseInSelectedApps,
    keys::selectedPauseApps,
    keys::playSoundBreakStart,
    keys::playSoundBreakEnd,
    keys::breaks,
    keys::skipped,
    keys::postponed,
    keys::skippedAlias,
    keys::postponedAlias,
    keys::consecutiveSkipsOrPostpones,
    keys::breaksAlias,
};

BreakTimerSettings SettingsForm::runtimeSettings() const {
    // Only the nine timer fields go across. startOnBoot, the pause flags, the selected apps and
    // the counters are not part of the runtime settings.
    BreakTimerSettings settings;
    settings.intervalMinutes = intervalMinutes;
    settings.breakDurationSeconds = breakDurationSeconds;
    settings.postponeMinutes = postponeMinutes;
    settings.maxConsecutiveSkips = maxConsecutiveSkips;
    settings.strictMode = strictMode;
    settings.showWarningNotification = showWarningNotification;
    settings.naturalBreaksEnabled = naturalBreaksEnabled;
    settings.playSoundOnBreakStart = playSoundOnBreakStart;
    settings.playSoundOnBreakEnd = playSoundOnBreakEnd;
    return settings;
}

void SettingsForm::loadFrom(const PreferenceStore& store) {
    // Shared by all four readChoice calls so their adjustments end up in one diagnostic.
    std::string adjusted;
    intervalMinutes = readChoice(store, keys::intervalMinutes, keys::intervalMinutesAlias,
                                 intervalChoices, 20, adjusted);
    breakDurationSeconds = readChoice(store, keys::breakDuration, keys::breakDurationAlias,
                                      breakDurationChoices, 30, adjusted);
    maxConsecutiveSkips =
        readChoice(store, keys::maxConsecutiveSkips, nullptr, maxSkipChoices, 2, adjusted);
    postponeMinutes = readChoice(store, keys::postponeMinutes, keys::postponeMinutesAlias,
                                 postponeChoices, 5, adjusted);
    if (!adjusted.empty())
        logDiagnostic("Settings outside their choices are shown as the nearest choice: " +
                      adjusted);
    showWarningNotification =
        readBool(store, keys::showWarningNotification, keys::showWarningNotificationAlias, true);
    startOnBoot = readBool(store, keys::startOnBoot, keys::startOnBootAlias, true);
    strictMode = readBool(store, keys::strictMode, keys::strictModeAlias, false);
    naturalBreaksEnabled = readBool(store, keys::naturalBreaksEnabled, nullptr, true);
    pauseOnDoNotDisturb = readBool(store, keys::pauseOnDoNotDisturb, nullptr, true);
    pauseOnMedia = readBool(store, keys::pauseOnMedia, keys::pauseOnMediaAlias, false);
    pauseOnCall = readBool(store, keys::pauseOnCall, keys::pauseOnCallAlias, true);
    pauseInSelectedApps = readBool(store, keys::pauseInSelectedApps, nullptr, false);
    playSoundOnBreakStart = readBool(store, keys::playSoundBreakStart, nullptr, false);
    playSoundOnBreakEnd = readBool(store, keys::playSoundBreakEnd, nullptr, true);
    loadCountersFrom(store);
    // The list is cleared and refilled through addSelectedPauseApp, so stored repeats are dropped
    // and first-seen order is kept: ["a","b","a"] loads as ["a","b"]. A missing key leaves the
    // list empty.
    selectedPauseApps.clear();
    for (const std::string& app :
         store.getStringList(keys::selectedPauseApps).value_or(std::vector<std::string>{}))
        addSelectedPauseApp(app);
}

void SettingsForm::loadCountersFrom(const PreferenceStore& store) {
    // Each counter is read from its main key first, so a main value of 4 beats an alias value of
    // 2.
    breaksSkipped = readInt(store, keys::skipped, keys::skippedAlias, 0);
    breaksPostponed = readInt(store, keys::postponed, keys::postponedAlias, 0);
    consecutiveSkipsOrPostpones = readInt(store, keys::consecutiveSkipsOrPostpones, nullptr, 0);
    breaksDone = readInt(store, keys::breaks, keys::breaksAlias, 0);
}

void SettingsForm::addSelectedPauseApp(const std::string& app) {
    // A linear search, so the check grows with the list; comparison is exact string equality.
    if (std::find(selectedPauseApps.begin(), selectedPauseApps.end(), app) ==
        selectedPauseApps.end())
        selectedPauseApps.push_back(app);
}

QCoro::Task<> saveSettingsForm(PreferenceStore& preferences, std::shared_ptr<SettingsForm> form) {
    // Every write below goes to the instance obtained here, not to `preferences` directly.
    PreferenceStore& store = *co_await preferences.obtain();

    // Each value is read when its write is issued: a later edit's value wins.
    co_await store.setInt(keys::intervalMinutes, form->intervalMinutes);
    co_await store.setInt(keys::intervalMinutesAlias, form->intervalMinutes);
    co_await store.setInt(keys::breakDuration, form->breakDurationSeconds);
    co_await store.setInt(keys::breakDurationAlias, form->breakDurationSeconds);
    co_await store.setInt(keys::maxConsecutiveSkips, form->maxConsecutiveSkips);
    co_await store.setInt(keys::postponeMinutes, form->postponeMinutes);
    co_await store.setInt(keys::postponeMinutesAlias, form->postponeMinutes);
    co_await store.setBool(keys::showWarningNotification, form->showWarningNotification);
    co_await store.setBool(keys::showWarningNotificationAlias, form->showWarningNotification);
    co_await store.setBool(keys::startOnBoot, form->startOnBoot);
    co_await store.setBool(keys::startOnBootAlias, form->startOnBoot);
    co_await store.setBool(keys::strictMode, form->strictMode);
    co_await store.setBool(keys::strictModeAlias, form->strictMode);
    co_await store.setBool(keys::naturalBreaksEnabled, form->naturalBreaksEnabled);
    co_await store.setBool(keys::pauseOnDoNotDisturb, form->pauseOnDoNotDisturb);
    co_await store.setBool(keys::pauseOnMedia, form->pauseOnMedia);
    co_await store.setBool(keys::pauseOnMediaAlias, form->pauseOnMedia);
    co_await store.setBool(keys::pauseOnCall, form->pauseOnCall);
    co_await store.setBool(keys::pauseOnCallAlias, form->pauseOnCall);
    co_await store.setBool(keys::pauseInSelectedApps, form->pauseInSelectedApps);
    // Copied when the write is issued, so later edits to the form's list do not change what this
    // write passes.
    const std::vector<std::string> apps = form->selectedPauseApps;
    co_await store.setStringList(keys::selectedPauseApps, apps);
    co_await store.setBool(keys::playSoundBreakStart, form->playSoundOnBreakStart);
    co_await store.setBool(keys::playSoundBreakEnd, form->playSoundOnBreakEnd);

    // The counters as the runtime left them in the store (see the header); an alias takes
    // its main key's value.
    co_await writeCounter(store, keys::breaks, keys::breaks, keys::breaksAlias, form,
                          &SettingsForm::breaksDone);
    co_await writeCounter(store, keys::skipped, keys::skipped, keys::skippedAlias, form,
                          &SettingsForm::breaksSkipped);
    co_await writeCounter(store, keys::postponed, keys::postponed, keys::postponedAlias, form,
                          &SettingsForm::breaksPostponed);
    // The alias write reads the main key first, so it repeats the main value. For example, with
    // skipped=4 and its alias at 2, both end at 4 and the form's copy becomes 4. If neither key
    // exists, the form's copy is written to both.
    co_await writeCounter(store, keys::skippedAlias, keys::skipped, keys::skippedAlias, form,
                          &SettingsForm::breaksSkipped);
    co_await writeCounter(store, keys::postponedAlias, keys::postponed, keys::postponedAlias, form,
                          &SettingsForm::breaksPostponed);
    co_await writeCounter(store, keys::consecutiveSkipsOrPostpones,
                          keys::consecutiveSkipsOrPostpones, nullptr, form,
                          &SettingsForm::consecutiveSkipsOrPostpones);
    co_await writeCounter(store, keys::breaksAlias, keys::breaks, keys::breaksAlias, form,
                          &SettingsForm::breaksDone);
}

QStringList settingsBlocks(DesktopSettingsSection section) {
    // The system section shows the "desktop" block, and timer adds "statistics" beneath it.
    switch (section) {
    case DesktopSettingsSection::all:
        return {QStringLiteral("timer"), QStringLiteral("statistics"), QStringLiteral("desktop"),
                QStringLiteral("routine"), QStringLiteral("behavior")};
    case DesktopSettingsSection::timer:
        return {QStringLiteral("timer"), QStringLiteral("statistics")};
    case DesktopSettingsSection::routine:
        return {QStringLiteral("routine")};
    case DesktopSettingsSection::behavior:
        return {QStringLiteral("behavior")};
    case DesktopSettingsSection::system:
        return {QStringLiteral("desktop")};
    }
    // Reached only for a value outside the enum's five sections, which gives an empty page.
    return {};
}

std::optional<DesktopSettingsSection> settingsSectionFromName(const QString& name) {
    // An exact, case-sensitive match against sectionName over the five sections; an unknown name
    // gives nullopt.
    for (DesktopSettingsSection section :
         {DesktopSettingsSection::all, DesktopSettingsSection::timer,
          DesktopSettingsSection::routine, DesktopSettingsSection::behavior,
          DesktopSettingsSection::system})
        if (sectionName(section) == name)
            return section;
    return std::nullopt;
}

QString formatRemaining(std::optional<std::int64_t> seconds) {
    if (!seconds)
        return QString::fromUtf8(settingsTexts::starting);
    // 65 s gives "01:05", and 3600 s gives "60:00" because minutes are not split into hours.
    return twoDigits(*seconds / 60) + QLatin1Char(':') + twoDigits(*seconds % 60);
}

QString pauseChoiceLabel(std::int64_t minutes) {
    // 45 gives "45 min", 120 gives "2h" with no minutes part, and 90 gives "1h 30m".
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    QString label = QString::number(minutes / 60) + QLatin1Char('h');
    if (minutes % 60 != 0)
        label += QLatin1Char(' ') + QString::number(minutes % 60) + QLatin1Char('m');
    return label;
}

QString pauseMessageDuration(std::int64_t minutes) {
    // Below an hour only the suffix differs from the list label, so 15 gives "15m"; from 60 on the
    // two texts match.
    if (minutes < 60)
        return QString::number(minutes) + QLatin1Char('m');
    return pauseChoiceLabel(minutes);
}

} // namespace lumivo
