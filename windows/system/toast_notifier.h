#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace lumivo::windows {

struct ToastContent {
    std::wstring title;
    std::wstring body;
    bool silent = false;
};

// The toast XML of a notification with a title and a body line (the texts escaped).
std::wstring toastXml(const ToastContent& content);

struct ToastFailure {
    HRESULT code = S_OK;
    std::string text; // windowsRuntimeErrorText(code)
};

// Shows a toast for `applicationId` under `tag` (no group) through the Windows Runtime; a
// toast shown again under the same tag replaces the earlier one. Nothing on success. Needs
// COM initialised on the calling thread.
std::optional<ToastFailure> showToast(const std::wstring& applicationId, const std::wstring& tag,
                                     const ToastContent& content);

} // namespace lumivo::windows
