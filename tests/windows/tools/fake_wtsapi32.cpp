// wtsapi32.dll for the tests: Wine reports no lock state for a session (its
// WTSQuerySessionInformationW does not answer WTSSessionInfoEx). This one answers it from the
// property "LumivoTest.SessionLocked" of the host's window, which the probe sets: 1 locked,
// 2 unlocked, none unlocked. The answer is a WTSINFOEXW of level 1 written at the documented
// offsets. Session notifications are accepted, as Wine's own accepts them.

#include <windows.h>

namespace {

constexpr int kSessionInfoEx = 25; // WTSSessionInfoEx
// WTSINFOEXW on 64-bit Windows: Level (DWORD), then the level-1 record at offset 8 (it holds
// LARGE_INTEGERs): SessionId (ULONG) at 8, SessionState at 12, SessionFlags (LONG) at 16.
constexpr DWORD kInfoExSize = 232;
constexpr DWORD kSessionIdOffset = 8;
constexpr DWORD kFlagsOffset = 16;
constexpr LONG kSessionStateLock = 0;
constexpr LONG kSessionStateUnlock = 1;

void put(BYTE* buffer, DWORD offset, DWORD value) {
    CopyMemory(buffer + offset, &value, sizeof value);
}

} // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI
    WTSQuerySessionInformationW(HANDLE, DWORD, int infoClass, LPWSTR* buffer, DWORD* size) {
    if (!buffer || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (infoClass != kSessionInfoEx) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto* info = static_cast<BYTE*>(LocalAlloc(LPTR, kInfoExSize));
    if (!info)
        return FALSE;
    HWND host = FindWindowW(L"LUMIVO_HOST_WINDOW", nullptr);
    const auto locked =
        host ? reinterpret_cast<INT_PTR>(GetPropW(host, L"LumivoTest.SessionLocked")) : 0;
    put(info, 0, 1); // level 1
    put(info, kSessionIdOffset, 1);
    put(info, kFlagsOffset,
        static_cast<DWORD>(locked == 1 ? kSessionStateLock : kSessionStateUnlock));
    *buffer = reinterpret_cast<LPWSTR>(info);
    *size = kInfoExSize;
    return TRUE;
}

__declspec(dllexport) void WINAPI WTSFreeMemory(PVOID memory) {
    if (memory)
        LocalFree(memory);
}

__declspec(dllexport) BOOL WINAPI WTSRegisterSessionNotification(HWND window, DWORD) {
    return IsWindow(window);
}

__declspec(dllexport) BOOL WINAPI WTSUnRegisterSessionNotification(HWND) {
    return TRUE;
}

} // extern "C"
