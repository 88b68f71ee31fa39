/*
 * Turns an HRESULT from a Windows Runtime call into UTF-8 text, and owns the HSTRINGs passed to
 * those calls. windowsRuntimeErrorText prefers the error info the runtime stored on the thread,
 * taking the restricted description over the general one, and falls back to the system message
 * table through systemMessage. Both routes pass the wide text through utf8, which trims trailing
 * white space and converts it.
 */
#include "windows/system/winrt_error.h"

#include "windows/system/winrt_toast.h"

#include <oleauto.h>
#include <roapi.h>

#include <cwctype>

// combase's, which MinGW-w64's headers do not declare.
extern "C" HRESULT WINAPI // NOLINTNEXTLINE(readability-identifier-naming)
GetRestrictedErrorInfo(lumivo::windows::winrt::IRestrictedErrorInfo** info);

namespace lumivo::windows {
namespace {

// An all-blank text becomes empty, which lets callers treat it as missing. The first
// WideCharToMultiByte call measures the size and the second fills a string of exactly that size.
std::string utf8(const wchar_t* text, std::size_t length) {
    std::wstring trimmed(text, length);
    while (!trimmed.empty() && std::iswspace(trimmed.back()))
        trimmed.pop_back();
    if (trimmed.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, trimmed.data(),
                                         static_cast<int>(trimmed.size()), nullptr, 0, nullptr,
                                         nullptr);
    if (size <= 0)
        return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, trimmed.data(), static_cast<int>(trimmed.size()),
                        result.data(), size, nullptr, nullptr);
    return result;
}

} // namespace

std::string systemMessage(HRESULT code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
    // through the buffer argument, hence the cast of its address; LocalFree releases it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer ? utf8(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    return text;
}

std::string windowsRuntimeErrorText(HRESULT code) {
    winrt::IRestrictedErrorInfo* info = nullptr;
    // S_FALSE means no info is stored, so only S_OK together with a pointer counts.
    if (GetRestrictedErrorInfo(&info) == S_OK && info) {
        BSTR description = nullptr;
        BSTR restricted = nullptr;
        BSTR capability = nullptr;
        HRESULT recorded = S_OK;
        std::string text;
        if (SUCCEEDED(info->GetErrorDetails(&description, &recorded, &restricted, &capability)) &&
            recorded == code) {
            if (restricted && SysStringLen(restricted) > 0)
                text = utf8(restricted, SysStringLen(restricted));
            else if (description && SysStringLen(description) > 0)
                text = utf8(description, SysStringLen(description));
        }
        // SysFreeString accepts null, so all three are freed whether or not they were filled.
        SysFreeString(description);
        SysFreeString(restricted);
        SysFreeString(capability);
        info->Release();
        if (!text.empty())
            return text;
    }
    return systemMessage(code);
}

namespace winrt {

HString::HString(const wchar_t* text) {
    // The creation result is kept for the caller to check through status(); an empty text gives a
    // null HSTRING, which the destructor skips.
    _status = WindowsCreateString(text, static_cast<UINT32>(wcslen(text)), &_value);
}

HString::~HString() {
    if (_value)
        WindowsDeleteString(_value);
}

} // namespace winrt

} // namespace lumivo::windows
