/*
 * Removes one shown toast from the notification centre by tag, group and application id, and
 * reports the first failing HRESULT with its text. The manager statics are fetched on first use
 * and reused by later calls.
 */
#include "windows/system/toast_history.h"

#include "windows/system/winrt_error.h"

#include <roapi.h>

namespace lumivo::windows {

namespace {

ToastHistory::Failure failure(HRESULT code) { return {code, windowsRuntimeErrorText(code)}; }

} // namespace

std::optional<ToastHistory::Failure> ToastHistory::remove(const std::wstring& tag, const std::wstring& group,
                                                const std::wstring& applicationId) {
    // On a failed acquisition the pointer is reset, so the next call tries again.
    if (!_statics) {
        winrt::HString className(winrt::kToastNotificationManagerClass);
        if (FAILED(className.status()))
            return failure(className.status());
        const HRESULT acquired = RoGetActivationFactory(
            className.get(), winrt::kIidToastNotificationManagerStatics2, _statics.putVoid());
        if (FAILED(acquired)) {
            _statics.reset();
            return failure(acquired);
        }
    }
    winrt::ComPtr<winrt::IToastNotificationHistory> history;
    // The history object is fetched anew on every call; only the statics are cached.
    if (const HRESULT result = _statics->get_History(history.put()); FAILED(result))
        return failure(result);
    winrt::HString tagText(tag.c_str());
    winrt::HString groupText(group.c_str());
    winrt::HString appText(applicationId.c_str());
    const HRESULT removed =
        history->RemoveGroupedTagWithId(tagText.get(), groupText.get(), appText.get());
    if (FAILED(removed))
        return failure(removed);
    return std::nullopt;
}

} // namespace lumivo::windows
