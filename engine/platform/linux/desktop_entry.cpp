/*
 * Converts between strings in memory and their written form in a desktop entry file. escapeValue
 * and unescapeValue handle the string escapes; quoteExecArgument and execValue turn a command into
 * an Exec line; parseExecValue turns one back into a command. Writing quotes each argument first
 * and escapes the whole line last, and reading undoes these in reverse order. That is why
 * unescapeValue keeps backslash sequences it does not know. readGroup scans a file's lines for one
 * bracketed group and collects its keys, leaving the values escaped.
 */
#include "engine/platform/linux/desktop_entry.h"

#include <sstream>
#include <string_view>

namespace lumivo::desktopEntry {
namespace {

// Any of these forces an Exec argument into double quotes, and parseExecValue rejects any of them
// found in an unquoted argument. The space is among them, so a path containing a space is always
// quoted.
constexpr std::string_view reservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

// Carriage returns are stripped along with blanks so that files with CRLF line endings read like
// plain ones. A line of only blanks gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

// Only a leading space needs \s; later spaces are written as they are. Example: " a b" becomes \sa
// b, with the inner space left plain.
std::string escapeValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescapeValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing after it to escape, so it is copied as it
        // is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default: // not a string escape: left for the Exec quoting to read
            out += '\\';
            out += next;
        }
    }
    return out;
}

// Example: my file becomes "my file" in quotes; a$b becomes "a\$b"; 50% is not quoted but becomes
// 50%%, because percent signs are doubled whether or not the argument is quoted. An empty argument
// becomes "", which keeps it as an argument when the line is read back.
std::string quoteExecArgument(const std::string& argument) {
    const bool quote =
        argument.empty() || argument.find_first_of(reservedCharacters) != std::string::npos;
    std::string out;
    if (quote)
        out += '"';
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
        if (c == '%')
            out += '%';
    }
    if (quote)
        out += '"';
    return out;
}

// Arguments are joined by single spaces and the whole line is escaped afterwards, so every
// backslash added by the quoting is doubled in the file. The quoted "a\$b" is written with two
// backslashes.
std::string execValue(const std::vector<std::string>& command) {
    std::string line;
    for (const auto& argument : command) {
        if (!line.empty())
            line += ' ';
        line += quoteExecArgument(argument);
    }
    return escapeValue(line);
}

std::optional<std::vector<std::string>> parseExecValue(const std::string& value) {
    const std::string line = unescapeValue(value);
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size())
            break;
        std::string argument;
        bool fieldCodeOnly = false;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (i == line.size())
                        return std::nullopt;
                    const char escaped = line[i++];
                    if (escaped != '"' && escaped != '`' && escaped != '$' && escaped != '\\')
                        return std::nullopt;
                    argument += escaped;
                } else if (c == '%') {
                    if (i == line.size() || line[i] != '%')
                        return std::nullopt; // no field codes inside quotes
                    ++i;
                    argument += '%';
                } else {
                    argument += c;
                }
            }
            // The closing quote must end the argument: "a"b is rejected rather than read as one
            // argument.
            if (!closed || (i < line.size() && line[i] != ' ' && line[i] != '\t'))
                return std::nullopt;
        } else {
            // Outside quotes, % followed by any character other than % is a field code and is
            // removed. Example: x%fy gives xy, and %U alone gives nothing, so it is not added as
            // an argument.
            bool sawFieldCode = false;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                const char c = line[i++];
                if (reservedCharacters.find(c) != std::string_view::npos)
                    return std::nullopt; // must have been quoted
                if (c == '%') {
                    if (i == line.size())
                        return std::nullopt;
                    const char code = line[i++];
                    if (code == '%')
                        argument += '%';
                    else
                        sawFieldCode = true;
                } else {
                    argument += c;
                }
            }
            // Only an unquoted argument can be dropped. A quoted "" stays as an empty argument.
            fieldCodeOnly = sawFieldCode && argument.empty();
        }
        if (!fieldCodeOnly)
            arguments.push_back(std::move(argument));
    }
    return arguments;
}

// Lines are trimmed before they are inspected, so indented headers and comments are recognised.
// Each header line switches collection on or off, so keys are taken from every section carrying
// the group's name. Lines without '=' are skipped.
std::map<std::string, std::string> readGroup(const std::string& text, const std::string& group) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string raw;
    bool inGroup = false;
    while (std::getline(in, raw)) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string key(trim(line.substr(0, equals)));
        // Only a leading space of the value is syntax; the rest belongs to it.
        std::string_view rest = raw;
        // The value is cut from the untrimmed line so that its trailing spaces stay. The first '='
        // here is the same one found in the trimmed line, because trimming removes only blanks.
        // Example: "Name=  a b " gives the key Name and the value "a b ".
        rest = rest.substr(rest.find('=') + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (!rest.empty() && rest.back() == '\r')
            rest.remove_suffix(1);
        // emplace leaves an existing key untouched, which is how a repeated key keeps its first
        // value.
        keys.emplace(key, std::string(rest));
    }
    return keys;
}

} // namespace lumivo::desktopEntry
