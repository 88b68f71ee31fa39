#pragma once

// Helpers for the suites that run against a real X server and session bus (see
// tests/support/desktop_session.sh): running tasks on the Qt event loop with a bound, per-test folders,
// and a second X connection that reads back what the server holds.

#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace lumivo::testing {

// Runs the event loop until the task finishes; throws when it does not within `limit`.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto out = std::make_shared<Outcome<T>>();
    [[maybe_unused]] auto running = captureOutcome(std::move(task), out);
    QDeadlineTimer deadline(limit);
    while (!out->done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!out->done)
        throw std::runtime_error("task did not finish in time");
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

// Spins the event loop until `condition` holds or `limit` passes; answers the condition.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
// Spins the event loop for a while (for "nothing else happens" checks).
void spin(std::chrono::milliseconds duration);

// What a program run by runTool printed, and how it ended (-1: it did not end in time).
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a program to its end while the event loop turns, so that it can talk to this process
// (read its D-Bus objects, for one); killed after `limit`.
ToolRun runTool(const QString& program, const QStringList& arguments,
                std::chrono::milliseconds limit = std::chrono::seconds(15));
// A tool of the end-to-end suite ($LUMIVO_E2E_TOOLS, set by desktop_session.sh), e.g. tray.py.
QString e2eTool(const char* name);

// Gives the test its own HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR, restored afterwards.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    const std::filesystem::path& root() const { return _dir.path(); }
    std::filesystem::path home() const { return _dir.path() / "home"; }
    std::filesystem::path configHome() const { return _dir.path() / "config"; }

private:
    TempDir _dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

// A client connection of the test's own to the X server the application uses.
class XClient {
public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    std::uint32_t atom(const std::string& name);
    std::string atomName(std::uint32_t atom);
    std::uint32_t root() const { return _root; }

    std::vector<std::uint32_t> cardinalProperty(std::uint32_t window, const std::string& name,
                                                std::uint32_t type);
    std::vector<std::string> atomNames(std::uint32_t window, const std::string& property);
    std::string textProperty(std::uint32_t window, const std::string& name);
    void setAtoms(std::uint32_t window, const std::string& property,
                  const std::vector<std::string>& atoms);

    // Position relative to the root window and size, as the server has them.
    QRect geometry(std::uint32_t window);
    bool isViewable(std::uint32_t window);
    bool exists(std::uint32_t window);
    std::uint32_t inputFocus();
    void warpPointer(int x, int y);
    // Sends WM_DELETE_WINDOW as a window manager does when the user closes the window.
    void sendDeleteWindow(std::uint32_t window);

    // Client messages sent to the root window (selects SubstructureNotify on it first).
    struct ClientMessage {
        std::uint32_t window;
        std::string type;
        std::uint32_t data[5];
    };
    void watchRootMessages();
    std::vector<ClientMessage> takeRootMessages();

private:
    xcb_connection_t* _connection = nullptr;
    std::uint32_t _root = 0;
};

// MWM hint bits of _MOTIF_WM_HINTS.
namespace mwm {
constexpr std::uint32_t hintsFunctions = 1u << 0;
constexpr std::uint32_t hintsDecorations = 1u << 1;
constexpr std::uint32_t funcAll = 1u << 0;
constexpr std::uint32_t funcMinimize = 1u << 3;
constexpr std::uint32_t funcMaximize = 1u << 4;
constexpr std::uint32_t funcClose = 1u << 5;
constexpr std::uint32_t decorTitle = 1u << 3;
} // namespace mwm

} // namespace lumivo::testing
