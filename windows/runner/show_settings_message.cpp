/*
 * Registers the show-settings message by name; every process registering that name gets one id.
 */
#include "windows/runner/show_settings_message.h"

#include <windows.h>

namespace lumivo::windows {

unsigned int showSettingsMessage() {
    static const UINT id = RegisterWindowMessageW(kShowSettingsMessageName);
    return id;
}

} // namespace lumivo::windows
