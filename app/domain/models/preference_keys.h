/*
 * Names each string the application module uses to store settings, timer state and counters in the
 * preference store. Several settings have a second constant ending in Alias, which gives that
 * setting a second key string. Other keys have only one string, such as maxConsecutiveSkips and
 * consecutiveSkipsOrPostpones. The names with the desktop_ prefix belong to the desktop build's
 * own scheduling and window preferences.
 */
#pragma once

// Every key the application module keeps in the preference store.
namespace lumivo::keys {

// Keys for the fields of BreakTimerSettings, mostly in pairs: the snake_case form first, then its
// alias.
inline constexpr const char* intervalMinutes = "interval_minutes";
inline constexpr const char* intervalMinutesAlias = "breakIntervalMinutes";
inline constexpr const char* breakDuration = "break_duration";
inline constexpr const char* breakDurationAlias = "breakDurationSeconds";
inline constexpr const char* postponeMinutes = "postpone_minutes";
inline constexpr const char* postponeMinutesAlias = "postponeMinutes";
inline constexpr const char* maxConsecutiveSkips = "maxConsecutiveSkips";
inline constexpr const char* strictMode = "strict_mode";
inline constexpr const char* strictModeAlias = "strictMode";
inline constexpr const char* showWarningNotification = "show_warning_notification";
inline constexpr const char* showWarningNotificationAlias = "showNotifications";
inline constexpr const char* naturalBreaksEnabled = "desktop_natural_breaks_enabled";
inline constexpr const char* playSoundBreakStart = "play_sound_break_start";
inline constexpr const char* playSoundBreakEnd = "play_sound_break_end";
// Keys for the conditions under which the timer pauses: do-not-disturb, media playback, calls and
// selected apps.
inline constexpr const char* pauseOnDoNotDisturb = "desktop_pause_on_do_not_disturb";
inline constexpr const char* pauseOnMedia = "pause_on_media";
inline constexpr const char* pauseOnMediaAlias = "pauseOnMedia";
inline constexpr const char* pauseOnCall = "pause_on_call";
inline constexpr const char* pauseOnCallAlias = "pauseOnCall";
inline constexpr const char* pauseInSelectedApps = "pause_in_selected_apps";
inline constexpr const char* selectedPauseApps = "selected_pause_apps";
inline constexpr const char* startOnBoot = "start_on_boot";
inline constexpr const char* startOnBootAlias = "startOnBoot";
// Keys for the timer's on or off state and for the count of consecutive skips and postponements.
inline constexpr const char* timerActive = "timer_active";
inline constexpr const char* timerActiveAlias = "isTimerActive";
inline constexpr const char* consecutiveSkipsOrPostpones = "consecutiveSkipsOrPostpones";
// Keys for the skipped, postponed and taken break counts, each with an alias.
inline constexpr const char* skipped = "skipped";
inline constexpr const char* skippedAlias = "skippedCount";
inline constexpr const char* postponed = "postponed";
inline constexpr const char* postponedAlias = "postponedCount";
inline constexpr const char* breaks = "breaks";
inline constexpr const char* breaksAlias = "totalBreaks";
// Keys for the points in time of the running cycle: when it began, when the next break is due, and
// when a timed pause ends.
inline constexpr const char* cycleStartedAt = "desktop_cycle_started_at";
inline constexpr const char* nextBreakAt = "desktop_next_break_at";
inline constexpr const char* pauseUntil = "desktop_pause_until";
// Keys for desktop window and tray preferences, plus the theme mode.
inline constexpr const char* openWindowAtLaunch = "desktop_open_window_at_launch";
inline constexpr const char* showTrayCountdown = "desktop_show_tray_countdown";
inline constexpr const char* showAcrossWorkspaces = "desktop_show_across_workspaces";
inline constexpr const char* themeMode = "themeMode";

} // namespace lumivo::keys
