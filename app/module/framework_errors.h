#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lumivo {

// Where errors that the toolkit catches end up: printed once to the debug console, with
// repeats of the same error summarised; errors from the pointer tracker are dropped.
class FrameworkErrors {
public:
    static FrameworkErrors& instance();

    // Makes this object the application's error reporting (presentation/error_report.h):
    // failures that screens catch at a user action's boundary are reported here too.
    static void installAsErrorReporting();

    // True when the error text is one that is dropped silently.
    static bool isIgnored(std::string_view text);
    void report(const std::string& text);
    void report(const std::exception_ptr& error);
    int repeats() const { return _repeats; }

private:
    std::string _last;
    int _repeats = 0;
};

} // namespace lumivo
