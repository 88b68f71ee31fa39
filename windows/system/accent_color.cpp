/*
 * Reads the current user's appearance settings: the accent colour, from the registry or else from
 * DWM, and whether apps prefer dark. Each result is empty when no source answers.
 */
#include "windows/system/accent_color.h"

#include <windows.h>

#include <dwmapi.h>

namespace lumivo::windows {
namespace {

// Empty when the value is missing or unreadable; RRF_RT_REG_DWORD also rejects a value of any
// other type.
std::optional<DWORD> userDword(const wchar_t* key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint32_t> systemAccentColor() {
    if (auto accent = userDword(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor"))
        return argbFromAbgr(*accent);
    DWORD colorization = 0;
    BOOL opaque = FALSE;
    // A zero colourisation counts as no answer, so the function then returns nothing.
    if (SUCCEEDED(DwmGetColorizationColor(&colorization, &opaque)) && colorization != 0)
        return 0xFF000000U | (colorization & 0x00FFFFFFU); // already 0xAARRGGBB
    return std::nullopt;
}

std::optional<bool> appsPreferDark() {
    auto light = userDword(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme");
    if (!light)
        return std::nullopt;
    return *light == 0;
}

} // namespace lumivo::windows
