/*
 * Checks isRecoverableFailure against a table of exception pointers. The program's own platform,
 * file-write, channel-call, decode, state and method-not-implemented errors count as recoverable,
 * as do runtime, I/O and file-system errors. Invalid arguments, layout argument errors, range and
 * other logic errors, encode errors, bad_alloc, a thrown int and an empty pointer do not.
 * std::out_of_range and std::invalid_argument derive from std::logic_error, while
 * std::filesystem::filesystem_error and std::ios_base::failure derive from std::system_error, a
 * runtime_error, so the table probes both sides of that split.
 */
#include "application/desktop_failure_kind.h"
#include "channels/codec.h"
#include "channels/method_channel.h"
#include "core/async/channel_call.h"
#include "domain/models/state_error.h"
#include "domain/models/display_layout.h"
#include "platform/platform_components.h"
#include "platform/user_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

using namespace lumivo;

namespace {

TEST(DesktopFailureKindTest, TheDesktopsFailuresAreRecoverableProgrammingErrorsAreNot) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool recoverable;
    };
    // Seventeen rows: nine must be recoverable and eight must not.
    const Case cases[] = {
        {"platform component", std::make_exception_ptr(PlatformError("no tray")), true},
        {"runtime error", std::make_exception_ptr(std::runtime_error("busy")), true},
        {"file write", std::make_exception_ptr(FileWriteError("disk full")), true},
        {"channel call",
         std::make_exception_ptr(ChannelCallError("handler_failed", std::string("no"))), true},
        {"decoding", std::make_exception_ptr(channels::DecodeError("bad bytes", 3)), true},
        {"I/O", std::make_exception_ptr(std::ios_base::failure("read failed")), true},
        {"file system",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "gone", std::make_error_code(std::errc::no_such_file_or_directory))),
         true},
        {"state", std::make_exception_ptr(StateError("not configured")), true},
        {"call not implemented by the other side",
         std::make_exception_ptr(channels::MethodNotImplementedError("missing")), true},
        {"argument", std::make_exception_ptr(std::invalid_argument("bad")), false},
        {"layout argument",
         std::make_exception_ptr(DisplayLayoutArgumentError("frames", "must not be empty")), false},
        {"range", std::make_exception_ptr(std::out_of_range("index")), false},
        {"other logic error", std::make_exception_ptr(std::logic_error("bug")), false},
        {"encoding", std::make_exception_ptr(channels::EncodeError("cannot encode")), false},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), false},
        {"not a std::exception", std::make_exception_ptr(42), false},
        {"no error", std::exception_ptr(), false},
    };
    for (const auto& c : cases) {
        // The trace labels any failed expectation with the row's name, since a single loop checks
        // every row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isRecoverableFailure(c.error), c.recoverable);
    }
}

} // namespace
