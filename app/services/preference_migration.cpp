/*
 * Runs two passes over the obtained store. The first copies each break counter found only under
 * its alias key to its main key. The second moves each stored timer setting to the nearest of its
 * allowed choices. Each pass writes only what changes and logs one diagnostic line that lists its
 * changes, or logs nothing.
 */
#include "services/preference_migration.h"

#include "core/diagnostics/diagnostics.h"
#include "domain/models/preference_keys.h"
#include "domain/models/timer_choices.h"
#include "services/preference_store.h"

#include <array>
#include <span>
#include <string>

namespace lumivo {
namespace {

struct ChoiceKey {
    const char* key;
    std::span<const std::int64_t> choices;
};

// Main and alias keys share one choice list, so both are normalized alike.
const std::array<ChoiceKey, 7> choiceKeys{{
    {keys::intervalMinutes, timerChoices::intervalMinutes},
    {keys::intervalMinutesAlias, timerChoices::intervalMinutes},
    {keys::breakDuration, timerChoices::breakDurationSeconds},
    {keys::breakDurationAlias, timerChoices::breakDurationSeconds},
    {keys::postponeMinutes, timerChoices::postponeMinutes},
    {keys::postponeMinutesAlias, timerChoices::postponeMinutes},
    {keys::maxConsecutiveSkips, timerChoices::maxConsecutiveSkips},
}};

struct CounterKeys {
    const char* main;
    const char* alias;
};

const std::array<CounterKeys, 3> counterKeys{{
    {keys::breaks, keys::breaksAlias},
    {keys::skipped, keys::skippedAlias},
    {keys::postponed, keys::postponedAlias},
}};

} // namespace

QCoro::Task<> normalizeStoredPreferences(PreferenceStore& preferences) {
    PreferenceStore& store = *co_await preferences.obtain();

    // Collects the log text; it stays empty when nothing moved, and then no diagnostic is written.
    std::string moved;
    for (const CounterKeys& counter : counterKeys) {
        // A main key holding any number, zero included, wins, and its alias is ignored.
        if (store.getInt(counter.main))
            continue;
        const std::optional<std::int64_t> older = store.getInt(counter.alias);
        if (!older)
            continue;
        co_await store.setInt(counter.main, *older);
        // Entries read as alias, value, arrow and main key, joined by commas.
        moved += (moved.empty() ? "" : ", ") + std::string(counter.alias) + " " +
                 std::to_string(*older) + " -> " + counter.main;
    }
    if (!moved.empty())
        logDiagnostic("Break counts kept under their older keys were copied to the main keys: " +
                      moved);

    std::string changed;
    for (const ChoiceKey& entry : choiceKeys) {
        const std::optional<std::int64_t> stored = store.getInt(entry.key);
        // Absent keys are skipped and not filled with a default.
        if (!stored)
            continue;
        const std::int64_t nearest = timerChoices::nearestChoice(entry.choices, *stored);
        // Values already on a choice are not written.
        if (nearest == *stored)
            continue;
        co_await store.setInt(entry.key, nearest);
        changed += (changed.empty() ? "" : ", ") + std::string(entry.key) + " " +
                   std::to_string(*stored) + " -> " + std::to_string(nearest);
    }
    if (!changed.empty())
        logDiagnostic("Stored settings outside their choices were set to the nearest choice: " +
                      changed);
}

} // namespace lumivo
