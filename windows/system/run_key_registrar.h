#pragma once

#include <string>
#include <vector>

namespace lumivo::windows {

// Launch at login through the current user's Run key
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Run): a string value named after the
// application whose data is the quoted program path followed by its arguments.
class RunKeyRegistrar {
public:
    static constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    void setup(std::wstring valueName, std::wstring programPath,
               std::vector<std::wstring> arguments = {});
    // The value's data: the path in quotes, then each argument (quoted when it has a space).
    std::wstring command() const;

    // Each answers whether the key now says what was asked; false when the registry refuses.
    bool enable() const;
    bool disable() const;
    // True when the value exists and holds command() (letter case aside, as Windows compares
    // paths).
    bool isEnabled() const;

    const std::wstring& valueName() const { return _valueName; }

private:
    std::wstring _valueName;
    std::wstring _programPath;
    std::vector<std::wstring> _arguments;
};

} // namespace lumivo::windows
