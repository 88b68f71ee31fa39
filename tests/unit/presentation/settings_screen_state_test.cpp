// The settings page's state over the real runtime, preference file and coordinator, on
// virtual time: the form, edits reaching the running timer, the timer switch with its pause
// sheet, the countdown, postponing, the behaviour switches, the update check and the
// message bar.

#include "core/async/channel_call.h"
#include "domain/models/preference_keys.h"
#include "presentation/presentation_types.h"
#include "settings_screen_fixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QWindow>
#include <algorithm>

using namespace lumivo;
using namespace lumivo::testing;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// Returns the position of a value among the field's item values, found with std::find; a value
// that is not listed gives the count of items, one past the last index.
int indexOf(SettingsChoiceField* field, std::int64_t value) {
    const auto values = field->itemValues();
    return int(std::find(values.begin(), values.end(), value) - values.begin());
}

// Selects a choice by its value instead of its position, so tests name minutes, seconds or counts
// directly; pick(intervalField, 30) selects whichever index holds 30.
void pick(SettingsChoiceField* field, std::int64_t value) {
    field->select(indexOf(field, value));
}

// Turns a QString into a std::string so EXPECT_EQ can compare it with plain string literals.
std::string text(const QString& s) {
    return s.toStdString();
}

using SettingsScreenTest = SettingsScreenFixture;

// ---- the form ----

TEST_F(SettingsScreenTest, FirstRunShowsTheDefaultsAndCountsDown) {
    // The empty JSON object "{}" leaves every preference at its default, which is what the
    // expectations below spell out.
    startUp();
    SettingsScreenState& s = open();

    EXPECT_EQ(text(s.pageTitle()), "Lumivo");
    // Opened with the default section, all, the page lists all five blocks in this order.
    EXPECT_EQ(s.blocks(), (QStringList{"timer", "statistics", "desktop", "routine", "behavior"}));
    EXPECT_EQ(text(s.intervalField()->currentText()), "20 minutes");
    EXPECT_EQ(text(s.breakDurationField()->currentText()), "30 seconds");
    EXPECT_EQ(text(s.postponeDurationField()->currentText()), "5 minutes");
    EXPECT_EQ(text(s.maxConsecutiveSkipsField()->currentText()), "2 times");
    EXPECT_EQ(text(s.intervalField()->label()), "Break Interval");
    EXPECT_EQ(text(s.maxConsecutiveSkipsField()->label()), "Maximum Consecutive Skips");
    // The warning subtitle names the 10-second lead, so a change to that lead must also change
    // this text.
    EXPECT_TRUE(s.warningNotificationsSwitch()->isChecked());
    EXPECT_EQ(text(s.warningNotificationsSwitch()->subtitle()),
              "Show a reminder 10 seconds before the overlay");
    EXPECT_FALSE(s.breakStartSoundSwitch()->isChecked());
    EXPECT_TRUE(s.breakEndSoundSwitch()->isChecked());
    EXPECT_FALSE(s.strictModeSwitch()->isChecked());
    EXPECT_TRUE(s.naturalBreaksSwitch()->isChecked());
    EXPECT_EQ(text(s.naturalBreaksSwitch()->subtitle()),
              "Pause after 1 minute away and restart the cycle after 2 minutes");
    EXPECT_TRUE(s.postponeDurationField()->isVisible());

    // A first run starts the timer at once, so the page shows it active with a full 20-minute
    // default interval still to run.
    EXPECT_TRUE(s.isTimerActive());
    EXPECT_EQ(text(s.statusHeadline()), "Timer active");
    EXPECT_EQ(text(s.statusDetail()), "Next break in 20:00");
    EXPECT_EQ(text(s.postponeLabel()), "Postpone 5 min");
    EXPECT_TRUE(s.isPostponeEnabled());
    EXPECT_EQ(s.statsCard()->breaksDone(), 0);
    EXPECT_FALSE(s.messageBar()->isShown());

    // Each advance of virtual time moves the countdown on: 1 s after opening, 1200 - 1 = 1199 s
    // left, shown as 19:59.
    advance(seconds(1));
    EXPECT_EQ(text(s.statusDetail()), "Next break in 19:59");
    // After 1 + 65 = 66 s in all, 1200 - 66 = 1134 s are left, which is 18 minutes 54 seconds.
    advance(seconds(65));
    EXPECT_EQ(text(s.statusDetail()), "Next break in 18:54");
    EXPECT_TRUE(s.isTickerRunning());

    // The Desktop card, from the coordinator's behaviour settings.
    const auto rows = s.desktopCard()->rows();
    // The Desktop card holds four rows; only the first, third and fourth are checked by name here.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(text(rows[0].title), "Launch at login");
    EXPECT_EQ(text(rows[2].subtitle), "Show the remaining time in the tray menu.");
    EXPECT_EQ(text(rows[3].title), "Check for updates");
    EXPECT_EQ(text(s.desktopCard()->notice()),
              "Closing the window keeps Lumivo running in the tray. Break reminders stay "
              "fullscreen and always on top.");
}

TEST_F(SettingsScreenTest, TheDesktopNoticeNamesTheLinuxSession) {
    // The session comes from a map of environment variables rather than the process environment.
    // The fixture hands environment to the services in open(), so it must be set before the page
    // is made.
    environment = LinuxDesktopEnvironment::fromEnvironment(std::map<std::string, std::string>{
        {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}});
    startUp();
    // Only the notice's wording is checked here; it names the detected desktop and display server
    // as "GNOME on X11".
    SettingsScreenState& s = open(DesktopSettingsSection::system);
    EXPECT_EQ(text(s.desktopCard()->notice()),
              "Closing the window keeps Lumivo running in the tray. GNOME on X11 detected; "
              "multi-monitor break enforcement is under active validation.");
}

// The page starts with no problem listed, so any problem seen below comes from the scripted idle
// failures.
TEST_F(SettingsScreenTest, TheSystemSectionSaysWhileIdleDetectionIsUnavailable) {
    startUp();
    SettingsScreenState& s = open(DesktopSettingsSection::system);
    EXPECT_TRUE(s.desktopCard()->problems().isEmpty());

    // The host's idle source fails for two polls, then answers again.
    host.scripted = {channels::MethodResult::failure("activity_monitor_unavailable",
                                                     "sway did not provide the user's idle time."),
                     channels::MethodResult::failure("activity_monitor_unavailable",
                                                     "sway did not provide the user's idle time.")};
    // initialize() runs on the virtual clock and meets the first scripted failure, so exactly one
    // problem appears, carrying the host's own explanation inside the page's sentence.
    perform(system.initialize());
    ASSERT_EQ(s.desktopCard()->problems().size(), 1);
    EXPECT_EQ(text(s.desktopCard()->problems().front()),
              "Idle detection is unavailable on this desktop: sway did not provide the user's "
              "idle time. Breaks keep their schedule while you are away.");
    // Two seconds on, the second scripted failure keeps the same single problem in place instead
    // of adding a second one.
    advance(seconds(2));
    EXPECT_EQ(s.desktopCard()->problems().size(), 1);
    // Two more seconds and the scripted answers have run out, so the idle source answers again and
    // the problem goes away.
    advance(seconds(2));
    EXPECT_TRUE(s.desktopCard()->problems().isEmpty());
}

// A behaviour switch whose write cannot reach the disk still flips, with no error message;
// the System section says why the settings cannot be saved until a write lands again.
class SaveProblemTest : public SettingsScreenFixture,
                        public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

// Runs once for each behaviour row, with the row's key and the value to switch it to.
TEST_P(SaveProblemTest, TheSystemSectionSaysWhileSettingsCannotBeSaved) {
    const auto [row, value] = GetParam();
    startUp();
    SettingsScreenState& s = open(DesktopSettingsSection::system);
    EXPECT_TRUE(s.desktopCard()->problems().isEmpty());
    // The write log watches the real preference file; failWrites(1) makes only the next write
    // fail, so the second toggle below can reach the disk.
    FileWriteLog disk(h.preferencesFile());
    disk.failWrites(1);
    s.desktopCard()->toggle(row, value);
    // The failed save shows no message bar, yet the switch keeps its new value and the System
    // section gains a single save problem.
    settle();
    EXPECT_FALSE(s.messageBar()->isShown());
    const std::vector<DesktopSettingsRow> rows = s.desktopCard()->rows();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const DesktopSettingsRow& r) { return r.key == row; });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->value, value) << "the switch flipped";
    ASSERT_EQ(s.desktopCard()->problems().size(), 1);
    EXPECT_EQ(text(s.desktopCard()->problems().front()),
              "Settings cannot be saved: Cannot replace " + h.preferencesFile().string() +
                  ": Input/output error");

    // The next write lands: the note goes, and the file has both values.
    const bool openAtLaunch = std::string(row) == "open-window-at-launch" ? !value : true;
    s.desktopCard()->toggle("open-window-at-launch", openAtLaunch);
    settle();
    EXPECT_TRUE(s.desktopCard()->problems().isEmpty());
    // Only one write is counted, because the failed write never reached the file.
    EXPECT_EQ(disk.writes(), 1u);
    EXPECT_EQ(storedBool(keys::openWindowAtLaunch), openAtLaunch);
    // The tray value set by the failed write turns up in the file after the next write lands, so
    // each save carries the whole current state and not just the row that was last touched.
    if (std::string(row) == "tray-countdown") {
        EXPECT_EQ(storedBool(keys::showTrayCountdown), value);
    }
}

// Gives each case a readable test name; gtest allows only letters, digits and underscores there,
// so the hyphenated row keys are mapped to camel-case names.
INSTANTIATE_TEST_SUITE_P(Switches, SaveProblemTest,
                         ::testing::Values(std::pair<const char*, bool>{"open-window-at-launch",
                                                                        true},
                                           std::pair<const char*, bool>{"tray-countdown", false}),
                         [](const auto& info) {
                             // Any parameter other than tray-countdown is named
                             // openWindowAtLaunch, which covers both cases listed above.
                             return std::string(info.param.first) == "tray-countdown"
                                        ? std::string("trayCountdown")
                                        : std::string("openWindowAtLaunch");
                         });

// An interval of 0 or less in the file (an older version's, a hand edit) never starts
// back-to-back breaks: start-up takes the nearest choice, and the page lists it.
TEST_F(SettingsScreenTest, AStoredIntervalOfZeroOrLessRunsAndIsListedAsOneMinute) {
    // The first store gives zeros under both the interval key and its alias; the second gives
    // negative values and no alias key.
    for (const char* stored :
         {R"({"interval_minutes": 0, "breakIntervalMinutes": 0, "break_duration": 0})",
          R"({"interval_minutes": -30, "break_duration": -30})"}) {
        SCOPED_TRACE(stored);
        // Each round restarts the harness, so the second stored file is read by a fresh start-up
        // and not layered on the first.
        h.restart();
        h.givenStored(stored);
        // The capture is made before start-up, so it sees the single warning that start-up logs
        // about values outside their choices.
        LogCapture log;
        h.startUp();
        SettingsScreenState& s = open();
        // Out-of-range values are raised to the smallest choices: 1 minute for the interval and 10
        // seconds for the break. The page text reads "1 minutes" exactly as the field formats it.
        EXPECT_EQ(text(s.intervalField()->currentText()), "1 minutes");
        EXPECT_EQ(text(s.breakDurationField()->currentText()), "10 seconds");
        EXPECT_EQ(runtime().settings().intervalMinutes, 1);
        EXPECT_EQ(runtime().settings().breakDurationSeconds, 10);
        EXPECT_EQ(text(s.statusDetail()), "Next break in 01:00");
        // Start-up writes the corrected values back, so the file holds 1 and 10 rather than the
        // zeros or negatives.
        EXPECT_EQ(storedInt("interval_minutes"), 1);
        EXPECT_EQ(storedInt("break_duration"), 10);
        EXPECT_EQ(log.count("outside their choices"), 1u) << "one line, at start-up";
        // With a 60-second interval, 30 s in no break is due yet and the coordinator still shows
        // the settings surface, so no back-to-back breaks have started.
        advance(seconds(30));
        EXPECT_FALSE(runtime().isBreakDue());
        EXPECT_EQ(h.coordinator->surface.value(), DesktopSurface::settings);
        // Drops the page before the next round restarts the harness it was built on.
        screen.reset();
    }
}

TEST_F(SettingsScreenTest, AnAliasOnlyIntervalIsShownAndReachesTheRuntimeWithTheNextEdit) {
    // Only the alias key is stored. The form reads 45 from it, but the runtime keeps its default
    // of 20 until the page pushes its settings.
    startUp(R"({"breakIntervalMinutes": 45})");
    SettingsScreenState& s = open();
    // cycleEnd is the runtime's deadline as it stands when the page opens: 20 minutes after
    // start-up.
    const DateTime cycleEnd = *deadline();
    EXPECT_EQ(text(s.intervalField()->currentText()), "45 minutes");
    EXPECT_EQ(runtime().settings().intervalMinutes, 20) << "the runtime keeps its own";
    EXPECT_EQ(text(s.statusDetail()), "Next break in 20:00");

    advance(minutes(5));
    // Editing only the break duration pushes the whole form to the runtime, so the aliased
    // 45-minute interval arrives with it and both keys of both settings are written.
    pick(s.breakDurationField(), 60);
    settle();
    EXPECT_EQ(storedInt("interval_minutes"), 45);
    EXPECT_EQ(storedInt("breakIntervalMinutes"), 45);
    EXPECT_EQ(storedInt("break_duration"), 60);
    EXPECT_EQ(storedInt("breakDurationSeconds"), 60);
    EXPECT_EQ(runtime().settings().intervalMinutes, 45);
    EXPECT_EQ(runtime().settings().breakDurationSeconds, 60);
    // The deadline stays 20 minutes after start-up, even though the runtime now has a 45-minute
    // interval, because the interval field itself was not edited.
    EXPECT_EQ(deadline(), cycleEnd) << "only an interval edit moves the deadline";
    EXPECT_EQ(message(), "Changes Saved");
    EXPECT_FALSE(s.messageBar()->isError());
}

TEST_F(SettingsScreenTest, AnIntervalEditKeepsTheTimeSpentInTheCycle) {
    startUp();
    SettingsScreenState& s = open();
    advance(minutes(5));
    // Five minutes into a 20-minute cycle, choosing 30 keeps the 5 minutes already spent: 30 - 5 =
    // 25 minutes remain.
    pick(s.intervalField(), 30);
    settle();
    EXPECT_EQ(deadline(), now() + minutes(25));
    EXPECT_EQ(text(s.statusDetail()), "Next break in 25:00");
    EXPECT_EQ(storedInt("interval_minutes"), 30);
    EXPECT_EQ(message(), "Changes Saved");

    // Shorter than the time already spent: a full new interval from now.
    advance(minutes(10));
    // Fifteen minutes have now passed in the cycle, which is more than the new 10-minute interval,
    // so a full 10 minutes runs from now instead of a deadline in the past.
    pick(s.intervalField(), 10);
    settle();
    EXPECT_EQ(deadline(), now() + minutes(10));
    advance(minutes(10));
    // Ten minutes later that fresh interval has run out and the break is due.
    EXPECT_TRUE(runtime().isBreakDue());
}

TEST_F(SettingsScreenTest, AnIntervalEditDuringAPostponedBreakKeepsItsDeadline) {
    startUp();
    SettingsScreenState& s = open();
    advance(minutes(5));
    // Postponing 5 minutes into the cycle adds the default 5-minute postpone to the 15 minutes
    // left.
    s.postpone();
    settle();
    const DateTime postponed = *deadline();
    EXPECT_EQ(postponed, now() + minutes(20)) << "15 minutes left plus 5";
    EXPECT_EQ(text(s.statusDetail()), "Postponed break in 20:00");

    // While the break is postponed, an interval edit changes the runtime's interval but leaves the
    // postponed deadline exactly where it was.
    pick(s.intervalField(), 30);
    settle();
    EXPECT_EQ(deadline(), postponed);
    EXPECT_EQ(runtime().settings().intervalMinutes, 30);
    EXPECT_TRUE(runtime().isPostponed());
    EXPECT_EQ(text(s.statusDetail()), "Postponed break in 20:00");
}

TEST_F(SettingsScreenTest, EveryOtherEditKeepsThePendingDeadline) {
    struct Case {
        const char* name;
        std::function<void(SettingsScreenState&)> edit;
        bool savedMessage;
    };
    // Each case edits one field. Choice fields show "Changes Saved" (savedMessage true); switches
    // show no message.
    const Case cases[] = {
        {"break duration", [](auto& s) { pick(s.breakDurationField(), 60); }, true},
        {"postpone duration", [](auto& s) { pick(s.postponeDurationField(), 10); }, true},
        {"maximum skips", [](auto& s) { pick(s.maxConsecutiveSkipsField(), 4); }, true},
        {"warning", [](auto& s) { s.warningNotificationsSwitch()->toggle(false); }, false},
        {"start sound", [](auto& s) { s.breakStartSoundSwitch()->toggle(true); }, false},
        {"end sound", [](auto& s) { s.breakEndSoundSwitch()->toggle(false); }, false},
        {"natural breaks", [](auto& s) { s.naturalBreaksSwitch()->toggle(false); }, false},
        {"strict mode", [](auto& s) { s.strictModeSwitch()->toggle(true); }, false},
    };
    startUp();
    SettingsScreenState& s = open();
    // All edits are measured against this one deadline; none of them may move it.
    const DateTime cycleEnd = *deadline();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A minute passes before each edit, so a deadline worked out afresh from the edit time
        // would differ from cycleEnd and fail the check.
        advance(minutes(1));
        // The message bar's serial counts the messages shown, so comparing it before and after
        // tells whether the edit showed one.
        const int messages = s.messageBar()->serial();
        c.edit(s);
        settle();
        EXPECT_EQ(deadline(), cycleEnd);
        // After each edit the runtime's settings equal the settings the form would build, so every
        // edit reaches the running timer.
        EXPECT_EQ(runtime().settings(), s.runtimeSettings()) << "the runtime has the form";
        EXPECT_EQ(s.messageBar()->serial(), messages + (c.savedMessage ? 1 : 0));
        if (c.savedMessage) {
            EXPECT_EQ(message(), "Changes Saved");
        }
    }
    // After all the edits, each value is stored under its main key and, where there is one, its
    // alias key.
    EXPECT_EQ(storedInt("postpone_minutes"), 10);
    EXPECT_EQ(storedInt("postponeMinutes"), 10);
    EXPECT_EQ(storedInt("maxConsecutiveSkips"), 4);
    EXPECT_EQ(storedBool("show_warning_notification"), false);
    EXPECT_EQ(storedBool("showNotifications"), false);
    EXPECT_EQ(storedBool("play_sound_break_start"), true);
    EXPECT_EQ(storedBool("play_sound_break_end"), false);
    EXPECT_EQ(storedBool("desktop_natural_breaks_enabled"), false);
    EXPECT_EQ(storedBool("strict_mode"), true);
    EXPECT_EQ(storedBool("strictMode"), true);
}

TEST_F(SettingsScreenTest, EditsWhileTheTimerIsOffOnlyReachTheStore) {
    startUp();
    SettingsScreenState& s = open();
    // Turning the switch off only opens the pause sheet; choosing turnOff is what stops the
    // runtime.
    s.setTimerEnabled(false);
    settle();
    s.pauseSheet()->turnOff();
    settle();
    ASSERT_FALSE(runtime().isActive());

    pick(s.intervalField(), 30);
    settle();
    // With the timer off, the interval edit is stored and still shows "Changes Saved", but the
    // runtime keeps 20 and gains no deadline.
    EXPECT_EQ(storedInt("interval_minutes"), 30);
    EXPECT_EQ(runtime().settings().intervalMinutes, 20);
    EXPECT_FALSE(runtime().isActive());
    EXPECT_FALSE(deadline());
    EXPECT_EQ(message(), "Changes Saved");

    const int messages = s.messageBar()->serial();
    s.warningNotificationsSwitch()->toggle(false);
    settle();
    EXPECT_EQ(storedBool("show_warning_notification"), false);
    EXPECT_TRUE(runtime().settings().showWarningNotification);
    EXPECT_EQ(s.messageBar()->serial(), messages) << "a switch shows no message";

    // Turned on from the page, the timer runs with the form.
    s.setTimerEnabled(true);
    settle();
    EXPECT_TRUE(runtime().isActive());
    EXPECT_EQ(runtime().settings(), s.runtimeSettings());
    EXPECT_EQ(deadline(), now() + minutes(30));
    EXPECT_EQ(message(), "Break timer started");
}

TEST_F(SettingsScreenTest, ARunningTimerWithoutADeadlineIsStartedWithTheForm) {
    // Start-up runs on the runtime's default 20 minutes while the file holds only the 45-minute
    // alias. After 20 minutes the break is due and the runtime has no deadline.
    startUp(R"({"breakIntervalMinutes": 45})");
    advance(minutes(20));
    ASSERT_TRUE(runtime().isBreakDue());
    // Opening the page finds the timer running with no deadline and starts it with the form,
    // giving a fresh 45-minute cycle from now.
    SettingsScreenState& s = open();
    EXPECT_FALSE(runtime().isBreakDue());
    EXPECT_EQ(runtime().settings().intervalMinutes, 45);
    EXPECT_EQ(deadline(), now() + minutes(45));
    EXPECT_EQ(text(s.statusDetail()), "Next break in 45:00");
}

TEST_F(SettingsScreenTest, StrictModeHidesThePostponeAndSkipLimitsAndKeepsThem) {
    startUp();
    SettingsScreenState& s = open();
    // A 10-minute postpone duration is saved before strict mode is turned on, to show it survives
    // being hidden.
    pick(s.postponeDurationField(), 10);
    settle();
    s.strictModeSwitch()->toggle(true);
    settle();
    EXPECT_TRUE(s.strictMode());
    EXPECT_FALSE(s.postponeDurationField()->isVisible());
    EXPECT_FALSE(s.maxConsecutiveSkipsField()->isVisible());
    EXPECT_TRUE(runtime().settings().strictMode);
    // Postponing is disabled because the runtime has taken strict mode, not only because the form
    // shows it.
    EXPECT_FALSE(s.isPostponeEnabled()) << "the runtime is strict now";
    EXPECT_EQ(storedInt("postpone_minutes"), 10) << "still saved";

    // Calling postpone directly reaches the runtime, which refuses; the refusal shows as an error
    // message naming the three cases where postponing is not allowed.
    s.postpone(); // a view that lets it through anyway
    settle();
    EXPECT_EQ(message(),
              "This break cannot be postponed while paused, in strict mode, or after the "
              "dismissal limit.");
    EXPECT_TRUE(s.messageBar()->isError());

    // Turning strict mode off shows both fields again with the values kept from before: 10 minutes
    // and the default 2 times.
    s.strictModeSwitch()->toggle(false);
    settle();
    EXPECT_TRUE(s.postponeDurationField()->isVisible());
    EXPECT_EQ(text(s.postponeDurationField()->currentText()), "10 minutes");
    EXPECT_EQ(text(s.maxConsecutiveSkipsField()->currentText()), "2 times");
    EXPECT_TRUE(s.isPostponeEnabled());
}

// ---- the counters ----

TEST_F(SettingsScreenTest, AnEditKeepsAPostponeMadeFromTheTrayWhileThePageIsOpen) {
    // The store starts with 2 postponements and 5 breaks; the tray postpone below raises the
    // stored count to 3 while the page still holds 2.
    startUp(R"({"postponed": 2, "breaks": 5})");
    SettingsScreenState& s = open();
    ASSERT_EQ(s.statsCard()->breaksPostponed(), 2);
    ASSERT_TRUE(h.platform.tray.click(trayMenuKeys::postponeNextBreak));
    settle();
    ASSERT_EQ(storedInt("postponed"), 3);

    // The switch's save writes the form, which must not put back the page's older count of 2. Both
    // count keys read 3, the consecutive counter reads 1, and breaks stay at 5.
    s.breakEndSoundSwitch()->toggle(false);
    settle();
    EXPECT_EQ(storedInt("postponed"), 3);
    EXPECT_EQ(storedInt("postponedCount"), 3);
    EXPECT_EQ(storedInt("consecutiveSkipsOrPostpones"), 1);
    EXPECT_EQ(storedInt("breaks"), 5);
    EXPECT_EQ(s.statsCard()->breaksPostponed(), 3);

    // A restart counts on from the stored values.
    h.restart();
    h.startUp();
    EXPECT_EQ(runtime().consecutiveSkipsOrPostpones(), 1);
}

// An older version's store holds its totals under the alias keys only. A break completed
// before the page ever saves counts on from them, under both keys.
TEST_F(SettingsScreenTest, OlderBreakCountsSurviveABreakCompletedBeforeTheFirstSave) {
    // Only the alias keys hold totals. The break completed below, before any page save, raises the
    // completed count from 12 to 13.
    startUp(R"({"totalBreaks": 12, "skippedCount": 3, "postponedCount": 4})");
    advance(minutes(20));
    ASSERT_EQ(h.coordinator->surface.value(), DesktopSurface::breakReminder);
    ASSERT_TRUE(h.perform(h.coordinator->resolveBreak(DesktopBreakAction::complete)));
    settle();

    SettingsScreenState& s = open();
    // The page opened after that break shows 13 completed, with the skipped and postponed totals
    // carried over from the aliases.
    EXPECT_EQ(s.statsCard()->breaksDone(), 13);
    EXPECT_EQ(s.statsCard()->breaksSkipped(), 3);
    EXPECT_EQ(s.statsCard()->breaksPostponed(), 4);
    // The first save writes every total under both its main and alias key, as the loop below
    // checks pair by pair.
    s.breakEndSoundSwitch()->toggle(false);
    settle();
    for (const auto& [key, value] :
         {std::pair{"breaks", 13}, std::pair{"totalBreaks", 13}, std::pair{"skipped", 3},
          std::pair{"skippedCount", 3}, std::pair{"postponed", 4}, std::pair{"postponedCount", 4}})
        EXPECT_EQ(storedInt(key), value) << key;
    EXPECT_EQ(s.statsCard()->breaksDone(), 13);
}

// ---- the timer switch and the pause sheet ----

TEST_F(SettingsScreenTest, DismissingOrCancellingThePauseSheetLeavesTheTimerRunning) {
    startUp();
    SettingsScreenState& s = open();
    advance(minutes(3));
    const DateTime cycleEnd = *deadline();
    // Each round answers the sheet with one of the two member functions, called through a pointer
    // to member.
    for (auto answer : {&PauseDurationSheet::dismiss, &PauseDurationSheet::cancel}) {
        QSignalSpy changed(&s, &SettingsScreenState::changed);
        const int messages = s.messageBar()->serial();
        s.setTimerEnabled(false);
        settle();
        EXPECT_TRUE(s.pauseSheet()->isOpen());
        // While the sheet is open, turning the switch off has not touched the runtime.
        EXPECT_TRUE(runtime().isActive()) << "nothing changes while the sheet is open";
        (s.pauseSheet()->*answer)();
        settle();
        EXPECT_FALSE(s.pauseSheet()->isOpen());
        EXPECT_TRUE(s.isTimerActive());
        // The changed signal has to fire so a view bound to the switch moves back to on, even
        // though isTimerActive never left true in the state.
        EXPECT_GT(changed.count(), 0) << "the switch is told to show on again";
        EXPECT_TRUE(runtime().isActive());
        // Neither answer moves the deadline or shows a message.
        EXPECT_EQ(deadline(), cycleEnd);
        EXPECT_EQ(s.messageBar()->serial(), messages);
    }
}

TEST_F(SettingsScreenTest, TurnOffUntilIEnableStopsTheTimer) {
    startUp();
    SettingsScreenState& s = open();
    s.setTimerEnabled(false);
    settle();
    // turnOff stops the runtime, stores timer_active as false, shows the paused texts, disables
    // postponing and stops the ticker.
    s.pauseSheet()->turnOff();
    settle();
    EXPECT_FALSE(runtime().isActive());
    EXPECT_EQ(storedBool("timer_active"), false);
    EXPECT_FALSE(s.isTimerActive());
    EXPECT_EQ(text(s.statusHeadline()), "Timer paused");
    EXPECT_EQ(text(s.statusDetail()), "Turn the timer back on when you want reminders to resume.");
    EXPECT_EQ(message(), "Break timer stopped");
    EXPECT_FALSE(s.isPostponeEnabled());
    EXPECT_FALSE(s.isTickerRunning());
}

// The runtime turns itself on when a timed pause ends; the page shows it running again and
// counts down to the deadline of that fresh cycle, whether it paused the timer itself, was
// made again during the pause (a window let go and shown again), or was in the background.
TEST_F(SettingsScreenTest, WhenATimedPauseEndsThePageShowsTheTimerRunningAgain) {
    struct Case {
        int minutes;
        const char* message;
        bool madeAgainDuringThePause;
        bool inTheBackground;
    };
    startUp();
    // Three pauses: 15 minutes on one page, 480 minutes with a page made again halfway through,
    // and 30 minutes with the page in the background.
    for (const Case& c : {Case{15, "Break timer paused for 15m", false, false},
                          Case{480, "Break timer paused for 8h", true, false},
                          Case{30, "Break timer paused for 30m", false, true}}) {
        SCOPED_TRACE(c.minutes);
        // A pointer, because open() may replace the page partway through a round, and s must then
        // follow the new one.
        SettingsScreenState* s = &open(); // a fresh page finds the timer running
        ASSERT_TRUE(s->isTimerActive());
        s->setTimerEnabled(false);
        settle();
        s->pauseSheet()->choose(c.minutes);
        settle();
        // resumeAt is the end of the timed pause; the stored desktop_pause_until holds it as epoch
        // milliseconds.
        const DateTime resumeAt = now() + minutes(c.minutes);
        EXPECT_FALSE(runtime().isActive());
        EXPECT_EQ(storedInt("desktop_pause_until"), toEpochMilliseconds(resumeAt));
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(text(s->statusHeadline()), "Timer paused");
        EXPECT_FALSE(s->isTickerRunning());

        // Halfway through the pause, for example 240 minutes into the 8-hour one, the page is made
        // again in that case; the new page still sees the timer paused.
        advance(minutes(c.minutes) / 2);
        if (c.madeAgainDuringThePause) {
            s = &open();
            EXPECT_FALSE(s->isTimerActive());
            EXPECT_EQ(text(s->statusHeadline()), "Timer paused");
        }
        if (c.inTheBackground)
            s->didChangeAppLifecycleState(AppLifecycleState::inactive);
        // Advancing to 1 ms before resumeAt shows the runtime does not resume early, and the page
        // still reads it as off.
        advance(resumeAt - now() - milliseconds(1));
        EXPECT_FALSE(runtime().isActive());
        EXPECT_FALSE(s->isTimerActive());

        // The last millisecond reaches resumeAt. The runtime resumes itself with a fresh 20-minute
        // cycle, so the deadline is resumeAt + 20 minutes.
        advance(milliseconds(1));
        ASSERT_TRUE(runtime().isActive()) << "the runtime turned itself on again";
        ASSERT_EQ(deadline(), resumeAt + minutes(20));
        EXPECT_TRUE(s->isTimerActive()) << "the switch is on again";
        EXPECT_EQ(text(s->statusHeadline()), "Timer active");
        EXPECT_TRUE(s->isPostponeEnabled());
        if (c.inTheBackground) {
            // In the background the ticker stays off. One minute later, back in the foreground,
            // the page reads 20:00 - 1:00 = 19:00 from the deadline.
            EXPECT_FALSE(s->isTickerRunning()) << "no countdown in the background";
            advance(minutes(1));
            s->didChangeAppLifecycleState(AppLifecycleState::resumed);
            settle();
            EXPECT_EQ(text(s->statusDetail()), "Next break in 19:00");
        } else {
            EXPECT_TRUE(s->isTickerRunning());
            EXPECT_EQ(text(s->statusDetail()), "Next break in 20:00");
            advance(minutes(1));
            EXPECT_EQ(text(s->statusDetail()), "Next break in 19:00");
        }
        // The deadline is still the runtime's own, so the page only read it and did not start a
        // new cycle when it saw the timer running again.
        EXPECT_EQ(deadline(), resumeAt + minutes(20)) << "the page did not start it afresh";
    }
}

// Two timers due at the same instant may run in either order: a page that looks before the
// runtime has turned itself on looks again a second later.
TEST_F(SettingsScreenTest, APageThatLooksBeforeTheRuntimeResumesLooksAgain) {
    startUp();
    SettingsScreenState& s = open();
    s.setTimerEnabled(false);
    settle();
    s.pauseSheet()->choose(15);
    settle();
    // After a timed pause is chosen, the page watches for the pause to end.
    ASSERT_TRUE(s.isWatchingTimedPause());
    // The runtime's resume armed again for the same instant, now after the page's look.
    perform(runtime().pauseFor(minutes(15)));
    advance(minutes(15));
    EXPECT_TRUE(runtime().isActive());
    EXPECT_FALSE(s.isTimerActive());
    EXPECT_TRUE(s.isWatchingTimedPause());
    // The page's second look, one second later, finds the runtime running: 20:00 - 0:01 = 19:59.
    advance(seconds(1));
    EXPECT_TRUE(s.isTimerActive());
    EXPECT_FALSE(s.isWatchingTimedPause());
    EXPECT_EQ(text(s.statusDetail()), "Next break in 19:59");

    // A stopped timer has no pause to wait for.
    s.setTimerEnabled(false);
    settle();
    s.pauseSheet()->choose(30);
    settle();
    ASSERT_TRUE(s.isWatchingTimedPause());
    // Turning the timer back on ends the wait on the 30-minute pause.
    s.setTimerEnabled(true);
    settle();
    EXPECT_FALSE(s.isWatchingTimedPause());
    s.setTimerEnabled(false);
    settle();
    // Stopping with turnOff leaves no pause to watch and no pausedUntil in the runtime.
    s.pauseSheet()->turnOff();
    settle();
    EXPECT_FALSE(s.isWatchingTimedPause());
    EXPECT_EQ(runtime().pausedUntil(), std::nullopt);
}

TEST_F(SettingsScreenTest, APageClosedWhileTheSheetIsOpenChangesNothing) {
    startUp();
    SettingsScreenState& s = open();
    s.setTimerEnabled(false);
    settle();
    ASSERT_TRUE(s.pauseSheet()->isOpen());
    // Destroying the page while its sheet is open must not apply any answer, so the runtime stays
    // active.
    screen.reset();
    settle();
    EXPECT_TRUE(runtime().isActive());

    SettingsScreenState& again = open();
    again.setTimerEnabled(false);
    settle();
    // dispose() closes the sheet. Afterwards the switch and turnOff reach nothing: the runtime
    // keeps running, no message is shown and no ticker starts. The object itself is still alive
    // here.
    again.dispose();
    EXPECT_FALSE(again.pauseSheet()->isOpen());
    again.setTimerEnabled(false);
    again.pauseSheet()->turnOff();
    settle();
    EXPECT_TRUE(runtime().isActive());
    EXPECT_FALSE(again.messageBar()->isShown());
    EXPECT_FALSE(again.isTickerRunning());
}

// ---- the countdown ----

TEST_F(SettingsScreenTest, StartingTheTimerReadsStartingUntilThePrimerFindsTheDeadline) {
    startUp();
    SettingsScreenState& s = open();
    // Stopping through the page's own method leaves no deadline, and the remaining text falls back
    // to "Starting...".
    perform(s.stopTimer());
    ASSERT_FALSE(runtime().isActive());
    EXPECT_EQ(text(s.remainingText()), "Starting...");

    // The started message and the primer appear right away. The deadline is only read once the
    // posted work runs in settle(), so the detail reads "Starting..." until then.
    s.setTimerEnabled(true);
    EXPECT_EQ(text(s.statusDetail()), "Next break in Starting...");
    EXPECT_EQ(message(), "Break timer started");
    EXPECT_FALSE(s.messageBar()->isError());
    EXPECT_TRUE(s.isPrimerRunning());
    settle();
    EXPECT_EQ(text(s.statusDetail()), "Next break in 20:00");
    // Once the primer has found the deadline it stops within the next 500 ms.
    advance(milliseconds(500));
    EXPECT_FALSE(s.isPrimerRunning()) << "the deadline is known";
}

TEST_F(SettingsScreenTest, ThePrimerGivesUpAfterSixReads) {
    startUp();
    SettingsScreenState& s = open();
    // At 20 minutes the break is due, so the runtime reports no deadline and the page reads
    // "Starting...".
    advance(minutes(20));
    ASSERT_TRUE(runtime().isBreakDue()) << "a due break has no deadline";
    EXPECT_EQ(text(s.statusDetail()), "Next break in Starting...");

    // Coming back to the foreground starts the primer. Going by these advances, reads come 500 ms
    // apart: at 2500 ms five have run, and at 3000 ms the sixth ends it.
    s.didChangeAppLifecycleState(AppLifecycleState::resumed);
    advance(milliseconds(2500));
    EXPECT_TRUE(s.isPrimerRunning()) << "five reads";
    advance(milliseconds(500));
    EXPECT_FALSE(s.isPrimerRunning());
    // After the primer gives up, the once-a-second ticker goes on asking for the deadline.
    EXPECT_TRUE(s.isTickerRunning()) << "the ticker keeps asking every second";
}

TEST_F(SettingsScreenTest, TheCountdownFollowsTheAutomaticPause) {
    startUp();
    SettingsScreenState& s = open();
    // Reports the user away with 60 seconds of idle time, which gives the runtime an automatic
    // pause reason.
    h.activity.set(true, seconds(60));
    settle();
    ASSERT_TRUE(runtime().activityPauseReason());
    advance(seconds(5)); // the pause reason is read every 5 seconds
    EXPECT_EQ(text(s.statusHeadline()), "Timer paused automatically");
    EXPECT_EQ(text(s.statusDetail()),
              "Paused while you are away. Lumivo will resume automatically when possible.");
    EXPECT_FALSE(s.isPostponeEnabled());
    // A second later the remaining text still reads "Starting...", because a held timer has no
    // deadline to count down.
    advance(seconds(1));
    EXPECT_EQ(text(s.remainingText()), "Starting...") << "no countdown while held";

    advance(minutes(1));
    // Zero idle time ends the hold. The page sees it within 2 seconds and re-reads the deadline
    // within 10, so the remaining seconds match the runtime's.
    h.activity.set(true, seconds(0));
    settle();
    ASSERT_FALSE(runtime().activityPauseReason());
    advance(seconds(2)); // every 2 seconds while paused
    EXPECT_EQ(text(s.statusHeadline()), "Timer active");
    EXPECT_TRUE(s.isPostponeEnabled());
    advance(seconds(10)); // the deadline is read again within 10 seconds
    const std::int64_t left = std::chrono::duration_cast<seconds>(*deadline() - now()).count();
    EXPECT_EQ(s.remainingSeconds(), left);
}

// When a hold for the user's absence ends, the runtime moves the deadline (by the time away,
// or to a fresh cycle after a natural break). The page shows the new deadline as soon as it
// sees the hold end, never the one from before it.
TEST_F(SettingsScreenTest, TheCountdownShowsTheRuntimesDeadlineOnceAHoldEnds) {
    struct Hold {
        const char* name;
        // The reports while away, each after the given time; the return comes after the last.
        std::vector<std::pair<Duration, DesktopActivityState>> reports;
        bool freshCycle;
    };
    // The first and third holds move the deadline later. The second, with 150 s idle, and the
    // fourth, locked for 3 minutes, give a fresh 20-minute cycle instead.
    const Hold holds[] = {
        {"away for a while",
         {{seconds(0), {true, seconds(60)}}, {seconds(40), {true, seconds(100)}}},
         false},
        {"natural break",
         {{seconds(0), {true, seconds(60)}},
          {seconds(60), {true, seconds(120)}},
          {seconds(30), {true, seconds(150)}}},
         true},
        {"locked briefly",
         {{seconds(0), {false, seconds(0)}}, {seconds(50), {false, seconds(0)}}},
         false},
        {"locked for long",
         {{seconds(0), {false, seconds(0)}}, {minutes(3), {false, seconds(0)}}},
         true},
    };
    startUp();
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.name);
        SettingsScreenState& s = open();
        advance(minutes(3));
        // Three minutes into a 20-minute cycle, 20 * 60 - 3 * 60 = 1020 seconds are left.
        ASSERT_EQ(s.remainingSeconds(), 17 * 60);
        const DateTime before = *deadline();
        for (const auto& [after, state] : hold.reports) {
            advance(after);
            h.activity.set(state);
            settle();
        }
        // Seven more seconds make sure the page's 5-second read of the pause reason has seen the
        // hold.
        advance(seconds(7));
        ASSERT_TRUE(s.isPausedAutomatically());
        h.activity.set(true, seconds(0));
        settle();
        ASSERT_FALSE(runtime().activityPauseReason());
        ASSERT_TRUE(deadline());
        if (hold.freshCycle) {
            EXPECT_EQ(*deadline(), now() + minutes(20));
        } else {
            EXPECT_GT(*deadline(), before);
        }

        int shown = 0;
        // For 12 seconds after the return, every second on which the page no longer shows the
        // automatic pause must show exactly the runtime's new deadline, never the one from before
        // the hold.
        for (int second = 0; second < 12; ++second) {
            advance(seconds(1));
            if (s.isPausedAutomatically())
                continue;
            ++shown;
            const std::int64_t left =
                std::chrono::duration_cast<seconds>(*deadline() - now()).count();
            EXPECT_EQ(s.remainingSeconds(), left) << "second " << second;
            EXPECT_EQ(text(s.statusDetail()), "Next break in " + text(formatRemaining(left)))
                << "second " << second;
        }
        // At least 10 of the 12 seconds show the countdown, so the page noticed the end of the
        // hold within 2 seconds.
        EXPECT_GE(shown, 10) << "the end of the hold is seen within 2 seconds";
        screen.reset();
        // The next hold starts from a fresh cycle.
        perform(runtime().start(runtime().settings()));
    }
}

// The application is in the foreground while one of its windows has the focus (Qt's own
// application state, driven here by a real window on the offscreen platform).
TEST_F(SettingsScreenTest, TheCountdownRunsOnlyWhileTheApplicationIsInTheForeground) {
    // Must be set before open(), which copies it into the services.
    followsApplicationState = true;
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    startUp();
    // Made while no window has the focus (behind a hidden window): no countdown yet.
    SettingsScreenState& s = open();
    EXPECT_FALSE(s.isInForeground());
    EXPECT_FALSE(s.isTickerRunning());
    // A page made in the background still loads the deadline once, but nothing redraws it; ten
    // seconds pass with no changed signal.
    EXPECT_EQ(text(s.remainingText()), "20:00") << "the deadline as loaded";
    QSignalSpy redraws(&s, &SettingsScreenState::changed);
    advance(seconds(10));
    EXPECT_EQ(redraws.count(), 0) << "nothing wakes the page";

    QWindow focused;
    focused.show();
    focused.requestActivate();
    // Activating a real window makes the application active. The page starts its ticker, and
    // settle re-reads the deadline: 20:00 - 0:10 = 19:50.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&focused));
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    EXPECT_TRUE(s.isInForeground());
    EXPECT_TRUE(s.isTickerRunning());
    settle();
    EXPECT_EQ(text(s.remainingText()), "19:50") << "re-read at once";
    advance(seconds(10));
    EXPECT_EQ(text(s.remainingText()), "19:40");

    focused.hide();
    // QTRY_COMPARE spins the event loop until the application state turns inactive, which stops
    // the ticker; 30 s later the text still reads 19:40.
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    EXPECT_FALSE(s.isInForeground());
    EXPECT_FALSE(s.isTickerRunning());
    advance(seconds(30));
    EXPECT_EQ(text(s.remainingText()), "19:40") << "no updates in the background";

    focused.show();
    focused.requestActivate();
    // Back in the foreground, the primer and ticker start together, and the immediate re-read
    // shows 19:40 - 0:30 = 19:10.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&focused));
    EXPECT_TRUE(s.isInForeground());
    EXPECT_TRUE(s.isTickerRunning());
    EXPECT_TRUE(s.isPrimerRunning());
    settle();
    EXPECT_EQ(text(s.remainingText()), "19:10") << "re-read at once";
    advance(milliseconds(500));
    EXPECT_FALSE(s.isPrimerRunning());
    focused.hide();
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);

    // Hidden and paused count as background too; the primer, once started, finishes.
    for (auto state :
         {AppLifecycleState::hidden, AppLifecycleState::paused, AppLifecycleState::detached}) {
        s.didChangeAppLifecycleState(AppLifecycleState::resumed);
        s.didChangeAppLifecycleState(state);
        EXPECT_FALSE(s.isTickerRunning());
        EXPECT_TRUE(s.isPrimerRunning());
        // Starting the timer in the background does not start the ticker either.
        s.setTimerEnabled(true); // a start in the background does not tick either
        settle();
        EXPECT_FALSE(s.isTickerRunning());
    }
}

// ---- postponing ----

TEST_F(SettingsScreenTest, PostponeMovesThePendingBreakUntilTheLimit) {
    startUp();
    SettingsScreenState& s = open();
    // Postponing 8 minutes in adds 5 to the 12 minutes left: 17 minutes.
    advance(minutes(8));
    s.postpone();
    settle();
    EXPECT_EQ(deadline(), now() + minutes(17));
    EXPECT_EQ(text(s.statusDetail()), "Postponed break in 17:00");
    EXPECT_EQ(storedInt("postponed"), 1);
    EXPECT_TRUE(s.isPostponeEnabled());

    // A second postpone adds another 5 minutes, 17 + 5 = 22, and reaches the default limit of 2
    // consecutive postponements, so the button is disabled.
    s.postpone();
    settle();
    EXPECT_EQ(deadline(), now() + minutes(22));
    EXPECT_FALSE(s.isPostponeEnabled()) << "two in a row is the limit";
    // A third postpone is refused: the deadline stays 22 minutes away and the refusal message
    // appears.
    s.postpone();
    settle();
    EXPECT_EQ(deadline(), now() + minutes(22));
    EXPECT_EQ(message(),
              "This break cannot be postponed while paused, in strict mode, or after the "
              "dismissal limit.");
}

// The statistics card counts a postponement made on the Timer card at once; the form keeps
// the values being edited.
TEST_F(SettingsScreenTest, ThePostponeButtonMovesTheLaterCountAtOnce) {
    // The store starts with 2 postponed, 1 skipped and 7 completed. The interval is then edited to
    // 30 so the test can check that the form keeps that edit while the counts change.
    startUp(R"({"postponed": 2, "postponedCount": 2, "skipped": 1, "breaks": 7})");
    SettingsScreenState& s = open();
    ASSERT_EQ(s.statsCard()->breaksPostponed(), 2);
    pick(s.intervalField(), 30);
    settle();
    QSignalSpy counts(s.statsCard(), &StatsOverviewCard::changed);

    // Each accepted postponement raises the card's count at once and emits its changed signal; the
    // form's consecutive counter reads 1 after the first.
    s.postpone();
    settle();
    EXPECT_EQ(storedInt("postponed"), 3);
    EXPECT_EQ(s.statsCard()->breaksPostponed(), 3);
    EXPECT_GT(counts.count(), 0) << "the card is told";
    EXPECT_EQ(s.form().consecutiveSkipsOrPostpones, 1);
    s.postpone();
    settle();
    EXPECT_EQ(s.statsCard()->breaksPostponed(), 4);
    EXPECT_EQ(s.statsCard()->breaksSkipped(), 1);
    EXPECT_EQ(s.statsCard()->breaksDone(), 7);
    // The interval edit made before postponing is still on the form.
    EXPECT_EQ(text(s.intervalField()->currentText()), "30 minutes");

    // A refused postponement counts nothing.
    s.postpone();
    settle();
    EXPECT_EQ(s.statsCard()->breaksPostponed(), 4);
    EXPECT_EQ(storedInt("postponed"), 4);
}

// ---- timer controls that fail ----

// Writes that cannot reach the disk stop none of the timer controls: the timer follows
// them from memory, the page reports success, and the file keeps what it had until a write
// lands again.
TEST_F(SettingsScreenTest, TimerControlsWorkWhileTheFileCannotBeWritten) {
    startUp();
    SettingsScreenState& s = open();
    FileWriteLog disk(h.preferencesFile());
    // A failure count of 1000 makes every write in this test fail until it is set back to 0.
    disk.failWrites(1000);

    s.setTimerEnabled(false);
    settle();
    s.pauseSheet()->choose(30);
    settle();
    // A pause chosen while writes fail still works from memory and shows its normal message, not
    // an error.
    EXPECT_EQ(message(), "Break timer paused for 30m");
    EXPECT_FALSE(s.messageBar()->isError());
    EXPECT_FALSE(s.isTimerActive());
    EXPECT_FALSE(runtime().isActive());

    s.setTimerEnabled(true);
    settle();
    EXPECT_EQ(message(), "Break timer started");
    EXPECT_TRUE(runtime().isActive());
    EXPECT_EQ(deadline(), now() + minutes(20));

    s.setTimerEnabled(false);
    settle();
    s.pauseSheet()->turnOff();
    settle();
    EXPECT_EQ(message(), "Break timer stopped");
    EXPECT_FALSE(runtime().isActive());
    // No write reached the disk, so the file still holds timer_active as true, and the store
    // reports a save problem.
    EXPECT_EQ(disk.writes(), 0u);
    EXPECT_EQ(storedBool("timer_active"), true) << "the file keeps what it had";
    ASSERT_TRUE(h.store->saveProblem().value());

    // Once writes work again, turning the timer on saves and the store's save problem clears.
    disk.failWrites(0);
    s.setTimerEnabled(true);
    settle();
    EXPECT_TRUE(runtime().isActive());
    EXPECT_EQ(storedBool("timer_active"), true);
    EXPECT_EQ(h.store->saveProblem().value(), std::nullopt);
}

// A choice made while the file cannot be written holds (the runtime takes it) but the page
// does not claim it was saved: the message bar says it lasts until the program quits, and
// why. Once writes land again, "Changes Saved" is true again.
TEST_F(SettingsScreenTest, AChoiceThatCannotBeSavedSaysSoInsteadOfChangesSaved) {
    startUp();
    SettingsScreenState& s = open();
    FileWriteLog disk(h.preferencesFile());
    disk.failWrites(1000);
    // The error text includes the path of the preference file and the cause of the failed replace.
    const std::string unsaved = "Changes apply until Lumivo Desktop quits; they cannot be saved: "
                                "Cannot replace " +
                                h.preferencesFile().string() + ": Input/output error";
    struct Case {
        const char* name;
        std::function<void()> choose;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"interval", [&] { pick(s.intervalField(), 30); },
         [&] { return runtime().settings().intervalMinutes == 30; }},
        {"break duration", [&] { pick(s.breakDurationField(), 60); },
         [&] { return runtime().settings().breakDurationSeconds == 60; }},
        {"postpone duration", [&] { pick(s.postponeDurationField(), 10); },
         [&] { return runtime().settings().postponeMinutes == 10; }},
        {"maximum skips", [&] { pick(s.maxConsecutiveSkipsField(), 4); },
         [&] { return runtime().settings().maxConsecutiveSkips == 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each choice reaches the runtime, but the bar shows the unsaved error instead of "Changes
        // Saved".
        c.choose();
        settle();
        EXPECT_TRUE(c.applied()) << "the change holds while the program runs";
        EXPECT_EQ(message(), unsaved);
        EXPECT_TRUE(s.messageBar()->isError());
    }
    EXPECT_EQ(disk.writes(), 0u);
    // The file started as "{}", so it still has no interval key after the failed writes.
    EXPECT_EQ(storedInt("interval_minutes"), std::nullopt) << "the file keeps what it had";

    // With writes working again, a break-duration choice saves and carries the earlier unsaved
    // choices into the file with it.
    disk.failWrites(0);
    pick(s.breakDurationField(), 45);
    settle();
    EXPECT_EQ(message(), "Changes Saved");
    EXPECT_FALSE(s.messageBar()->isError());
    EXPECT_EQ(storedInt("interval_minutes"), 30) << "the earlier choices are saved with it";
    EXPECT_EQ(storedInt("maxConsecutiveSkips"), 4);
}

// ---- desktop behaviour ----

TEST_F(SettingsScreenTest, BehaviourSwitchesGoThroughTheCoordinator) {
    startUp();
    SettingsScreenState& s = open();
    s.desktopCard()->toggle("open-window-at-launch", true);
    s.desktopCard()->toggle("tray-countdown", false);
    settle();
    EXPECT_EQ(storedBool(keys::openWindowAtLaunch), true);
    EXPECT_EQ(storedBool(keys::showTrayCountdown), false);
    EXPECT_TRUE(s.desktopCard()->settings().openWindowAtLaunch);
    EXPECT_FALSE(s.desktopCard()->settings().showTrayCountdown);
    // Behaviour switches save through the coordinator, and the card shows the new values with no
    // message.
    EXPECT_FALSE(s.messageBar()->isShown());

    // A launch-at-login change under way holds its switch.
    Gate registrar;
    // The fake registrar's enable call waits on this gate, so the change stays under way until the
    // gate opens.
    h.platform.registrar.holds["enable"] = &registrar;
    s.desktopCard()->toggle("launch-at-login", true);
    settle();
    // While the change is under way the first row, launch at login, is busy, and a second toggle
    // does not call enable again.
    EXPECT_TRUE(s.desktopCard()->rows().front().busy);
    s.desktopCard()->toggle("launch-at-login", true);
    settle();
    EXPECT_EQ(h.platform.registrar.count("enable"), 1u);
    // Opening the gate finishes the change: the row is no longer busy, its switch is on and the
    // registrar reports the app registered.
    registrar.open();
    settle();
    EXPECT_FALSE(s.desktopCard()->rows().front().busy);
    EXPECT_TRUE(s.desktopCard()->rows().front().value);
    EXPECT_TRUE(h.platform.registrar.registered);
    EXPECT_FALSE(s.messageBar()->isShown());
}

// One failure case: arrange sets up the fake registrar or the write log, then row is toggled to
// value and message is the error the bar must show.
struct BehaviorFailure {
    const char* name;
    std::function<void(FakeRegistrar&, FileWriteLog&)> arrange;
    const char* row;
    bool value;
    const char* message;
};

class BehaviorFailureTest : public SettingsScreenFixture,
                            public ::testing::WithParamInterface<BehaviorFailure> {};

TEST_P(BehaviorFailureTest, ShowsTheMessageAndKeepsTheSwitch) {
    // Each case toggles its row after arrange has made the change fail in its own way.
    const BehaviorFailure& c = GetParam();
    startUp();
    SettingsScreenState& s = open();
    FileWriteLog disk(h.preferencesFile());
    c.arrange(h.platform.registrar, disk);
    // A copy of the coordinator's behaviour settings from before the toggle; after the failure the
    // card must show these unchanged.
    const DesktopBehaviorSettings before = h.coordinator->behaviorSettings.value();
    s.desktopCard()->toggle(c.row, c.value);
    settle();
    EXPECT_EQ(message(), c.message);
    EXPECT_TRUE(s.messageBar()->isError());
    EXPECT_EQ(s.desktopCard()->settings(), before) << "the card shows the unchanged values";
}

// Three cases come from the registrar's reported state or refused changes; the fourth makes its
// enable call throw.
INSTANTIATE_TEST_SUITE_P(
    Setters, BehaviorFailureTest,
    ::testing::Values(
        BehaviorFailure{"approval", [](auto& r, auto&) { r.reportedState = false; },
                        "launch-at-login", true,
                        "The operating system requires approval before Lumivo can launch at "
                        "login."},
        BehaviorFailure{"notUpdated", [](auto& r, auto&) { r.acceptChanges = false; },
                        "launch-at-login", true,
                        "The operating system did not update launch at login."},
        BehaviorFailure{"keptEnabled", [](auto& r, auto&) { r.reportedState = true; },
                        "launch-at-login", false,
                        "The operating system kept Lumivo enabled at login."},
        BehaviorFailure{"registrarFails", [](auto& r, auto&) { r.failing.insert("enable"); },
                        "launch-at-login", true,
                        "Could not update launch at login: registrar enable failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsScreenTest, LaunchAtLoginThatCouldNotBeReadIsNotOfferedAndRefused) {
    // A failing isEnabled at start-up marks launch at login as unavailable, so the card leaves
    // that row out and its first row becomes open window at launch.
    h.platform.registrar.failing.insert("isEnabled");
    startUp();
    SettingsScreenState& s = open();
    ASSERT_FALSE(h.coordinator->behaviorSettings->launchAtLoginAvailable);
    EXPECT_EQ(text(s.desktopCard()->rows().front().title), "Open window at launch");
    // Toggling a row the card does not have does nothing and shows no message.
    s.desktopCard()->toggle("launch-at-login", true);
    settle();
    EXPECT_FALSE(s.messageBar()->isShown()) << "no such row";

    DesktopAppCoordinator* coordinator = h.coordinator.get();
    // Calling the setter straight through updateDesktopBehavior reaches the coordinator, whose
    // refusal becomes the unavailable message.
    perform(s.updateDesktopBehavior([coordinator] { return coordinator->setLaunchAtLogin(true); }));
    EXPECT_EQ(message(), "Launch at login is unavailable on this system.");
}

TEST_F(SettingsScreenTest, AProgrammingErrorInASetterIsNotTurnedIntoAMessage) {
    startUp();
    SettingsScreenState& s = open();
    // The co_return makes the lambda a coroutine, so the throw happens inside the task rather than
    // when the lambda is called.
    std::function<QCoro::Task<>()> broken = []() -> QCoro::Task<> {
        throw std::invalid_argument("bad argument");
        co_return;
    };
    // An invalid_argument passes out of updateDesktopBehavior unchanged and shows no message.
    EXPECT_THROW(perform(s.updateDesktopBehavior(broken)), std::invalid_argument);
    EXPECT_FALSE(s.messageBar()->isShown());
}

// ---- the update check ----

TEST_F(SettingsScreenTest, TheUpdateRowShowsWhyNoUpdateCanBeChecked) {
    startUp();
    SettingsScreenState& s = open();
    // Without scripting, the check goes to the real system service over the fake host, which
    // answers that updates are not configured.
    s.desktopCard()->checkForUpdates();
    settle();
    EXPECT_EQ(message(), "Updates are not configured for this build.");
    EXPECT_TRUE(s.messageBar()->isError());

    useScriptedUpdates = true;
    struct Case {
        std::exception_ptr failure;
        const char* message;
    };
    // An empty PlatformError message and a ChannelCallError with no detail both fall back to the
    // generic unavailable text; any other text in the error is shown as it is.
    const Case cases[] = {
        {std::make_exception_ptr(PlatformError("")), "Updates are unavailable in this build."},
        {std::make_exception_ptr(PlatformError("The update feed could not be reached.")),
         "The update feed could not be reached."},
        {std::make_exception_ptr(ChannelCallError("updater_error", std::nullopt)),
         "Updates are unavailable in this build."},
        {std::make_exception_ptr(ChannelCallError("updater_error", "Updater busy")),
         "Updater busy"},
        {std::make_exception_ptr(StateError("Updates are not configured for this build.")),
         "Updates are not configured for this build."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        s.messageBar()->hide();
        scripted.failure = c.failure;
        s.desktopCard()->checkForUpdates();
        // The scripted service answers on the next turn of the loop, so nothing is shown until
        // settle() runs it.
        EXPECT_FALSE(s.messageBar()->isShown()) << "the answer comes on the next turn";
        settle();
        EXPECT_EQ(message(), c.message);
    }

    s.messageBar()->hide();
    scripted.failure = nullptr;
    s.desktopCard()->checkForUpdates();
    settle();
    // A check that succeeds shows nothing.
    EXPECT_FALSE(s.messageBar()->isShown()) << "a check that starts shows nothing";

    // An out_of_range is not one of the handled errors. It shows no message and reaches the
    // harness's unhandled errors, which this flag lets the test expect.
    h.expectUnhandledErrors = true;
    scripted.failure = std::make_exception_ptr(std::out_of_range("bug"));
    s.desktopCard()->checkForUpdates();
    settle();
    EXPECT_FALSE(s.messageBar()->isShown());
    ASSERT_EQ(h.unhandledErrors.size(), 1u);
    EXPECT_NE(h.unhandledErrors.front().find("bug"), std::string::npos);
}

// ---- the message bar ----

TEST_F(SettingsScreenTest, MessagesLastTwoSecondsAndReplaceEachOther) {
    startUp();
    SettingsScreenState& s = open();
    pick(s.breakDurationField(), 45);
    settle();
    EXPECT_EQ(message(), "Changes Saved");
    // One second into "Changes Saved", the update error replaces it and starts its own 2-second
    // display.
    advance(seconds(1));
    s.desktopCard()->checkForUpdates();
    settle();
    EXPECT_EQ(message(), "Updates are not configured for this build.");
    // 1999 ms after the replacement the message is still shown; the next millisecond completes its
    // 2 seconds and hides it.
    advance(milliseconds(1999));
    EXPECT_TRUE(s.messageBar()->isShown());
    advance(milliseconds(1));
    EXPECT_FALSE(s.messageBar()->isShown());
}

// ---- the page ----

TEST_F(SettingsScreenTest, SwitchingSectionsKeepsTheState) {
    startUp();
    SettingsScreenState& s = open(DesktopSettingsSection::timer);
    EXPECT_EQ(text(s.pageTitle()), "Timer");
    EXPECT_EQ(s.blocks(), (QStringList{"timer", "statistics"}));
    pick(s.intervalField(), 25);
    settle();
    QSignalSpy sections(&s, &SettingsScreenState::sectionChanged);
    // A known section changes the page and emits sectionChanged once; the unknown name is ignored
    // and emits nothing.
    s.setSection(QStringLiteral("routine"));
    s.setSection(QStringLiteral("nonsense"));
    EXPECT_EQ(sections.count(), 1);
    EXPECT_EQ(text(s.pageTitle()), "Timing");
    EXPECT_EQ(s.blocks(), QStringList{"routine"});
    // The interval picked in the timer section is still on the form after switching to routine.
    EXPECT_EQ(text(s.intervalField()->currentText()), "25 minutes");

    // At 700 wide the margin is 28 and the content is 700 - 2 * 28 = 644. At 699 the margin drops
    // to 16, giving 699 - 32 = 667.
    const QVariantMap wide = s.bodyFrame(700);
    EXPECT_DOUBLE_EQ(wide.value("sideMargin").toDouble(), 28);
    EXPECT_DOUBLE_EQ(wide.value("contentWidth").toDouble(), 644);
    const QVariantMap narrow = s.bodyFrame(699);
    EXPECT_DOUBLE_EQ(narrow.value("sideMargin").toDouble(), 16);
    EXPECT_DOUBLE_EQ(narrow.value("contentWidth").toDouble(), 667);
    // At 1400 the content is 920 wide and the left margin is (1400 - 920) / 2 = 240.
    const QVariantMap large = s.bodyFrame(1400);
    EXPECT_DOUBLE_EQ(large.value("contentWidth").toDouble(), 920);
    EXPECT_DOUBLE_EQ(large.value("leftMargin").toDouble(), 240);
    EXPECT_DOUBLE_EQ(large.value("bottomSpace").toDouble(), 88);
}

TEST_F(SettingsScreenTest, AViewMakesThePageWithItsServicesAndSection) {
    startUp(R"({"interval_minutes": 30})");
    // open() builds the services the QML page is given; the page made by open() is then dropped,
    // so only the QML page is left.
    open(); // makes the services
    screen.reset();
    registerPresentationTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Lumivo.Presentation\nSettingsScreenState { section: \"behavior\" }",
                      QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties({{"services", QVariant::fromValue(services.get())}}));
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto* page = qobject_cast<SettingsScreenState*>(made.get());
    ASSERT_TRUE(page);
    settle();
    // Given services and the behavior section, the page loads at once: interval 30 from the store
    // and a 30-minute countdown.
    EXPECT_TRUE(page->isMounted());
    EXPECT_EQ(text(page->pageTitle()), "Behavior");
    EXPECT_EQ(text(page->intervalField()->currentText()), "30 minutes");
    EXPECT_EQ(text(page->statusDetail()), "Next break in 30:00");
    // The page is destroyed before the engine, and settle runs anything it posted on the way out.
    made.reset();
    settle();
}

TEST_F(SettingsScreenTest, AViewGivenItsServicesLaterLoadsWhenTheyArrive) {
    startUp(R"({"interval_minutes": 45})");
    open(); // makes the services
    screen.reset();
    registerPresentationTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Lumivo.Presentation\nSettingsScreenState { section: \"routine\" }",
                      QUrl());
    // Created without services, the page cannot load yet; it stays unmounted and shows the default
    // 20 minutes.
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto* page = qobject_cast<SettingsScreenState*>(made.get());
    ASSERT_TRUE(page);
    settle();
    EXPECT_FALSE(page->isMounted()) << "nothing to load from yet";
    EXPECT_EQ(text(page->intervalField()->currentText()), "20 minutes");

    // Given its services later, the page loads from them: the stored 45 minutes and a 45-minute
    // countdown.
    page->setServices(services.get());
    settle();
    EXPECT_TRUE(page->isMounted());
    EXPECT_EQ(text(page->intervalField()->currentText()), "45 minutes");
    EXPECT_EQ(text(page->statusDetail()), "Next break in 45:00");
    // Once loaded, the page keeps its services.
    page->setServices(nullptr);
    EXPECT_EQ(page->services(), services.get());
    made.reset();
    settle();
}

} // namespace
