// The settings form over the real preference file: loading with the older alias keys, the
// save's order, the counters the runtime owns, and the page's texts and sections.

#include "data/services/desktop_break_runtime.h"
#include "domain/models/preference_keys.h"
#include "fake_system_service.h"
#include "file_write_log.h"
#include "presentation/screens/settings_form.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// Each test gets its own temporary directory and virtual clock. storeWith replaces the store, and
// the async obtain and save calls are driven to completion by run on that clock.
class SettingsFormTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir.path() / "preferences.json"; }

    // A store over a file holding `json`.
    PreferenceStore& storeWith(const std::string& json) {
        // The file is written before the store is created, so obtain reads exactly this JSON.
        writeFile(file(), json);
        store = std::make_unique<PreferenceStore>(file());
        run(store->obtain(), clock);
        return *store;
    }

    // The form is held by shared_ptr because saveSettingsForm takes the form that way.
    std::shared_ptr<SettingsForm> loaded(const std::string& json) {
        auto form = std::make_shared<SettingsForm>();
        form->loadFrom(storeWith(json));
        return form;
    }

    // This uses the fixture's current store, so loaded or storeWith must have run first.
    void save(const std::shared_ptr<SettingsForm>& form) {
        run(saveSettingsForm(*store, form), clock);
    }

    // What a fresh reader of the file sees.
    std::optional<std::int64_t> storedInt(const std::string& key) {
        // A separate store reads the file from disk, so the result reflects what was written
        // rather than the in-memory store.
        PreferenceStore fresh(file());
        run(fresh.obtain(), clock);
        return fresh.getInt(key);
    }
    std::optional<bool> storedBool(const std::string& key) {
        PreferenceStore fresh(file());
        run(fresh.obtain(), clock);
        return fresh.getBool(key);
    }

    TempDir dir;
    VirtualClock clock;
    std::unique_ptr<PreferenceStore> store;
};

TEST_F(SettingsFormTest, AnEmptyStoreLoadsTheDefaults) {
    // An empty object means every key is absent, so every field takes its load default.
    const auto form = loaded("{}");
    EXPECT_EQ(form->intervalMinutes, 20);
    EXPECT_EQ(form->breakDurationSeconds, 30);
    EXPECT_EQ(form->postponeMinutes, 5);
    EXPECT_EQ(form->maxConsecutiveSkips, 2);
    EXPECT_TRUE(form->showWarningNotification);
    EXPECT_FALSE(form->playSoundOnBreakStart);
    EXPECT_TRUE(form->playSoundOnBreakEnd) << "the load's default, unlike the initial value";
    EXPECT_FALSE(form->strictMode);
    EXPECT_TRUE(form->naturalBreaksEnabled);
    EXPECT_TRUE(form->startOnBoot);
    EXPECT_TRUE(form->pauseOnDoNotDisturb);
    EXPECT_FALSE(form->pauseOnMedia);
    EXPECT_TRUE(form->pauseOnCall);
    EXPECT_FALSE(form->pauseInSelectedApps);
    EXPECT_TRUE(form->selectedPauseApps.empty());
    EXPECT_EQ(form->breaksDone, 0);
    EXPECT_EQ(form->breaksSkipped, 0);
    EXPECT_EQ(form->breaksPostponed, 0);
    EXPECT_EQ(form->consecutiveSkipsOrPostpones, 0);
    // The loaded defaults convert to exactly the runtime's default timer settings.
    EXPECT_EQ(form->runtimeSettings(), BreakTimerSettings{});
}

// When both are present the main key wins. An alias is read only when its main key is missing, or
// holds the wrong type. Member pointers let one table cover both int and bool fields; bool cases
// store 0 or 1 in expected.
TEST_F(SettingsFormTest, AliasKeysAreReadOnlyWhenTheMainKeyIsAbsent) {
    struct Case {
        const char* stored;
        std::int64_t SettingsForm::*intMember;
        bool SettingsForm::*boolMember;
        std::int64_t expected;
    };
    const Case cases[] = {
        {R"({"breakIntervalMinutes": 45})", &SettingsForm::intervalMinutes, nullptr, 45},
        {R"({"interval_minutes": 10, "breakIntervalMinutes": 45})", &SettingsForm::intervalMinutes,
         nullptr, 10},
        {R"({"breakDurationSeconds": 90})", &SettingsForm::breakDurationSeconds, nullptr, 90},
        {R"({"postponeMinutes": 15})", &SettingsForm::postponeMinutes, nullptr, 15},
        {R"({"skippedCount": 3})", &SettingsForm::breaksSkipped, nullptr, 3},
        {R"({"skipped": 1, "skippedCount": 3})", &SettingsForm::breaksSkipped, nullptr, 1},
        {R"({"postponedCount": 4})", &SettingsForm::breaksPostponed, nullptr, 4},
        {R"({"totalBreaks": 12})", &SettingsForm::breaksDone, nullptr, 12},
        {R"({"showNotifications": false})", nullptr, &SettingsForm::showWarningNotification, 0},
        {R"({"show_warning_notification": true, "showNotifications": false})", nullptr,
         &SettingsForm::showWarningNotification, 1},
        {R"({"strictMode": true})", nullptr, &SettingsForm::strictMode, 1},
        {R"({"startOnBoot": false})", nullptr, &SettingsForm::startOnBoot, 0},
        {R"({"pauseOnMedia": true})", nullptr, &SettingsForm::pauseOnMedia, 1},
        {R"({"pauseOnCall": false})", nullptr, &SettingsForm::pauseOnCall, 0},
        // A main key of the wrong type reads as absent, so the alias serves.
        {R"({"interval_minutes": "ten", "breakIntervalMinutes": 45})",
         &SettingsForm::intervalMinutes, nullptr, 45},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE prints the stored JSON next to any failure in this iteration.
        SCOPED_TRACE(c.stored);
        const auto form = loaded(c.stored);
        // Each case sets exactly one of the two member pointers, so this branch picks the field to
        // check.
        if (c.intMember)
            EXPECT_EQ((*form).*c.intMember, c.expected);
        else
            EXPECT_EQ((*form).*c.boolMember, c.expected != 0);
    }
}

// A store nobody has brought in line yet (the form read alone): the lists show a choice they
// offer, and the next save stores it.
TEST_F(SettingsFormTest, ChoiceValuesOutsideTheirListsLoadAsTheNearestChoice) {
    struct Case {
        const char* stored;
        std::int64_t SettingsForm::*member;
        std::int64_t expected;
        const char* line;
    };
    const Case cases[] = {
        {R"({"interval_minutes": 0})", &SettingsForm::intervalMinutes, 1,
         "interval_minutes 0 -> 1"},
        {R"({"breakIntervalMinutes": -20})", &SettingsForm::intervalMinutes, 1,
         "interval_minutes -20 -> 1"},
        {R"({"interval_minutes": 50})", &SettingsForm::intervalMinutes, 45,
         "interval_minutes 50 -> 45"},
        {R"({"break_duration": 100000})", &SettingsForm::breakDurationSeconds, 120,
         "break_duration 100000 -> 120"},
        {R"({"breakDurationSeconds": 25})", &SettingsForm::breakDurationSeconds, 30,
         "break_duration 25 -> 30"},
        {R"({"postponeMinutes": 0})", &SettingsForm::postponeMinutes, 1, "postpone_minutes 0 -> 1"},
        {R"({"maxConsecutiveSkips": 7})", &SettingsForm::maxConsecutiveSkips, 5,
         "maxConsecutiveSkips 7 -> 5"},
        {R"({"interval_minutes": 60})", &SettingsForm::intervalMinutes, 60, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A fresh capture per iteration keeps each case's log count separate.
        LogCapture log;
        auto form = loaded(c.stored);
        EXPECT_EQ((*form).*c.member, c.expected);
        if (c.line) {
            EXPECT_EQ(log.count("outside their choices"), 1u);
            EXPECT_TRUE(log.contains(c.line));
        } else {
            EXPECT_EQ(log.count("outside their choices"), 0u);
        }
    }

    // Both values lie below their lists, so they snap to the lowest choices: 1 minute, and 10
    // seconds for the break duration.
    auto form = loaded(R"({"breakIntervalMinutes": 0, "break_duration": -1})");
    save(form);
    EXPECT_EQ(storedInt("interval_minutes"), 1);
    EXPECT_EQ(storedInt("breakIntervalMinutes"), 1);
    // The save writes the snapped values, under the main key and the alias alike.
    EXPECT_EQ(storedInt("break_duration"), 10);
}

TEST_F(SettingsFormTest, SaveWritesEveryKeyOnceInItsOrderWithTheAliases) {
    // Starting from an empty file, each write of this first save adds exactly one key, so the
    // per-write changes reveal the save order.
    auto form = loaded("{}");
    form->intervalMinutes = 45;
    form->selectedPauseApps = {"player", "meetings"};
    FileWriteLog log(file());
    save(form);

    // Each write of a first save adds exactly one key, so the file shows the order.
    const auto changed = log.changedKeys();
    // There is one write per key, with no key written twice and none skipped.
    ASSERT_EQ(changed.size(), settingsSaveOrder.size());
    for (std::size_t i = 0; i < changed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changed[i], std::vector<std::string>{settingsSaveOrder[i]});
    }
    const std::vector<std::string> expectedOrder = {"interval_minutes",
                                                    "breakIntervalMinutes",
                                                    "break_duration",
                                                    "breakDurationSeconds",
                                                    "maxConsecutiveSkips",
                                                    "postpone_minutes",
                                                    "postponeMinutes",
                                                    "show_warning_notification",
                                                    "showNotifications",
                                                    "start_on_boot",
                                                    "startOnBoot",
                                                    "strict_mode",
                                                    "strictMode",
                                                    "desktop_natural_breaks_enabled",
                                                    "desktop_pause_on_do_not_disturb",
                                                    "pause_on_media",
                                                    "pauseOnMedia",
                                                    "pause_on_call",
                                                    "pauseOnCall",
                                                    "pause_in_selected_apps",
                                                    "selected_pause_apps",
                                                    "play_sound_break_start",
                                                    "play_sound_break_end",
                                                    "breaks",
                                                    "skipped",
                                                    "postponed",
                                                    "skippedCount",
                                                    "postponedCount",
                                                    "consecutiveSkipsOrPostpones",
                                                    "totalBreaks"};
    // The order is also spelled out literally, so any change to settingsSaveOrder fails here.
    // Counters come last, and their aliases follow the main counter keys.
    EXPECT_EQ(std::vector<std::string>(settingsSaveOrder.begin(), settingsSaveOrder.end()),
              expectedOrder);

    // Every alias holds its main key's value.
    const QJsonObject last = log.snapshots().back();
    for (auto [main, alias] : {std::pair{"interval_minutes", "breakIntervalMinutes"},
                               {"break_duration", "breakDurationSeconds"},
                               {"postpone_minutes", "postponeMinutes"},
                               {"show_warning_notification", "showNotifications"},
                               {"start_on_boot", "startOnBoot"},
                               {"strict_mode", "strictMode"},
                               {"pause_on_media", "pauseOnMedia"},
                               {"pause_on_call", "pauseOnCall"},
                               {"breaks", "totalBreaks"},
                               {"skipped", "skippedCount"},
                               {"postponed", "postponedCount"}}) {
        SCOPED_TRACE(main);
        EXPECT_EQ(last.value(main), last.value(alias));
    }
    EXPECT_EQ(last.value("interval_minutes").toInteger(), 45);
    // The app list is stored as a JSON array in the form's order.
    EXPECT_EQ(last.value("selected_pause_apps").toArray(), QJsonArray({"player", "meetings"}));
}

// A store holding only alias keys loads through them, and the save then fills in the main keys as
// well.
TEST_F(SettingsFormTest, AnAliasOnlyStoreIsSavedUnderBothKeys) {
    auto form = loaded(R"({"breakIntervalMinutes": 45, "skippedCount": 3, "strictMode": true})");
    save(form);
    EXPECT_EQ(storedInt("interval_minutes"), 45);
    EXPECT_EQ(storedInt("breakIntervalMinutes"), 45);
    EXPECT_EQ(storedInt("skipped"), 3);
    EXPECT_EQ(storedInt("skippedCount"), 3);
    EXPECT_EQ(storedBool("strict_mode"), true);
    EXPECT_EQ(storedBool("strictMode"), true);
}

TEST_F(SettingsFormTest, ChosenApplicationsKeepTheirFirstOrderWithoutRepeats) {
    auto form = loaded(R"({"selected_pause_apps": ["b", "a", "b", "c"]})");
    // Duplicates are dropped while keeping each name's first position.
    EXPECT_EQ(form->selectedPauseApps, (std::vector<std::string>{"b", "a", "c"}));
    // Adding "a" again changes nothing, while "d" goes to the end.
    form->addSelectedPauseApp("a");
    form->addSelectedPauseApp("d");
    save(form);
    PreferenceStore fresh(file());
    run(fresh.obtain(), clock);
    EXPECT_EQ(fresh.getStringList("selected_pause_apps"),
              (std::vector<std::string>{"b", "a", "c", "d"}));
    // A second load empties the set before filling it.
    form->loadFrom(storeWith(R"({"selected_pause_apps": ["x"]})"));
    EXPECT_EQ(form->selectedPauseApps, std::vector<std::string>{"x"});
}

// A write that fails (the disk answers EIO) neither ends the save nor loses a value: the
// next write of the save lands and carries the whole form with it.
TEST_F(SettingsFormTest, AFailingWriteNeitherEndsTheSaveNorLosesAValue) {
    auto form = loaded("{}");
    form->intervalMinutes = 30;
    form->breakDurationSeconds = 60;
    FileWriteLog log(file());
    log.failWrites(1, 2); // the third write (break_duration) fails
    std::vector<std::optional<std::string>> problems;
    // The listener records each reported problem; no value means the problem has cleared. The
    // Subscription must stay alive through the save for the listener to be called.
    Subscription watching =
        store->saveProblem().listen([&](const auto& reason) { problems.push_back(reason); });
    save(form);
    ASSERT_EQ(problems.size(), 2u) << "the problem came and went";
    ASSERT_TRUE(problems[0]);
    EXPECT_NE(problems[0]->find("Input/output error"), std::string::npos) << *problems[0];
    EXPECT_EQ(problems[1], std::nullopt);
    ASSERT_GE(log.writes(), 3u);
    // Index 2 of the changed keys holds both break-duration keys, so the value held by the failed
    // write reached the file together with its alias.
    EXPECT_EQ(log.changedKeys()[2],
              (std::vector<std::string>{"breakDurationSeconds", "break_duration"}))
        << "the write after the failed one carries both";
    EXPECT_EQ(storedInt("interval_minutes"), 30);
    EXPECT_EQ(storedInt("breakIntervalMinutes"), 30);
    EXPECT_EQ(storedInt("break_duration"), 60);
    EXPECT_EQ(storedInt("breakDurationSeconds"), 60);
}

// The runtime advances the counters in the store while the page is open; a save writes
// them as the store holds them, never the page's older copies.
TEST_F(SettingsFormTest, SavingNeverTakesBackWhatTheRuntimeCounted) {
    // The runtime and the form share one store, and the form loads after the runtime has
    // initialized from the same file.
    storeWith(R"({"breaks": 4, "skipped": 1, "postponed": 2, "consecutiveSkipsOrPostpones": 1})");
    FakeSystemService service(clock);
    DesktopBreakRuntime runtime(service, *store, clock, clock);
    run(runtime.initialize(), clock);
    auto form = std::make_shared<SettingsForm>();
    form->loadFrom(*store);
    ASSERT_EQ(form->breaksPostponed, 2);

    // A postpone, as from the tray: postponed 3, consecutive 2.
    ASSERT_TRUE(run(runtime.postponeBreak(std::chrono::minutes(5)), clock));
    // The save writes the store's counters (postponed 3, consecutive 2), not the form's loaded
    // copy of 2, and then updates the form's copy.
    save(form);
    EXPECT_EQ(storedInt("postponed"), 3);
    EXPECT_EQ(storedInt("postponedCount"), 3);
    EXPECT_EQ(storedInt("consecutiveSkipsOrPostpones"), 2);
    EXPECT_EQ(form->breaksPostponed, 3) << "the page's copy follows";
    EXPECT_EQ(form->consecutiveSkipsOrPostpones, 2);

    // A completed break resets the consecutive count: the save does not raise it again.
    run(runtime.completeBreak(), clock);
    save(form);
    EXPECT_EQ(storedInt("consecutiveSkipsOrPostpones"), 0);
    EXPECT_EQ(storedInt("breaks"), 5);
    EXPECT_EQ(storedInt("totalBreaks"), 5);
    EXPECT_EQ(storedInt("skipped"), 1);
    EXPECT_EQ(storedInt("skippedCount"), 1);
    EXPECT_EQ(form->breaksDone, 5);

    // And a restarted runtime counts on from there.
    DesktopBreakRuntime restarted(service, *store, clock, clock);
    // A new runtime reads the saved 0 from the store, so the reset survives a restart.
    run(restarted.initialize(), clock);
    EXPECT_EQ(restarted.consecutiveSkipsOrPostpones(), 0);
}

// When the store holds no value for a counter, the save falls back to the form's copy and writes
// it under both keys.
TEST_F(SettingsFormTest, ACounterTheStoreNeverHeldIsWrittenFromTheCopy) {
    auto form = loaded("{}");
    form->breaksDone = 7; // as loaded from an alias the store no longer has
    save(form);
    EXPECT_EQ(storedInt("breaks"), 7);
    EXPECT_EQ(storedInt("totalBreaks"), 7);
    EXPECT_EQ(storedInt("consecutiveSkipsOrPostpones"), 0);
}

// Minutes are not wrapped into hours: 7325 seconds is 122 * 60 + 5, giving "122:05". No value
// means the timer has not started yet.
TEST(SettingsTexts, CountdownReadsMinutesAndSeconds) {
    const std::pair<std::optional<std::int64_t>, const char*> cases[] = {
        {std::nullopt, "Starting..."},
        {0, "00:00"},
        {5, "00:05"},
        {65, "01:05"},
        {1200, "20:00"},
        {3599, "59:59"},
        {3600, "60:00"},
        {7325, "122:05"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatRemaining(seconds).toStdString(), text);
}

// Below an hour the sheet says "min" and the message says "m". From an hour up both use hours,
// adding leftover minutes only when there are some: 90 becomes "1h 30m".
TEST(SettingsTexts, PauseDurationsReadAsTheSheetAndTheMessageSayThem) {
    struct Case {
        std::int64_t minutes;
        const char* sheet;
        const char* message;
    };
    const Case cases[] = {{15, "15 min", "15m"}, {30, "30 min", "30m"},    {59, "59 min", "59m"},
                          {60, "1h", "1h"},      {90, "1h 30m", "1h 30m"}, {120, "2h", "2h"},
                          {480, "8h", "8h"}};
    for (const Case& c : cases) {
        EXPECT_EQ(pauseChoiceLabel(c.minutes).toStdString(), c.sheet);
        EXPECT_EQ(pauseMessageDuration(c.minutes).toStdString(), c.message);
    }
}

// Each section name maps to a page title and an ordered list of blocks. "all" lists every block,
// and "system" shows the desktop block.
TEST(SettingsSections, EachSectionHasItsTitleAndBlocks) {
    struct Case {
        const char* name;
        const char* title;
        QStringList blocks;
    };
    const Case cases[] = {
        {"all", "Lumivo", {"timer", "statistics", "desktop", "routine", "behavior"}},
        {"timer", "Timer", {"timer", "statistics"}},
        {"routine", "Timing", {"routine"}},
        {"behavior", "Behavior", {"behavior"}},
        {"system", "System", {"desktop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto section = settingsSectionFromName(QString::fromUtf8(c.name));
        ASSERT_TRUE(section);
        EXPECT_EQ(sectionPageTitle(*section).toStdString(), c.title);
        EXPECT_EQ(settingsBlocks(*section), c.blocks);
    }
    // Name lookup is case-sensitive, so a capitalised name finds no section.
    EXPECT_FALSE(settingsSectionFromName("Timer")) << "names are lower case";
}

} // namespace
