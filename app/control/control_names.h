#pragma once

// The names of the control interface on the session bus, spelled once for the program and
// its command-line client. The interface itself is described in
// org.quorvane.LumivoDesktop.Control.xml beside this file.

namespace lumivo::control {

inline constexpr const char* serviceName = "org.quorvane.LumivoDesktop";
inline constexpr const char* objectPath = "/org/quorvane/LumivoDesktop";
inline constexpr const char* interfaceName = "org.quorvane.LumivoDesktop.Control";

// The longest pause a client may ask for: a week.
inline constexpr unsigned maxPauseSeconds = 7U * 24U * 60U * 60U;

namespace errors {
inline constexpr const char* strictMode = "org.quorvane.LumivoDesktop.Error.StrictMode";
inline constexpr const char* skipLimit = "org.quorvane.LumivoDesktop.Error.SkipLimit";
inline constexpr const char* noBreak = "org.quorvane.LumivoDesktop.Error.NoBreak";
inline constexpr const char* breakInProgress = "org.quorvane.LumivoDesktop.Error.BreakInProgress";
inline constexpr const char* timerOff = "org.quorvane.LumivoDesktop.Error.TimerOff";
inline constexpr const char* held = "org.quorvane.LumivoDesktop.Error.Held";
inline constexpr const char* busy = "org.quorvane.LumivoDesktop.Error.Busy";
inline constexpr const char* invalidArgs = "org.quorvane.LumivoDesktop.Error.InvalidArgs";
inline constexpr const char* failed = "org.quorvane.LumivoDesktop.Error.Failed";
} // namespace errors

// The values of the State property and of BreakEnded's argument.
namespace states {
inline constexpr const char* running = "running";
inline constexpr const char* paused = "paused";
inline constexpr const char* held = "held";
inline constexpr const char* inBreak = "break";
} // namespace states

namespace endings {
inline constexpr const char* completed = "completed";
inline constexpr const char* skipped = "skipped";
inline constexpr const char* postponed = "postponed";
} // namespace endings

} // namespace lumivo::control
