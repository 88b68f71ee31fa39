/*
 * Drives HostChannels from the module's end of a loopback messenger pair. The fixture opens the
 * activity and window channels on the module side, logs every push from the host as
 * "channel:method", and supplies a scripted ActivitySource and a withdrawal callback whose outcome
 * each test sets. Tests either call host methods over those channels and check the replies, or
 * call the host directly and check the log.
 */
#include "channels/loopback_messenger.h"
#include "channels/names.h"
#include "linux/runner/host_channels.h"

#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::host;
using channels::MethodResult;
using channels::Value;
namespace names = channels::names;

namespace {

class ScriptedActivity final : public ActivitySource {
public:
    Idle idleSeconds() override { return idle; }
    bool sessionActive() override { return active; }
    // Starts at 61 idle seconds with no reason text; tests swap in an absent time with a reason to
    // reach the idleUnavailable answer.
    Idle idle{61, {}};
    bool active = true;
};

// The module's end: calls the host and records what the host sends it.
class HostChannelsTest : public ::testing::Test {
protected:
    // Each push is answered with success and logged, so tests can compare the order and count of
    // pushes.
    HostChannelsTest() {
        moduleWindow.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                received.push_back("window:" + call.method);
                reply.success();
            });
        moduleActivity.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                received.push_back("activity:" + call.method);
                reply.success();
            });
    }
    // The reply must arrive before invokeMethod returns; if it does not, the expectation fails and
    // notImplemented is returned so the test can go on.
    MethodResult call(const channels::MethodChannel& channel, std::string_view method) {
        std::optional<MethodResult> result;
        channel.invokeMethod(std::string(method), {},
                             [&](MethodResult r) { result = std::move(r); });
        EXPECT_TRUE(result.has_value());
        return result.value_or(MethodResult::notImplemented());
    }

    channels::LoopbackMessengerPair pair;
    ScriptedActivity activity;
    std::optional<std::string> withdrawalError;
    int withdrawals = 0;
    // Counts each withdrawal and completes it at once with withdrawalError, where nullopt means
    // success and a string is the failure text. The host is declared after pair and activity
    // because it is built from both.
    HostChannels host{pair.host(), activity, [this](auto done) {
                          ++withdrawals;
                          done(withdrawalError);
                      }};
    channels::MethodChannel moduleActivity{pair.module(), std::string(names::activity::kChannel)};
    channels::MethodChannel moduleWindow{pair.module(), std::string(names::window::kChannel)};
    std::vector<std::string> received;
};

TEST_F(HostChannelsTest, AnswersTheActivityState) {
    activity.active = false;
    const auto result = call(moduleActivity, names::activity::kGetActivityState);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value(),
              Value(channels::ValueMap{{Value("sessionActive"), Value(false)},
                                       {Value("idleSeconds"), Value(std::int64_t(61))}}));

    // Without the idle time the session's state is still answered, with the reason.
    activity.idle = {std::nullopt, "The desktop did not provide the user's idle time."};
    // An absent idle time drops idleSeconds and sends the reason under idleUnavailable, while
    // sessionActive is still sent.
    EXPECT_EQ(call(moduleActivity, names::activity::kGetActivityState),
              MethodResult::success(channels::ValueMap{
                  {Value("sessionActive"), Value(false)},
                  {Value("idleUnavailable"),
                   Value("The desktop did not provide the user's idle time.")}}));
    // With no reason text, the host answers with its own fixed message.
    activity.idle = {std::nullopt, ""};
    EXPECT_EQ(call(moduleActivity, names::activity::kGetActivityState).value(),
              Value(channels::ValueMap{{Value("sessionActive"), Value(false)},
                                       {Value("idleUnavailable"),
                                        Value("Windows did not provide the last input time.")}}));

    // Method names match exactly and only on their own channel.
    EXPECT_TRUE(call(moduleActivity, "GetActivityState").isNotImplemented());
    EXPECT_TRUE(call(moduleWindow, "getActivityState").isNotImplemented());
}

TEST_F(HostChannelsTest, DismissalReportsTheSystemsText) {
    EXPECT_EQ(call(moduleActivity, names::activity::kDismissBreakWarning), MethodResult::success());
    withdrawalError = "No such notification";
    // The failure comes back with a fixed code and the callback's text as its message; two
    // withdrawals show that each call ran the callback once.
    const auto failed = call(moduleActivity, names::activity::kDismissBreakWarning);
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(failed.error().code, "notification_dismissal_failed");
    EXPECT_EQ(failed.error().message, "No such notification");
    EXPECT_EQ(withdrawals, 2);
}

TEST_F(HostChannelsTest, ShowSettingsWaitsForReadinessAndIsDeliveredOnce) {
    // Requests made before settingsReady are held, and the three of them collapse into one pending
    // request.
    host.requestShowSettings();
    host.requestShowSettings();
    host.requestShowSettings();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(host.showSettingsPending());
    // settingsReady delivers the held request as exactly one showSettings push.
    EXPECT_EQ(call(moduleWindow, names::window::kSettingsReady), MethodResult::success());
    EXPECT_EQ(received, std::vector<std::string>{"window:showSettings"});
    EXPECT_FALSE(host.showSettingsPending());

    // Ready: each request goes at once; a second "settingsReady" only answers.
    host.requestShowSettings();
    // Once the module is ready, a request is pushed at once, and a repeated settingsReady has
    // nothing left to send.
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(call(moduleWindow, names::window::kSettingsReady), MethodResult::success());
    EXPECT_EQ(received.size(), 2u);
    EXPECT_TRUE(call(moduleWindow, "showSettings").isNotImplemented());
}

TEST_F(HostChannelsTest, PushesSessionAndAppearanceChanges) {
    host.activityChanged();
    host.appearanceChanged();
    EXPECT_EQ(received,
              (std::vector<std::string>{"activity:activityChanged", "activity:appearanceChanged"}));
}

} // namespace
