/*
 * Builds a real DesktopAppCoordinator and DesktopBreakRuntime over a fake platform, a fake system
 * service, loopback messengers and a temporary preference file, all on one VirtualClock, with the
 * DesktopCoordinatorBridge the views use on top. Members initialise in declaration order, so
 * everything the coordinator and bridge take is declared, and so built, before them. Construction
 * installs a global error handler that collects described exceptions and runs the runtime's
 * initialisation to completion. showBreak then publishes a break the way the transition does.
 */
#pragma once

// A real coordinator and break runtime over fake platform components and a real preference
// file, on virtual time, with the bridge the views see.

#include "application/desktop_app_coordinator.h"
#include "channels/loopback_messenger.h"
#include "core/diagnostics/diagnostics.h"
#include "data/services/desktop_break_runtime.h"
#include "fake_platform.h"
#include "fake_system_service.h"
#include "presentation/desktop_coordinator_bridge.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <QCoreApplication>
#include <string>
#include <vector>

namespace lumivo::testing {

class CoordinatorFixture {
public:
    // Messenger tasks are posted to the virtual clock, so they run only when a test advances it.
    // The exit callback records codes instead of ending the process. The bridge reaches the
    // runtime through a lambda that returns a reference.
    CoordinatorFixture()
        : messengers([this](std::function<void()> task) { clock.post(std::move(task)); }),
          store(dir.path() / "preferences.json"), activity(clock),
          runtime(activity, store, clock, clock),
          coordinator(store, clock, clock, platform.components(), messengers.module(),
                      "/opt/lumivo/lumivo_desktop", "/opt/lumivo/icon.png",
                      [this](int code) { exitCodes.push_back(code); }),
          bridge(
              coordinator, [this]() -> const BreakRuntime& { return runtime; }, clock, clock) {
        setGlobalErrorHandler(
            [this](std::exception_ptr e) { unhandled.push_back(describeException(e)); });
        // Runs the runtime's initialise coroutine on the virtual clock before any test step can
        // read its state.
        run(runtime.initialize(), clock);
    }
    // Uninstalls the handler, because the lambda it holds captures this.
    ~CoordinatorFixture() { setGlobalErrorHandler(nullptr); }
    // Copying is disabled because the lambdas above capture this and would point at the original.
    CoordinatorFixture(const CoordinatorFixture&) = delete;
    CoordinatorFixture& operator=(const CoordinatorFixture&) = delete;

    DesktopBreakPresentation presentation(Duration left) const {
        DesktopBreakPresentation p;
        p.endsAt = clock.now() + left;
        return p;
    }

    // What the break transition publishes.
    void showBreak(Duration left = std::chrono::seconds(30)) {
        // Sets the presentation first and the surface second, so whatever reacts to the surface
        // change can read the new presentation.
        coordinator.breakPresentation.set(presentation(left));
        coordinator.surface.set(DesktopSurface::breakReminder);
    }

    // Lets Qt delete what was handed to deleteLater.
    static void flushDeletes() {
        // Objects passed to deleteLater are destroyed only when their DeferredDelete events are
        // dispatched. This dispatches them for every receiver.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TempDir dir;
    VirtualClock clock;
    FakePlatform platform{clock};
    channels::LoopbackMessengerPair messengers;
    PreferenceStore store;
    FakeSystemService activity;
    DesktopBreakRuntime runtime;
    // Each code the coordinator asked to exit with, in order.
    std::vector<int> exitCodes;
    // Descriptions of exceptions that reached the global error handler.
    std::vector<std::string> unhandled;
    DesktopAppCoordinator coordinator;
    DesktopCoordinatorBridge bridge;
};

} // namespace lumivo::testing
