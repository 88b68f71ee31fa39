#pragma once

#include "windows/system/winrt_toast.h"

#include <optional>
#include <string>

namespace lumivo::windows {

// Withdraws one notification of an application from the notification centre through the
// Windows Runtime's toast history. The statics of the notification manager are kept once
// acquired. Needs COM initialised on the calling thread.
class ToastHistory {
public:
    ToastHistory() = default;
    ToastHistory(const ToastHistory&) = delete;
    ToastHistory& operator=(const ToastHistory&) = delete;

    struct Failure {
        HRESULT code = S_OK;
        std::string text; // windowsRuntimeErrorText(code)
    };

    // Removes the notification shown under `tag` in `group` by `applicationId`. Nothing on
    // success.
    std::optional<Failure> remove(const std::wstring& tag, const std::wstring& group,
                                      const std::wstring& applicationId);

private:
    winrt::ComPtr<winrt::IToastNotificationManagerStatics2> _statics;
};

} // namespace lumivo::windows
