#pragma once

#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "platform/notification_component.h"
#include "virtual_clock.h"

#include <coroutine>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumivo::testing {

// The host's side of the activity channel on an in-process messenger pair that delivers
// through the virtual clock. Idle time grows with virtual time from the last input.
class FakeHost {
public:
    explicit FakeHost(VirtualClock& clock)
        : _clock(clock),
          _pair([&clock](std::function<void()> task) { clock.post(std::move(task)); }),
          _activity(_pair.host(), std::string(channels::names::activity::kChannel)) {
        _activity.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                calls.push_back(call.method);
                if (log)
                    log->push_back("host." + call.method);
                if (call.method == channels::names::activity::kGetActivityState) {
                    ++stateRequests;
                    if (holdStateAnswers) {
                        held.push_back(reply);
                        return;
                    }
                    if (!scripted.empty()) {
                        auto next = scripted.front();
                        scripted.pop_front();
                        reply(next);
                        return;
                    }
                    reply(channels::MethodResult::success(currentState()));
                } else if (call.method == channels::names::activity::kDismissBreakWarning) {
                    ++dismissals;
                    reply(dismissResult);
                } else {
                    reply.notImplemented();
                }
            });
    }

    channels::BinaryMessenger& moduleMessenger() { return _pair.module(); }

    channels::Value currentState() const {
        const auto idle =
            _idleSince
                ? std::chrono::duration_cast<std::chrono::seconds>(_clock.now() - *_idleSince)
                : std::chrono::seconds(0);
        return channels::ValueMap{
            {channels::Value(channels::names::activity::kSessionActive), channels::Value(!locked)},
            {channels::Value(channels::names::activity::kIdleSeconds),
             channels::Value(std::int64_t(idle.count()))}};
    }

    // The user keeps typing: idle stays 0.
    void input() { _idleSince.reset(); }
    // The user stopped `s` ago; idle grows with virtual time from then on.
    void idleFor(std::chrono::seconds s) { _idleSince = _clock.now() - s; }

    // Sends a notification to the module and records its answer.
    void push(std::string_view method) {
        _activity.invokeMethod(std::string(method), {}, [this](channels::MethodResult result) {
            pushAnswers.push_back(std::move(result));
        });
    }

    // Answers held back: each question waits (for ever, or until answerHeld()).
    void answerHeld() {
        for (const channels::MethodReply& reply : std::exchange(held, {}))
            reply(channels::MethodResult::success(currentState()));
    }

    bool locked = false;
    // The activity state is not answered: every question is kept in `held`.
    bool holdStateAnswers = false;
    std::vector<channels::MethodReply> held;
    std::deque<channels::MethodResult> scripted; // answers used before the live state
    channels::MethodResult dismissResult = channels::MethodResult::success();
    int stateRequests = 0;
    int dismissals = 0;
    std::vector<std::string> calls;
    // When set, every call is also written here as "host.<method>", for a log shared with
    // other fakes.
    std::vector<std::string>* log = nullptr;
    std::vector<channels::MethodResult> pushAnswers;

private:
    VirtualClock& _clock;
    channels::LoopbackMessengerPair _pair;
    channels::MethodChannel _activity;
    std::optional<DateTime> _idleSince;
};

// A notification service that records what it is asked to do. Given a scheduler, it answers
// initialize() on a later turn of the loop, as a server over the bus does.
class FakeNotificationComponent final : public NotificationComponent {
public:
    FakeNotificationComponent() = default;
    explicit FakeNotificationComponent(Scheduler& answerOn) : _answerOn(&answerOn) {}

    QCoro::Task<bool> initialize(std::string appName, std::string appId,
                                 std::string activatorId) override {
        initializations.push_back({appName, appId, activatorId});
        log->push_back("initialize");
        if (_answerOn)
            co_await NextTurn{*_answerOn};
        bool answer = true;
        if (!initializeAnswers.empty()) {
            answer = initializeAnswers.front();
            initializeAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<> show(DesktopNotification notification) override {
        log->push_back("show");
        shown.push_back(std::move(notification));
        co_return;
    }

    std::deque<bool> initializeAnswers;
    std::vector<std::vector<std::string>> initializations;
    std::vector<DesktopNotification> shown;
    std::vector<std::string>* log = &ownLog;
    std::vector<std::string> ownLog;

private:
    struct NextTurn {
        Scheduler& scheduler;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> resume) const {
            scheduler.post([resume] { resume.resume(); });
        }
        void await_resume() const noexcept {}
    };
    Scheduler* _answerOn = nullptr;
};

} // namespace lumivo::testing
