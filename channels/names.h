#pragma once

// Every name of the channel protocol between the host program and the
// application module: channels, methods, argument and record keys, error
// codes and fixed error messages. Both sides spell them only through this
// header.

#include <string>
#include <string_view>

namespace lumivo::channels::names {

// Codes and messages of the channel layer itself, used on every channel.
namespace protocol {
// The incoming bytes were not a method call; the details hold the reason.
inline constexpr std::string_view kMalformedCallCode = "malformed_call";
inline constexpr std::string_view kMalformedCallMessage = "The method call could not be decoded.";
// The reply bytes were not a reply envelope; the caller gets this error and
// the details hold the reason.
inline constexpr std::string_view kMalformedReplyCode = "malformed_reply";
inline constexpr std::string_view kMalformedReplyMessage = "The reply could not be decoded.";
// The handler threw, or its reply could not be encoded; the message is the
// exception's text.
inline constexpr std::string_view kHandlerFailedCode = "handler_failed";
} // namespace protocol

// "lumivo/desktop_activity": the user's presence, appearance changes and the
// withdrawal of the break-warning notification.
namespace activity {
inline constexpr std::string_view kChannel = "lumivo/desktop_activity";

// Module to host.
inline constexpr std::string_view kGetActivityState = "getActivityState";
inline constexpr std::string_view kDismissBreakWarning = "dismissBreakWarning";
// Host to module, sent without waiting for the reply.
inline constexpr std::string_view kActivityChanged = "activityChanged";
inline constexpr std::string_view kAppearanceChanged = "appearanceChanged";

// The activity state record, the success value of getActivityState.
inline constexpr std::string_view kIdleSeconds = "idleSeconds";     // 64-bit integer >= 0
inline constexpr std::string_view kSessionActive = "sessionActive"; // boolean
// In place of idleSeconds when the desktop did not tell the idle time: why not (a sentence
// for the user). The session's state is still current.
inline constexpr std::string_view kIdleUnavailable = "idleUnavailable"; // string

// Errors of getActivityState (a host that cannot tell the session's state either).
inline constexpr std::string_view kMonitorUnavailableCode = "activity_monitor_unavailable";
inline constexpr std::string_view kMonitorUnavailableMessage =
    "Windows did not provide the last input time.";
// Error of dismissBreakWarning; its message is the system's text for the failure.
inline constexpr std::string_view kNotificationDismissalFailedCode =
    "notification_dismissal_failed";
} // namespace activity

// "lumivo/desktop_window": the start-up handshake and show-settings requests.
namespace window {
inline constexpr std::string_view kChannel = "lumivo/desktop_window";

// Module to host.
inline constexpr std::string_view kSettingsReady = "settingsReady";
// Host to module.
inline constexpr std::string_view kShowSettings = "showSettings";
// Accepted by the module; the argument is a break action name, the answer a boolean.
inline constexpr std::string_view kResolveSecondaryBreak = "resolveSecondaryBreak";

// Text of the module's not-implemented answer to any other method.
inline constexpr std::string_view kUnsupportedCallMessage = "Unsupported native window call.";
} // namespace window

// "lumivo/secondary_break": the break shown on an additional display.
namespace secondaryBreak {
inline constexpr std::string_view kChannel = "lumivo/secondary_break";

// App to host: no argument; the reply is the presentation map or nothing.
inline constexpr std::string_view kReady = "ready";
// Host to app: the argument is the presentation map.
inline constexpr std::string_view kBreakStateChanged = "breakStateChanged";
// App to host: the argument is a break action name; the answer a boolean.
inline constexpr std::string_view kResolveBreak = "resolveBreak";

// Keys of the presentation map.
inline constexpr std::string_view kEndsAtMilliseconds = "endsAtMilliseconds";
inline constexpr std::string_view kPostponeMinutes = "postponeMinutes";
inline constexpr std::string_view kMaxConsecutiveSkips = "maxConsecutiveSkips";
inline constexpr std::string_view kConsecutiveSkipsOrPostpones = "consecutiveSkipsOrPostpones";
inline constexpr std::string_view kStrictMode = "strictMode";
inline constexpr std::string_view kSkipLimitReached = "skipLimitReached";
inline constexpr std::string_view kTheme = "theme";

// Keys of the theme map.
inline constexpr std::string_view kIsDark = "isDark";
inline constexpr std::string_view kPrimary = "primary";
inline constexpr std::string_view kOnPrimary = "onPrimary";
inline constexpr std::string_view kSurface = "surface";
inline constexpr std::string_view kOnSurface = "onSurface";
inline constexpr std::string_view kOnSurfaceVariant = "onSurfaceVariant";
inline constexpr std::string_view kOutline = "outline";
inline constexpr std::string_view kOutlineVariant = "outlineVariant";

// The app's error answer to "breakStateChanged" with a map that is not a presentation; the
// message says what is wrong with it.
inline constexpr std::string_view kInvalidPresentationCode = "invalid_presentation";

// Message of the format error for a key that is missing or of the wrong type.
inline std::string missingOrInvalidMessage(std::string_view key) {
    return "Missing or invalid " + std::string(key) + ".";
}
} // namespace secondaryBreak

// The names of the break actions, their text form on the channels.
namespace breakAction {
inline constexpr std::string_view kComplete = "complete";
inline constexpr std::string_view kPostpone = "postpone";
inline constexpr std::string_view kSkip = "skip";
} // namespace breakAction

} // namespace lumivo::channels::names
