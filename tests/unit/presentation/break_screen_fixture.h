#pragma once

// A break screen over a real runtime and preference file on virtual time, with a scripted
// answer to each resolution request and a recorder of what reached the application's error
// reporting (anything reaching the global error handler instead fails the test).

#include "core/diagnostics/diagnostics.h"
#include "fake_platform.h"
#include "presentation/error_report.h"
#include "presentation/screens/desktop_break_screen_state.h"
#include "runtime_fixture.h"

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo::testing {

// How the coordinator answers one resolution request.
struct ScriptedAnswer {
    enum Kind { resolved, refused, fails };
    Kind kind = resolved;
    // Held until the test opens the gate.
    std::shared_ptr<Gate> gate;
};

struct ResolveScript {
    std::deque<ScriptedAnswer> answers; // when empty: refused
    std::vector<DesktopBreakAction> calls;
    std::vector<DateTime> callTimes;
};

inline QCoro::Task<bool> answerFromScript(ResolveScript& script, VirtualClock& clock,
                                          DesktopBreakAction action) {
    script.calls.push_back(action);
    script.callTimes.push_back(clock.now());
    ScriptedAnswer answer;
    if (!script.answers.empty()) {
        answer = script.answers.front();
        script.answers.pop_front();
    } else {
        answer.kind = ScriptedAnswer::refused;
    }
    if (answer.gate)
        co_await answer.gate->wait();
    if (answer.kind == ScriptedAnswer::fails)
        throw std::runtime_error("runtime unavailable");
    co_return answer.kind == ScriptedAnswer::resolved;
}

class BreakScreenFixture : public RuntimeFixture {
protected:
    BreakScreenFixture() {
        setErrorReporting([this](std::exception_ptr error) { reported.push_back(error); });
        setGlobalErrorHandler(
            [this](std::exception_ptr error) { unhandled.push_back(describeException(error)); });
    }
    ~BreakScreenFixture() override {
        setErrorReporting(nullptr);
        setGlobalErrorHandler(nullptr);
        for (const auto& error : unhandled)
            ADD_FAILURE() << "reached the global error handler: " << error;
    }

    // Loads the runtime from a stored preference file ("{}" for the defaults).
    void startRuntime(const std::string& stored = "{}") {
        givenStored(stored);
        initialize();
    }

    DesktopBreakPresentation presentationEndingIn(Duration left) const {
        DesktopBreakPresentation presentation;
        presentation.endsAt = clock.now() + left;
        return presentation;
    }

    std::unique_ptr<DesktopBreakScreenState> makeScreen(const DesktopBreakPresentation& p) {
        return std::make_unique<DesktopBreakScreenState>(
            *runtime, p,
            [this](DesktopBreakAction action) { return answerFromScript(script, clock, action); },
            clock, clock);
    }

    std::unique_ptr<DesktopBreakScreenState> makeScreen(Duration left) {
        return makeScreen(presentationEndingIn(left));
    }

    std::shared_ptr<Gate> holdNextAnswer(ScriptedAnswer::Kind kind) {
        auto gate = std::make_shared<Gate>();
        script.answers.push_back({kind, gate});
        return gate;
    }

    ResolveScript script;
    // What reached the application's error reporting.
    std::vector<std::exception_ptr> reported;
    std::vector<std::string> unhandled;
};

} // namespace lumivo::testing
