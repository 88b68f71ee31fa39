/*
 * Converts text between UTF-16 and UTF-8 with the Windows conversion functions, and splits the
 * process command line into UTF-8 arguments. Each conversion makes a first call to measure the
 * output, allocates exactly that size, then converts in a second call. commandLineArguments runs
 * each split element through utf8FromWide, and hasExactArgument searches the resulting list.
 */
#include "windows/runner/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

namespace lumivo::windows {

std::string utf8FromWide(std::wstring_view text) {
    if (text.empty())
        return {};
    // The length is passed explicitly, so the view need not be null-terminated and the result
    // carries no trailing NUL: L"ab" measures 2 and yields "ab".
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    // A second call that writes a different count yields empty, so partial output is never
    // returned.
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, result.data(),
                            size, nullptr, nullptr) != size)
        return {};
    return result;
}

std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // With no flags, invalid UTF-8 does not fail the conversion the way invalid UTF-16 does in
    // utf8FromWide.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
    return result;
}

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list)
        return arguments;
    // The first element is the program path.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromWide(list[i]));
    // The array is freed only after every element has been copied into its own string.
    LocalFree(list);
    return arguments;
}

bool hasExactArgument(const std::vector<std::string>& arguments, std::string_view flag) {
    // Compares std::string with string_view by length and bytes, so "--x" matches neither "--x=1"
    // nor "--X".
    return std::any_of(arguments.begin(), arguments.end(),
                       [flag](const std::string& argument) { return argument == flag; });
}

} // namespace lumivo::windows
