/*
 * Routes errors caught by the toolkit and by screens into the diagnostic log through one
 * process-wide FrameworkErrors, dropping pointer-tracker noise and collapsing runs of identical
 * text.
 */
#include "module/framework_errors.h"

#include "core/diagnostics/diagnostics.h"
#include "presentation/error_report.h"

namespace lumivo {

FrameworkErrors& FrameworkErrors::instance() {
    static FrameworkErrors errors;
    return errors;
}

void FrameworkErrors::installAsErrorReporting() {
    setErrorReporting([](const std::exception_ptr& error) { instance().report(error); });
}

bool FrameworkErrors::isIgnored(std::string_view text) {
    // The pointer tracker's source file; its errors are noise, not faults.
    return text.find("mouse_tracker.cpp") != std::string_view::npos;
}

void FrameworkErrors::report(const std::exception_ptr& error) {
    report(describeException(error));
}

void FrameworkErrors::report(const std::string& text) {
    if (isIgnored(text))
        return;
    // _repeats counts the copies after the first. A different text in between restarts the run, so
    // the sequence A, B, A logs each one in full.
    if (text == _last) {
        // At 3, 3 & 2 is 2, so nothing is logged; at 4, 4 & 3 is 0, so the summary goes out.
        ++_repeats;
        if ((_repeats & (_repeats - 1)) == 0) // 1, 2, 4, 8 …: a summary, not a flood
            logDiagnostic("(the previous error repeated " + std::to_string(_repeats) + " times)");
        return;
    }
    _last = text;
    _repeats = 0;
    logDiagnostic(text);
}

} // namespace lumivo
