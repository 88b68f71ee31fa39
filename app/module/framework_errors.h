#pragma once

#include <string>
#include <string_view>

namespace lumivo {

// Where errors that the toolkit catches end up: printed once to the debug console, with
// repeats of the same error summarised; errors from the pointer tracker are dropped.
class FrameworkErrors {
public:
    static FrameworkErrors& instance();

    // True when the error text is one that is dropped silently.
    static bool isIgnored(std::string_view text);
    void report(const std::string& text);
    int repeats() const { return _repeats; }

private:
    std::string _last;
    int _repeats = 0;
};

} // namespace lumivo
