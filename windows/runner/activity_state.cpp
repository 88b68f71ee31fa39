/*
 * Reports how long the user has been idle and whether the current logon session is locked.
 * currentActivityState reads the last input tick and the current tick, turns them into idle
 * seconds with idleSecondsBetween, then calls sessionActive. sessionActive queries the extended
 * session information through WTS and reads its flags. The local structures repeat that record's
 * layout so that the returned buffer can be read in place.
 */
#include "windows/runner/activity_state.h"

#include "windows/runner/idle_time.h"

#include <windows.h>

#include <wtsapi32.h>

namespace lumivo::windows {
namespace {

// The extended session information (WTSSessionInfoEx), which MinGW-w64's wtsapi32.h does
// not declare; layout as documented, 232 bytes on 64-bit Windows.
constexpr int kSessionInfoEx = 25;
constexpr LONG kSessionStateLock = 0; // WTS_SESSIONSTATE_LOCK

// Field order and sizes must match the system record exactly, because the returned buffer is
// reinterpreted as this struct; the static_assert checks the total on 64-bit builds.
struct SessionInfoExLevel1 {
    ULONG sessionId;
    WTS_CONNECTSTATE_CLASS sessionState;
    LONG sessionFlags;
    WCHAR winStationName[WINSTATIONNAME_LENGTH + 1];
    WCHAR userName[USERNAME_LENGTH + 1];
    WCHAR domainName[DOMAIN_LENGTH + 1];
    LARGE_INTEGER logonTime;
    LARGE_INTEGER connectTime;
    LARGE_INTEGER disconnectTime;
    LARGE_INTEGER lastInputTime;
    LARGE_INTEGER currentTime;
    DWORD incomingBytes;
    DWORD outgoingBytes;
    DWORD incomingFrames;
    DWORD outgoingFrames;
    DWORD incomingCompressedBytes;
    DWORD outgoingCompressedBytes;
};

struct SessionInfoEx {
    DWORD level;
    union {
        SessionInfoExLevel1 level1;
    } data;
};

#ifdef _WIN64
static_assert(sizeof(SessionInfoEx) == 232, "WTSINFOEXW is 232 bytes on 64-bit Windows");
#endif

} // namespace

bool sessionActive() {
    LPWSTR buffer = nullptr;
    DWORD size = 0;
    const BOOL queried =
        WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                    static_cast<WTS_INFO_CLASS>(kSessionInfoEx), &buffer, &size);
    // Starts as active, so a failed query, a null buffer, a short record or a level other than 1
    // all count as unlocked.
    bool active = true;
    // The size check keeps the cast below from reading past the end of the returned buffer.
    if (queried && buffer && size >= sizeof(SessionInfoEx)) {
        const auto* info = reinterpret_cast<const SessionInfoEx*>(buffer);
        if (info->level == 1 && info->data.level1.sessionFlags == kSessionStateLock)
            active = false;
    }
    // Freed on every path where the query set a buffer, including when the record was rejected.
    if (buffer)
        WTSFreeMemory(buffer);
    return active;
}

std::optional<ActivityState> currentActivityState() {
    LASTINPUTINFO lastInput{};
    lastInput.cbSize = sizeof(lastInput);
    // Returns before the session is queried, so this failure gives no state at all.
    if (!GetLastInputInfo(&lastInput))
        return std::nullopt;
    // Both values are 32-bit millisecond ticks from the same clock; the raw pair goes to
    // idleSecondsBetween.
    const DWORD now = GetTickCount();
    return ActivityState{idleSecondsBetween(lastInput.dwTime, now), sessionActive()};
}

} // namespace lumivo::windows
