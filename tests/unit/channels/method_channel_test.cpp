/*
 * Tests method channels on both ends of a loopback pair: calls encoded with the codec, dispatched
 * by exact method name, and answered once with success, error or not-implemented. The
 * ActivityChannel fixture builds a synchronous pair, so answers arrive before invokeMethod
 * returns, and collects diagnostic lines through a scoped sink. Parameterised cases put raw
 * malformed calls and replies on the channel to check the error answers and the single diagnostic
 * each produces. The remaining tests cover handler exceptions, repeated answers, unencodable
 * values, and a posted pair where answers wait for the loop.
 */
#include "byte_literals.h"
#include "channels/codec.h"
#include "channels/diagnostics.h"
#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "task_queue.h"

#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo::channels {
namespace {

using testing::bytes;
using testing::TaskQueue;
namespace activity = names::activity;
namespace protocol = names::protocol;

// Copies a name constant into a std::string for the calls below that take one.
std::string str(std::string_view s) {
    return std::string(s);
}

// Both ends of the activity channel over a synchronous loopback pair, with
// the diagnostic lines collected.
class ActivityChannel : public ::testing::Test {
protected:
    // Members are built in declaration order: diagnostics before _sink, whose callback fills it,
    // and pair before the two channels made from its endpoints. Both channels use the same channel
    // name, one on each endpoint.
    ActivityChannel()
        : _sink([this](std::string_view line) { diagnostics.emplace_back(line); }),
          host(pair.host(), str(activity::kChannel)),
          module(pair.module(), str(activity::kChannel)) {}

    // Calls from the module and returns the result it receives.
    std::optional<MethodResult> callHost(std::string method, Value argument = {}) {
        // The pair is synchronous, so the callback has run by the time invokeMethod returns; an
        // empty result means no answer came, and the reference capture would dangle if one came
        // later.
        std::optional<MethodResult> result;
        module.invokeMethod(std::move(method), std::move(argument),
                            [&result](MethodResult r) { result = std::move(r); });
        return result;
    }

    // Sends raw bytes from the module and returns the raw answer.
    std::optional<Bytes> sendRawToHost(Bytes message) {
        // Sends through the module endpoint directly, bypassing the method codec, so tests can put
        // any bytes on the channel.
        std::optional<Bytes> answer;
        pair.module().send(activity::kChannel, std::move(message),
                           [&answer](std::span<const std::uint8_t> reply) {
                               answer.emplace(reply.begin(), reply.end());
                           });
        return answer;
    }

    // A host that answers the two module-to-host methods.
    void installHost() {
        // The kGetActivityState handler answers with a two-entry record and the
        // kDismissBreakWarning handler with an error carrying kNotificationDismissalFailedCode; no
        // other name is handled.
        host.setMethodCallHandler(
            MethodCallDispatcher()
                .on(str(activity::kGetActivityState),
                    [](const MethodCall&, const MethodReply& reply) {
                        reply.success(ValueMap{{activity::kIdleSeconds, std::int64_t{61}},
                                               {activity::kSessionActive, false}});
                    })
                .on(str(activity::kDismissBreakWarning),
                    [](const MethodCall&, const MethodReply& reply) {
                        reply.error(str(activity::kNotificationDismissalFailedCode),
                                    "Element not found.");
                    }));
    }

    std::vector<std::string> diagnostics;
    ScopedDiagnosticSink _sink;
    LoopbackMessengerPair pair;
    MethodChannel host;
    MethodChannel module;
};

TEST_F(ActivityChannel, SuccessCarriesTheRecord) {
    installHost();
    const auto result = callHost(str(activity::kGetActivityState));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->isSuccess()) << *result;
    // The int64 61 fits in 32 bits and is written as int32, so the check reads it through
    // asInteger rather than a fixed width.
    EXPECT_EQ(result->value().find(activity::kIdleSeconds)->asInteger(), 61);
    EXPECT_EQ(*result->value().find(activity::kSessionActive), Value(false));
    // A normal call leaves no diagnostic line.
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(ActivityChannel, ErrorCarriesCodeAndMessage) {
    installHost();
    const auto result = callHost(str(activity::kDismissBreakWarning));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, MethodResult::failure(str(activity::kNotificationDismissalFailedCode),
                                             "Element not found."));
}

TEST_F(ActivityChannel, MethodNamesMatchExactly) {
    installHost();
    const std::string exact = str(activity::kGetActivityState);
    std::string capitalised = exact;
    capitalised[0] = static_cast<char>(std::toupper(capitalised[0]));
    std::string lower = exact;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(c));
    }
    const std::string variants[] = {
        capitalised,                       // "GetActivityState"
        lower,                             // all lower case
        exact.substr(0, exact.size() - 1), // one byte short
        exact + "e",                       // one byte long
        exact + " ",                       // trailing space
        exact + std::string(1, '\0'),      // trailing NUL byte
        " " + exact,                       // leading space
        std::string(),                     // empty
    };
    // Every near miss gets not-implemented while the exact name still succeeds, so matching is
    // byte for byte with no case folding or trimming.
    for (const std::string& name : variants) {
        const auto result = callHost(name);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->isNotImplemented())
            << ::testing::PrintToString(name) << " -> " << *result;
    }
    EXPECT_TRUE(callHost(exact)->isSuccess());
}

TEST_F(ActivityChannel, NoHandlerMeansNotImplemented) {
    EXPECT_TRUE(callHost(str(activity::kGetActivityState))->isNotImplemented());
    installHost();
    // Clearing the handler with nullptr returns the channel to the unhandled state.
    host.setMethodCallHandler(nullptr);
    EXPECT_TRUE(callHost(str(activity::kGetActivityState))->isNotImplemented());
}

TEST_F(ActivityChannel, HandlerSurvivesTheChannelObject) {
    {
        // The handler is registered on the host endpoint and outlives shortLived; any method name,
        // here echo, gets its argument back.
        const MethodChannel shortLived(pair.host(), str(activity::kChannel));
        shortLived.setMethodCallHandler(
            [](const MethodCall& call, const MethodReply& reply) { reply.success(call.argument); });
    }
    const auto result = callHost("echo", "kept");
    EXPECT_EQ(*result, MethodResult::success("kept"));
}

TEST_F(ActivityChannel, NotificationReachesTheHandlerWithItsArgument) {
    std::vector<MethodCall> calls;
    module.setMethodCallHandler([&calls](const MethodCall& call, const MethodReply& reply) {
        calls.push_back(call);
        reply.success();
    });
    // Notifications are sent without a reply callback; the module's handler still answers, and
    // calls arrive in send order with Value() as the default argument.
    host.invokeMethod(str(activity::kActivityChanged));
    host.invokeMethod(str(activity::kAppearanceChanged), std::int32_t{3});
    EXPECT_EQ(calls,
              (std::vector<MethodCall>{{str(activity::kActivityChanged), Value()},
                                       {str(activity::kAppearanceChanged), std::int32_t{3}}}));
}

struct RawCase {
    const char* name;
    Bytes wire;
    friend void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }
};

std::string rawCaseName(const ::testing::TestParamInfo<RawCase>& info) {
    return info.param.name;
}

// Reuses the fixture with one raw byte input per case.
class MalformedCall : public ActivityChannel, public ::testing::WithParamInterface<RawCase> {};

TEST_P(MalformedCall, IsAnsweredWithAnErrorWithoutReachingTheHandler) {
    int handled = 0;
    host.setMethodCallHandler([&handled](const MethodCall&, const MethodReply& reply) {
        ++handled;
        reply.success();
    });

    // The host must answer even bytes that are not a method call.
    const auto answer = sendRawToHost(GetParam().wire);
    ASSERT_TRUE(answer.has_value());
    const MethodResult result = decodeReplyEnvelope(*answer);
    ASSERT_TRUE(result.isError()) << result;
    // Malformed calls get a fixed code and message, details holding a string, and exactly one
    // diagnostic that names the channel.
    EXPECT_EQ(result.error().code, protocol::kMalformedCallCode);
    EXPECT_EQ(result.error().message, str(protocol::kMalformedCallMessage));
    EXPECT_TRUE(result.error().details.is<std::string>()) << result;
    EXPECT_EQ(handled, 0);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find(activity::kChannel), std::string::npos) << diagnostics[0];
}

// HugeName and HugeArgumentList declare sizes far beyond the bytes present; UnknownArgumentType
// uses type byte 5, which the codec rejects.
INSTANTIATE_TEST_SUITE_P(
    Calls, MalformedCall,
    ::testing::Values(RawCase{"Empty", Bytes{}}, RawCase{"NullName", bytes({{0, 0}})},
                      RawCase{"NoArgument", bytes({{7, 3}, "abc"})},
                      RawCase{"TrailingByte", bytes({{7, 1, 'a', 0, 0}})},
                      RawCase{"HugeName", bytes({{7, 255, 0xff, 0xff, 0xff, 0xff}})},
                      RawCase{"HugeArgumentList",
                              bytes({{7, 1, 'a', 12, 255, 0xff, 0xff, 0xff, 0xff}})},
                      RawCase{"NameNotUtf8", bytes({{7, 1, 0xff, 0}})},
                      RawCase{"UnknownArgumentType", bytes({{7, 1, 'a', 5}})}),
    rawCaseName);

class MalformedReply : public ActivityChannel, public ::testing::WithParamInterface<RawCase> {};

TEST_P(MalformedReply, IsDroppedAndTheCallerGetsAnError) {
    const Bytes garbage = GetParam().wire;
    // Replaces the host endpoint's raw handler, so whatever is called, the module receives these
    // bytes as the reply envelope.
    pair.host().setMessageHandler(
        activity::kChannel,
        [garbage](std::span<const std::uint8_t>, const BinaryReply& reply) { reply(garbage); });

    const auto result = callHost(str(activity::kGetActivityState));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->isError()) << *result;
    // The caller gets a local error instead of the bad bytes, and the diagnostic names both the
    // channel and the method.
    EXPECT_EQ(result->error().code, protocol::kMalformedReplyCode);
    EXPECT_EQ(result->error().message, str(protocol::kMalformedReplyMessage));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find(activity::kChannel), std::string::npos) << diagnostics[0];
    EXPECT_NE(diagnostics[0].find(activity::kGetActivityState), std::string::npos)
        << diagnostics[0];
}

// Every case is non-empty, since an empty reply is the valid not-implemented answer; HugeMap is a
// success whose map declares 65535 entries with no bytes left.
INSTANTIATE_TEST_SUITE_P(Replies, MalformedReply,
                         ::testing::Values(RawCase{"UnknownKind", bytes({{2}})},
                                           RawCase{"SuccessWithoutValue", bytes({{0}})},
                                           RawCase{"TrailingByte", bytes({{0, 0, 0}})},
                                           RawCase{"CodeNotString", bytes({{1, 0, 0, 0}})},
                                           RawCase{"MessageTruncated", bytes({{1, 7, 1, 'c', 3}})},
                                           RawCase{"HugeMap", bytes({{0, 13, 254, 0xff, 0xff}})}),
                         rawCaseName);

// The case array lives for the whole test, so capturing c by reference in each replacement handler
// stays valid.
TEST_F(ActivityChannel, HandlerExceptionsBecomeAnswers) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        MethodResult expected;
    };
    // MethodNotImplementedError becomes not-implemented, a std::exception becomes
    // kHandlerFailedCode with its what() text, and any other thrown value the same code with the
    // message unknown exception.
    const Case cases[] = {
        {"not implemented",
         [] { throw MethodNotImplementedError(str(names::window::kUnsupportedCallMessage)); },
         MethodResult::notImplemented()},
        {"standard exception", [] { throw std::runtime_error("boom"); },
         MethodResult::failure(str(protocol::kHandlerFailedCode), "boom")},
        {"anything else", [] { throw 42; },
         MethodResult::failure(str(protocol::kHandlerFailedCode), "unknown exception")},
    };
    for (const Case& c : cases) {
        host.setMethodCallHandler([&c](const MethodCall&, const MethodReply&) { c.raise(); });
        EXPECT_EQ(*callHost("anything"), c.expected) << c.what;
    }
}

TEST_F(ActivityChannel, ThrowAfterAnsweringKeepsTheAnswer) {
    host.setMethodCallHandler([](const MethodCall&, const MethodReply& reply) {
        // Once answered, a later throw cannot change the result; it is only reported, with the
        // exception text in the diagnostic.
        reply.success(true);
        throw std::runtime_error("late");
    });
    EXPECT_EQ(*callHost("anything"), MethodResult::success(true));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find("late"), std::string::npos) << diagnostics[0];
}

TEST_F(ActivityChannel, SecondAnswerIsDropped) {
    host.setMethodCallHandler([](const MethodCall&, const MethodReply& reply) {
        // Copies of a MethodReply share one answer: the first success, through the copy, wins, and
        // each of the two later answers is dropped with its own diagnostic.
        const MethodReply copy = reply;
        copy.success(std::int32_t{1});
        reply.success(std::int32_t{2});
        reply.notImplemented();
    });
    std::vector<MethodResult> results;
    module.invokeMethod("twice", Value(),
                        [&results](MethodResult r) { results.push_back(std::move(r)); });
    EXPECT_EQ(results, std::vector<MethodResult>{MethodResult::success(std::int32_t{1})});
    EXPECT_EQ(diagnostics.size(), 2u);
}

TEST_F(ActivityChannel, UnencodableAnswerBecomesAnError) {
    host.setMethodCallHandler(
        [](const MethodCall&, const MethodReply& reply) { reply.success("\xff\xfe"); });
    const auto result = callHost("anything");
    ASSERT_TRUE(result->isError()) << *result;
    EXPECT_EQ(result->error().code, protocol::kHandlerFailedCode);
}

TEST_F(ActivityChannel, UnencodableArgumentThrowsAndSendsNothing) {
    int handled = 0;
    host.setMethodCallHandler([&handled](const MethodCall&, const MethodReply&) { ++handled; });
    bool called = false;
    // The argument is checked while encoding, before anything is sent, so the EncodeError comes
    // out of invokeMethod itself and neither handler nor callback runs.
    EXPECT_THROW(module.invokeMethod("m", Value("\xc0\xaf"),
                                     [&called](const MethodResult&) { called = true; }),
                 EncodeError);
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(called);
}

// Here the module handles and the host calls. The first runAll delivers the call, which the
// handler keeps unanswered; the answer given later is itself posted and reaches the caller only on
// the second runAll.
TEST(MethodChannelPosted, DeferredAnswerTravelsThroughTheLoop) {
    TaskQueue loop;
    LoopbackMessengerPair pair(loop.poster());
    const MethodChannel module(pair.module(), str(names::window::kChannel));
    const MethodChannel host(pair.host(), str(names::window::kChannel));

    std::optional<MethodReply> pending;
    module.setMethodCallHandler(
        [&pending](const MethodCall&, const MethodReply& reply) { pending = reply; });
    std::optional<MethodResult> result;
    host.invokeMethod(str(names::window::kShowSettings), Value(),
                      [&result](MethodResult r) { result = std::move(r); });

    loop.runAll();
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(result.has_value());

    pending->success();
    EXPECT_FALSE(result.has_value());
    loop.runAll();
    EXPECT_EQ(result, MethodResult::success());
}

TEST(MethodCallDispatcherTest, LaterRegistrationReplacesEarlier) {
    LoopbackMessengerPair pair;
    const MethodChannel host(pair.host(), "test/dispatch");
    const MethodChannel module(pair.module(), "test/dispatch");
    // Registering the same name twice keeps only the later handler.
    host.setMethodCallHandler(
        MethodCallDispatcher()
            .on("m", [](const MethodCall&, const MethodReply& r) { r.success(std::int32_t{1}); })
            .on("m", [](const MethodCall&, const MethodReply& r) { r.success(std::int32_t{2}); }));
    std::optional<MethodResult> result;
    module.invokeMethod("m", Value(), [&result](MethodResult r) { result = std::move(r); });
    EXPECT_EQ(result, MethodResult::success(std::int32_t{2}));
}

} // namespace
} // namespace lumivo::channels
