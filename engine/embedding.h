#pragma once

// The engine as a host program sees it. No toolkit types appear here, so a host can be
// built against another implementation of the same API (the Windows host's tests use a
// stand-in engine).

#include "channels/binary_messenger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivo::engine {

// A native window of the system (HWND on Windows), opaque to the embedding.
using NativeWindow = void*;

// A message of the host's top-level window, as the system delivered it.
struct NativeMessage {
    NativeWindow window = nullptr;
    unsigned int message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

struct LaunchSettings {
    // Folder with the engine's files, relative to the program's folder unless absolute.
    std::string dataFolder = "data";
    // The application module, inside dataFolder.
    std::string module = "app.so";
    // Handed to the module's entry point unchanged.
    std::vector<std::string> arguments;
};

class Engine {
public:
    virtual ~Engine() = default;

    // Creates the toolkit's application object and the engine. Returns nullptr and sets
    // `error` when that is impossible (no display, for example).
    static std::unique_ptr<Engine> create(int& argc, char** argv, LaunchSettings settings,
                                          std::string& error);

    // The host's end of the method channels.
    virtual channels::BinaryMessenger& messenger() = 0;

    // Loads the module and runs its entry point. False, with `error` set, when the module
    // is missing, is not a module of ours, or fails to start.
    virtual bool runModule(std::string& error) = 0;

    // Loads what the program needs to run without starting anything: the module (and its
    // entry points), the engine's plugins and the QML modules the views import. False, with
    // `error` set, when one of them cannot be loaded. Shows nothing.
    virtual bool selfTest(std::string& error) {
        error = "This engine has no self-test.";
        return false;
    }
    // Shows the user a notification from the program itself (not the module's).
    virtual void notify(const std::string& /*title*/, const std::string& /*body*/) {}
    // Runs the event loop until the application quits; returns its exit code.
    virtual int exec() = 0;

    // Runs fn on the event loop's thread, after the current step.
    virtual void post(std::function<void()> fn) = 0;

    // Withdraws the notification shown under `tag`; calls done with nothing on success or
    // with the system's text for the failure.
    virtual void closeNotification(std::string tag,
                                   std::function<void(std::optional<std::string> error)> done) = 0;

    // ---- A host that owns the top-level window and runs the system's message loop itself
    // (the Windows host) uses these instead of exec(). An engine without native views keeps
    // the defaults.

    // Makes the engine's view, width × height physical pixels, as a child window of
    // `parent` (the host's top-level window, which then attaches and sizes it). The parent
    // is given at creation because a toolkit window must know it is embedded: a window
    // made top-level and re-parented later would still be placed in screen coordinates.
    // Null, with `error` set, when it cannot.
    virtual NativeWindow createView(NativeWindow /*parent*/, int /*width*/, int /*height*/,
                                    std::string& error) {
        error = "This engine has no native view.";
        return nullptr;
    }
    // Asks for a new frame of the view.
    virtual void requestRedraw() {}
    // Offers a message of the host's top-level window to the engine and its platform
    // components; the result when one of them handled it.
    virtual std::optional<std::intptr_t> handleTopLevelMessage(const NativeMessage& /*message*/) {
        return std::nullopt;
    }
    // The system's fonts changed.
    virtual void reloadSystemFonts() {}
    // Called by the host's message loop after each message it dispatched, when nothing of
    // the engine is on the stack: the engine finishes what its toolkit leaves to the end of
    // a pass of its own loop (objects whose deletion was deferred).
    virtual void loopTurnEnded() {}
};

} // namespace lumivo::engine
