#pragma once

#include "platform/app_identity.h"

namespace lumivo::windows {

inline constexpr const wchar_t* kShowSettingsMessageName = L"" LUMIVO_APP_ID ".ShowSettings";

// The id of the registered show-settings window message, asked of the system once per
// process on first use (thread-safe), shared by the entry point and the host window.
unsigned int showSettingsMessage();

} // namespace lumivo::windows
