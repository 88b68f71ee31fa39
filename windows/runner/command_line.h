#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivo::windows {

// UTF-16 to UTF-8, refusing invalid characters (a lone surrogate): nothing converts then,
// and the result is empty.
std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);

// The process's arguments without the program path: the wide command line split by the
// Windows rules, each element in UTF-8 (an element that does not convert is empty), in
// the command line's order.
std::vector<std::string> commandLineArguments();

// Whether one argument equals `flag` exactly: same length, byte for byte.
bool hasExactArgument(const std::vector<std::string>& arguments, std::string_view flag);

} // namespace lumivo::windows
