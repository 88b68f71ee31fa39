/*
 * Keeps one process-wide sink behind a mutex: setDiagnosticSink swaps it, and reportDiagnostic
 * copies it under the lock, then calls the copy, writing to stderr when it is empty.
 */
#include "channels/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace lumivo::channels {

namespace {

std::mutex sinkMutex;
DiagnosticSink currentSink;

void writeToStderr(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

} // namespace

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
    const std::lock_guard lock(sinkMutex);
    return std::exchange(currentSink, std::move(sink));
}

void reportDiagnostic(std::string_view line) {
    DiagnosticSink sink;
    {
        const std::lock_guard lock(sinkMutex);
        // A copy, so this report still runs even if another thread replaces the sink meanwhile.
        sink = currentSink;
    }
    // Called outside the lock so that a sink may replace itself.
    if (sink) {
        sink(line);
    } else {
        writeToStderr(line);
    }
}

} // namespace lumivo::channels
