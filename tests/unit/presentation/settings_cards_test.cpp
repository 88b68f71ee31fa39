// The settings page's cards, fields, pause sheet and message bar on their own.

#include "presentation/cards/desktop_settings_card.h"
#include "presentation/cards/settings_form_fields.h"
#include "presentation/cards/stats_overview_card.h"
#include "presentation/screens/pause_duration_sheet.h"
#include "presentation/screens/settings_message_bar.h"
#include "test_support.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// Flattens rows to their keys, so a whole row list can be compared in one EXPECT_EQ and a mismatch
// prints as readable strings.
std::vector<std::string> rowKeys(const std::vector<DesktopSettingsRow>& rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows)
        keys.push_back(row.key.toStdString());
    return keys;
}

// Three inputs decide which rows are offered. launch-at-login appears only when
// launchAtLoginAvailable is set. check-for-updates appears only when updates are on.
// show-across-workspaces appears only with tray titles, between tray-countdown and
// check-for-updates. Tray titles also change the tray-countdown subtitle.
TEST(DesktopSettingsCardTest, RowsFollowAvailabilityTrayTitlesAndTheUpdateCheck) {
    struct Case {
        bool launchAvailable;
        bool trayTitle;
        bool updates;
        std::vector<std::string> keys;
        const char* traySubtitle;
    };
    // Each case differs from its neighbour in one input, so a failing case points at the input
    // that decides the row.
    const Case cases[] = {
        {true,
         false,
         true,
         {"launch-at-login", "open-window-at-launch", "tray-countdown", "check-for-updates"},
         "Show the remaining time in the tray menu."},
        {false,
         false,
         true,
         {"open-window-at-launch", "tray-countdown", "check-for-updates"},
         "Show the remaining time in the tray menu."},
        {false,
         false,
         false,
         {"open-window-at-launch", "tray-countdown"},
         "Show the remaining time in the tray menu."},
        {true,
         true,
         true,
         {"launch-at-login", "open-window-at-launch", "tray-countdown", "show-across-workspaces",
          "check-for-updates"},
         "Show the remaining time beside the tray icon."},
    };
    for (const Case& c : cases) {
        // A fresh settings object per case means only the availability flag differs from the
        // defaults.
        DesktopBehaviorSettings settings;
        settings.launchAtLoginAvailable = c.launchAvailable;
        const auto rows = DesktopSettingsCard::rowsFor(settings, c.trayTitle, c.updates);
        EXPECT_EQ(rowKeys(rows), c.keys);
        // Only the tray-countdown row's subtitle depends on the tray-title flag, so it is the only
        // subtitle checked here.
        for (const auto& row : rows) {
            if (row.key == "tray-countdown") {
                EXPECT_EQ(row.subtitle.toStdString(), c.traySubtitle);
            }
        }
    }

    // launchAtLoginAvailable is left at its default here, yet five rows are expected. The
    // launch-at-login row is therefore present with the defaults.
    DesktopBehaviorSettings settings;
    settings.launchAtLogin = true;
    settings.openWindowAtLaunch = true;
    settings.showTrayCountdown = false;
    const auto rows = DesktopSettingsCard::rowsFor(settings, true, true);
    ASSERT_EQ(rows.size(), 5u);
    // The whole row is compared at once, so the icon name and the trailing flags are pinned as
    // well as the texts.
    EXPECT_EQ(rows[0],
              (DesktopSettingsRow{"launch-at-login", true, "power", "Launch at login",
                                  "Start Lumivo automatically when you sign in.", true, false}));
    EXPECT_EQ(rows[1].title, "Open window at launch");
    EXPECT_EQ(rows[1].subtitle,
              "Show Settings when Lumivo starts instead of staying quietly in the tray.");
    EXPECT_TRUE(rows[1].value);
    EXPECT_EQ(rows[2].title, "Tray countdown");
    EXPECT_FALSE(rows[2].value);
    EXPECT_EQ(rows[3].title, "Show across workspaces");
    EXPECT_EQ(rows[3].subtitle,
              "Keep break reminders visible over other Spaces and full-screen apps.");
    // showAcrossWorkspaces is never set in this test, so this true comes from the default
    // settings.
    EXPECT_TRUE(rows[3].value);
    // The update row is an action rather than a switch. It carries false in the places where the
    // enabled launch-at-login row carries true.
    EXPECT_EQ(rows[4],
              (DesktopSettingsRow{"check-for-updates", false, "download", "Check for updates",
                                  "Look for a signed Lumivo Desktop update.", false, false}));
}

// Without a session name the notice ends with the fullscreen sentence. With a name, that sentence
// is replaced by the detected-session warning, and the name is inserted as given.
TEST(DesktopSettingsCardTest, NoticeNamesTheSessionWhenItIsKnown) {
    EXPECT_EQ(DesktopSettingsCard::noticeFor(std::nullopt).toStdString(),
              "Closing the window keeps Lumivo running in the tray. Break reminders stay "
              "fullscreen and always on top.");
    EXPECT_EQ(DesktopSettingsCard::noticeFor(QStringLiteral("GNOME on Wayland")).toStdString(),
              "Closing the window keeps Lumivo running in the tray. GNOME on Wayland detected; "
              "multi-monitor break enforcement is under active validation.");
}

// toggle dispatches by row key to one callback. Unknown keys, the update row and rows not
// currently offered produce no call. The card only reports, and a busy row refuses to move.
TEST(DesktopSettingsCardTest, SwitchesReportThroughTheirCallbacksAndABusyOneCannotMove) {
    DesktopSettingsCard card;
    std::vector<std::string> calls;
    DesktopSettingsCard::Callbacks callbacks;
    callbacks.onLaunchAtLoginChanged = [&](bool v) {
        calls.push_back("launch " + std::to_string(v));
    };
    callbacks.onOpenWindowAtLaunchChanged = [&](bool v) {
        calls.push_back("open " + std::to_string(v));
    };
    callbacks.onShowTrayCountdownChanged = [&](bool v) {
        calls.push_back("tray " + std::to_string(v));
    };
    callbacks.onShowAcrossWorkspacesChanged = [&](bool v) {
        calls.push_back("spaces " + std::to_string(v));
    };
    callbacks.onCheckForUpdates = [&] { calls.push_back("updates"); };
    // The callbacks are moved into the card, so the lambdas capturing calls must outlive it; both
    // live in this test's scope.
    card.setCallbacks(std::move(callbacks));

    card.toggle("launch-at-login", true);
    card.toggle("open-window-at-launch", true);
    card.toggle("tray-countdown", false);
    card.toggle("show-across-workspaces", false); // not offered without tray titles
    card.toggle("check-for-updates", true);       // not a switch
    card.toggle("nothing", true);
    card.checkForUpdates();
    // std::to_string of a bool gives "1" or "0". Only the three offered switches and the explicit
    // checkForUpdates call appear here.
    EXPECT_EQ(calls, (std::vector<std::string>{"launch 1", "open 1", "tray 0", "updates"}));
    EXPECT_FALSE(card.settings().launchAtLogin) << "the card does not move its own switches";

    // The spy is attached before setSettings, so the count below covers that single call only.
    QSignalSpy changed(&card, &DesktopSettingsCard::changed);
    DesktopBehaviorSettings busy;
    busy.updatingLaunchAtLogin = true;
    card.setSettings(busy);
    // One setSettings emits changed exactly once.
    EXPECT_EQ(changed.count(), 1);
    // rowsForView exposes each row as a QVariantMap. The first entry is launch-at-login, because
    // availability is left at its default.
    const QVariantMap launch = card.rowsForView().front().toMap();
    EXPECT_EQ(launch.value("busy").toBool(), true);
    EXPECT_EQ(launch.value("enabled").toBool(), false);
    calls.clear();
    card.toggle("launch-at-login", true);
    card.toggle("open-window-at-launch", false);
    // The busy launch-at-login switch is ignored, while the other switches still report.
    EXPECT_EQ(calls, std::vector<std::string>{"open 0"});
}

// Counts are shown without digit grouping: 12345 stays "12345". The items come in the order of
// setCounts' arguments: done, skipped, later.
TEST(StatsOverviewCardTest, ShowsTheCountsAsPlainNumbers) {
    StatsOverviewCard card;
    EXPECT_EQ(card.title(), "Today");
    EXPECT_EQ(card.subtitle(), "Your break count at a glance");
    card.setCounts(12345, 0, 7);
    const QVariantList items = card.items();
    ASSERT_EQ(items.size(), 3);
    const std::pair<const char*, const char*> expected[] = {
        {"Done", "12345"}, {"Skip", "0"}, {"Later", "7"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].toMap().value("label").toString(), expected[i].first);
        EXPECT_EQ(items[i].toMap().value("value").toString(), expected[i].second);
    }
}

TEST(SettingsChoiceFieldTest, ListsItsChoicesAndAValueFromOutsideThem) {
    // The suffix is appended verbatim to every value, which is why the first item reads "1
    // minutes".
    SettingsChoiceField field("interval", "Break Interval", {1, 5, 10, 15, 20, 25, 30, 45, 60},
                              " minutes");
    std::vector<std::int64_t> picked;
    field.onSelected([&](std::int64_t v) { picked.push_back(v); });
    field.setValue(20);
    // 20 sits at index 4 of {1, 5, 10, 15, 20, ...}.
    EXPECT_EQ(field.currentIndex(), 4);
    EXPECT_EQ(field.currentText(), "20 minutes");
    EXPECT_EQ(field.items().size(), 9);
    EXPECT_EQ(field.items()[0].toMap().value("text").toString(), "1 minutes");

    // 7 minutes, kept by an older version: listed in its place and shown.
    field.setValue(7);
    // The out-of-list value is inserted in sorted order, so the list grows from 9 to 10 entries
    // and 7 lands at index 2.
    EXPECT_EQ(field.itemValues(), (std::vector<std::int64_t>{1, 5, 7, 10, 15, 20, 25, 30, 45, 60}));
    EXPECT_EQ(field.currentIndex(), 2);

    // -1 and 10 both fall outside indices 0..9 of the grown list, so neither reaches the
    // onSelected callback.
    field.select(-1);
    field.select(10);
    EXPECT_TRUE(picked.empty()) << "no selection does nothing";
    field.select(3);
    // Index 3 of {1, 5, 7, 10, ...} is 10.
    EXPECT_EQ(picked, std::vector<std::int64_t>{10});
}

// prompt returns a pending answer that one action settles: a chosen minute count, 0 for turn-off,
// -1 for cancel, or no value for dismiss. The same sheet is reused in every case, so it can be
// prompted again after it closes.
TEST(PauseDurationSheetTest, OffersFiveDurationsAndAnswersOnce) {
    PauseDurationSheet sheet;
    EXPECT_EQ(sheet.title(), "Pause Break Timer For");
    QStringList labels;
    for (const QVariant& choice : sheet.choices())
        labels << choice.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"15 min", "30 min", "1h", "2h", "8h"}));
    EXPECT_EQ(sheet.turnOffLabel(), "Turn Off Until I Enable");
    EXPECT_EQ(sheet.cancelLabel(), "Cancel");

    struct Case {
        std::function<void(PauseDurationSheet&)> act;
        std::optional<int> answer;
    };
    const Case cases[] = {
        {[](PauseDurationSheet& s) { s.choose(120); }, 120},
        {[](PauseDurationSheet& s) { s.turnOff(); }, 0},
        {[](PauseDurationSheet& s) { s.cancel(); }, -1},
        {[](PauseDurationSheet& s) { s.dismiss(); }, std::nullopt},
    };
    VirtualClock clock;
    for (const Case& c : cases) {
        // The outcome is shared so captureOutcome can fill it in. running is held for the
        // iteration so the prompt stays awaited until the action lands.
        auto out = std::make_shared<Outcome<std::optional<int>>>();
        [[maybe_unused]] auto running = captureOutcome(sheet.prompt(), out);
        EXPECT_TRUE(sheet.isOpen());
        // 45 is not one of the five offered durations, so the sheet neither answers nor closes.
        sheet.choose(45); // not among the choices
        EXPECT_FALSE(out->done);
        c.act(sheet);
        ASSERT_TRUE(out->done);
        EXPECT_EQ(*out->value, c.answer);
        EXPECT_FALSE(sheet.isOpen());
    }
}

TEST(PauseDurationSheetTest, HeightFollowsTheWindowsShape) {
    struct Case {
        double width, height, sheet, scroll;
    };
    const Case cases[] = {
        {600, 800, 800 * 0.62, 800 * 0.62 - 72}, // taller than wide
        {400, 300, 300 * 0.82, 300 * 0.82 - 72}, // wider than tall
        {300, 250, 250 * 0.82, 140},             // the rows keep at least 140
        {920, 760, 760 * 0.82, 520},             // and at most 520
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PauseDurationSheet::maxHeight(c.width, c.height), c.sheet);
        EXPECT_DOUBLE_EQ(PauseDurationSheet::scrollHeight(c.width, c.height), c.scroll);
    }
}

// Each show restarts a two-second hide timer on the injected scheduler. The error shown at 1500 ms
// is still up 1900 ms later, and it hides at 2000 ms after its own start.
TEST(SettingsMessageBarTest, AMessageStaysTwoSecondsAndTheNextReplacesIt) {
    VirtualClock clock;
    SettingsMessageBar bar;
    // The bar schedules its hide on the virtual clock, so advance() alone decides when it
    // disappears.
    bar.setScheduler(&clock);
    bar.showSuccess("Changes Saved");
    EXPECT_TRUE(bar.isShown());
    EXPECT_FALSE(bar.isError());
    clock.advance(std::chrono::milliseconds(1500));
    bar.showError("Failed to pause break timer");
    EXPECT_TRUE(bar.isError());
    EXPECT_EQ(bar.text(), "Failed to pause break timer");
    clock.advance(std::chrono::milliseconds(1900));
    EXPECT_TRUE(bar.isShown()) << "the new message has its own two seconds";
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(bar.isShown());

    bar.showSuccess("Break timer started");
    const int serial = bar.serial();
    bar.hide();
    EXPECT_FALSE(bar.isShown());
    bar.showSuccess("Break timer started");
    // serial counts shows, not distinct texts, so repeating a message still counts as new.
    EXPECT_EQ(bar.serial(), serial + 1) << "the same text again is a new message";
    // Only one scheduled hide is pending after hide and the re-show, so the earlier show's timer
    // does not linger.
    EXPECT_EQ(clock.pendingCount(), 1u);
}

} // namespace
