#pragma once

// Where the channel layer reports problems it cannot hand to a caller, such
// as a reply that could not be decoded. One line per report, without a
// trailing newline. The default sink writes the line to stderr.

#include <functional>
#include <string_view>
#include <utility>

namespace lumivo::channels {

using DiagnosticSink = std::function<void(std::string_view line)>;

// Replaces the sink and returns the previous one. An empty sink restores the
// default (stderr).
DiagnosticSink setDiagnosticSink(DiagnosticSink sink);

// Sends one line to the current sink.
void reportDiagnostic(std::string_view line);

// Installs a sink for the lifetime of the object, then puts the previous one
// back.
class ScopedDiagnosticSink {
public:
    explicit ScopedDiagnosticSink(DiagnosticSink sink)
        : _previous(setDiagnosticSink(std::move(sink))) {}
    ~ScopedDiagnosticSink() { setDiagnosticSink(std::move(_previous)); }
    ScopedDiagnosticSink(const ScopedDiagnosticSink&) = delete;
    ScopedDiagnosticSink& operator=(const ScopedDiagnosticSink&) = delete;

private:
    DiagnosticSink _previous;
};

} // namespace lumivo::channels
