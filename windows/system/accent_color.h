#pragma once

#include <cstdint>
#include <optional>

namespace lumivo::windows {

// The system's accent colour as 0xAARRGGBB (opaque): the Explorer accent
// (HKCU\Software\Microsoft\Windows\DWM, AccentColor, stored as 0xAABBGGRR) when set, else
// the window colourisation colour that DWM reports; nothing when neither answers.
std::optional<std::uint32_t> systemAccentColor();

// Whether apps should use dark colours: HKCU's AppsUseLightTheme is 0. Nothing when the
// value is missing or not a DWORD.
std::optional<bool> appsPreferDark();

// 0xAABBGGRR (the registry's order) to 0xAARRGGBB, made opaque.
constexpr std::uint32_t argbFromAbgr(std::uint32_t abgr) {
    const std::uint32_t red = abgr & 0xFFU;
    const std::uint32_t green = (abgr >> 8) & 0xFFU;
    const std::uint32_t blue = (abgr >> 16) & 0xFFU;
    return 0xFF000000U | (red << 16) | (green << 8) | blue;
}

} // namespace lumivo::windows
