#pragma once

// Reading and writing the parts of freedesktop.org desktop entry files the autostart entry
// needs: string escapes, the Exec key's argument quoting, and one group's keys.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumivo::desktopEntry {

// A string value as written in the file: backslash, newline, tab and carriage return
// escaped, a leading space as \s.
std::string escapeValue(const std::string& value);
std::string unescapeValue(const std::string& value);

// One Exec argument before string escaping: quoted in double quotes when it contains a
// reserved character or is empty, with the double quote, backtick, dollar sign and
// backslash escaped by a backslash inside; every % doubled.
std::string quoteExecArgument(const std::string& argument);

// The Exec value for a program and its arguments, as written in the file.
std::string execValue(const std::vector<std::string>& command);

// The program and arguments of an Exec value as written in the file; nullopt when the
// quoting is broken. Field codes other than %% are dropped.
std::optional<std::vector<std::string>> parseExecValue(const std::string& value);

// The keys of one group (e.g. "Desktop Entry"), values still escaped. Comments, blank
// lines and other groups are skipped; a repeated key keeps its first value.
std::map<std::string, std::string> readGroup(const std::string& text, const std::string& group);

} // namespace lumivo::desktopEntry
