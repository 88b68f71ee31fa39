/*
 * Writes, removes and checks the current user's Run value that launches a program at login.
 * setup() must come first, because every other method uses its name, path and arguments. command()
 * builds the exact string that enable() writes and isEnabled() compares.
 */
#include "windows/system/run_key_registrar.h"

#include <windows.h>

namespace lumivo::windows {

void RunKeyRegistrar::setup(std::wstring valueName, std::wstring programPath,
                            std::vector<std::wstring> arguments) {
    _valueName = std::move(valueName);
    _programPath = std::move(programPath);
    _arguments = std::move(arguments);
}

std::wstring RunKeyRegistrar::command() const {
    std::wstring text = L"\"" + _programPath + L"\"";
    for (const auto& argument : _arguments) {
        text += L' ';
        // For path C:\App\a.exe and arguments --tray and my dir, the result is "C:\App\a.exe"
        // --tray "my dir"; only arguments containing a space are quoted.
        text += argument.find(L' ') == std::wstring::npos ? argument : L"\"" + argument + L"\"";
    }
    return text;
}

bool RunKeyRegistrar::enable() const {
    if (_valueName.empty() || _programPath.empty())
        return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring data = command();
    // The byte count includes the terminator, so a 10-character command is stored as 22 bytes.
    const LONG status =
        RegSetValueExW(key, _valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool RunKeyRegistrar::disable() const {
    if (_valueName.empty())
        return false;
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        return true; // no Run key, so no entry
    if (opened != ERROR_SUCCESS)
        return false;
    // A value that is already gone counts as success, as the missing-key case above does.
    const LONG status = RegDeleteValueW(key, _valueName.c_str());
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool RunKeyRegistrar::isEnabled() const {
    if (_valueName.empty())
        return false;
    DWORD size = 0;
    // The first call only asks for the size in bytes, terminator included.
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, _valueName.c_str(), RRF_RT_REG_SZ, nullptr,
                     nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return false;
    std::wstring data(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, _valueName.c_str(), RRF_RT_REG_SZ, nullptr,
                     data.data(), &size) != ERROR_SUCCESS)
        return false;
    // Cuts at the first null, dropping the terminator the size counted: 22 bytes give 11 units,
    // trimmed to 10.
    data.resize(wcsnlen(data.c_str(), data.size()));
    const std::wstring expected = command();
    return CompareStringOrdinal(data.c_str(), static_cast<int>(data.size()), expected.c_str(),
                                static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

} // namespace lumivo::windows
