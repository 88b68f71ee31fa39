// dwmapi.dll for the tests: Wine's own accepts window attributes without keeping them. This
// one keeps the immersive dark-mode attribute (20) on the window as the property
// "LumivoTest.DarkTitleBar" (1 light, 2 dark) and counts the calls in
// "LumivoTest.DarkTitleBarCalls"; another process reads both with GetPropW.
//
// Loaded into the host at start, it also records what the host asked CreateWindowExW for
// its top-level window (position, size, style) in the properties "LumivoTest.Create*": the
// window Wine makes is clamped to its null display (1024 x 768), so the request itself is
// what shows the DPI scaling.

#include <windows.h>

namespace {
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr const wchar_t* kValue = L"LumivoTest.DarkTitleBar";
constexpr const wchar_t* kCalls = L"LumivoTest.DarkTitleBarCalls";
HHOOK creationHook = nullptr;

void record(HWND window, const wchar_t* name, INT_PTR value) {
    SetPropW(window, name, reinterpret_cast<HANDLE>(value));
}

LRESULT CALLBACK watchCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        auto* window = reinterpret_cast<HWND>(wParam);
        const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (create && lstrcmpW(className, L"LUMIVO_HOST_WINDOW") == 0) {
            record(window, L"LumivoTest.CreateX", create->x);
            record(window, L"LumivoTest.CreateY", create->y);
            record(window, L"LumivoTest.CreateWidth", create->cx);
            record(window, L"LumivoTest.CreateHeight", create->cy);
            record(window, L"LumivoTest.CreateStyle", static_cast<INT_PTR>(create->style));
        }
    }
    return CallNextHookEx(creationHook, code, wParam, lParam);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && !creationHook)
        creationHook = SetWindowsHookExW(WH_CBT, watchCreation, nullptr, GetCurrentThreadId());
    return TRUE;
}

extern "C" {

__declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute,
                                                           LPCVOID value, DWORD size) {
    if (!IsWindow(window))
        return E_HANDLE;
    if (attribute != kUseImmersiveDarkMode)
        return S_OK;
    if (!value || size != sizeof(BOOL))
        return E_INVALIDARG;
    const BOOL dark = *static_cast<const BOOL*>(value);
    SetPropW(window, kValue, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dark ? 2 : 1)));
    const auto calls = reinterpret_cast<INT_PTR>(GetPropW(window, kCalls));
    SetPropW(window, kCalls, reinterpret_cast<HANDLE>(calls + 1));
    return S_OK;
}

__declspec(dllexport) HRESULT WINAPI DwmGetWindowAttribute(HWND window, DWORD attribute,
                                                           PVOID value, DWORD size) {
    if (!IsWindow(window))
        return E_HANDLE;
    if (attribute != kUseImmersiveDarkMode || !value || size != sizeof(BOOL))
        return E_INVALIDARG;
    *static_cast<BOOL*>(value) = reinterpret_cast<INT_PTR>(GetPropW(window, kValue)) == 2;
    return S_OK;
}

__declspec(dllexport) HRESULT WINAPI DwmGetColorizationColor(DWORD* color, BOOL* opaque) {
    if (!color || !opaque)
        return E_INVALIDARG;
    return E_NOTIMPL;
}

} // extern "C"
