/*
 * Checks that diagnostic lines go to standard error with one trailing newline by default, and that
 * scoped sinks capture them and nest.
 */
#include "channels/diagnostics.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumivo::channels {
namespace {

TEST(Diagnostics, DefaultSinkWritesOneLineToStderr) {
    ::testing::internal::CaptureStderr();
    reportDiagnostic("lumivo/test: something odd");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "lumivo/test: something odd\n");
}

TEST(Diagnostics, ScopedSinkCapturesAndRestores) {
    std::vector<std::string> outer;
    std::vector<std::string> inner;
    // Lines go only to the innermost live sink; once innerSink is destroyed, outerSink receives
    // them again.
    const ScopedDiagnosticSink outerSink([&](std::string_view line) { outer.emplace_back(line); });
    {
        const ScopedDiagnosticSink innerSink(
            [&](std::string_view line) { inner.emplace_back(line); });
        reportDiagnostic("first");
    }
    reportDiagnostic("second");
    EXPECT_EQ(inner, std::vector<std::string>{"first"});
    EXPECT_EQ(outer, std::vector<std::string>{"second"});
}

} // namespace
} // namespace lumivo::channels
