#pragma once

#include <windows.h>

#include <string>

namespace lumivo::windows {

// The text of a Windows Runtime failure, in UTF-8: the description the Windows Runtime
// recorded on this thread for that same code if it recorded one, otherwise the system's
// message for the code (trailing white space removed), otherwise empty. Reading the
// recorded description consumes it.
std::string windowsRuntimeErrorText(HRESULT code);

// The system's message for a code, default language, trailing white space removed.
std::string systemMessage(HRESULT code);

} // namespace lumivo::windows
