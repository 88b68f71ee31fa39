/*
 * Implements the helpers for suites run against a live X server: event-loop waits with a deadline,
 * running outside tools while the loop turns, an environment scoped to a temporary folder, and a
 * second XCB connection that reads back what the server holds. waitUntil drives both spin-like
 * waiting and runTool, so a tool that talks back to this process can get answers while it runs.
 * Every XCB reply is owned by Reply and released with std::free. Several XClient calls end with a
 * GetInputFocus round trip so the server has handled earlier requests before the test looks.
 */
#include "display_test_support.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace lumivo::testing {
namespace {

// Owns one XCB reply; a failed request gives a null pointer, which stays null, so every caller
// tests it before use.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

} // namespace

// The condition is checked before any wait, so one that already holds returns true at once; each
// pass blocks at most 10 ms, so the deadline is looked at at least that often.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Unlike waitUntil this always runs the whole duration, letting late events arrive so a test can
// see that nothing more came.
void spin(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

ToolRun runTool(const QString& program, const QStringList& arguments,
                std::chrono::milliseconds limit) {
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start throws instead of answering -1, so a missing tool is not
    // mistaken for a timeout.
    if (!process.waitForStarted(5000))
        throw std::runtime_error("cannot start " + program.toStdString());
    ToolRun result;
    // Polling through waitUntil keeps the event loop turning, which a blocking waitForFinished
    // would not.
    if (waitUntil([&] { return process.state() == QProcess::NotRunning; }, limit)) {
        // A crash leaves exitCode at -1, the same as a run that did not end in time.
        if (process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
    } else {
        // Waits after the kill so the process is reaped and its output can still be read below.
        process.kill();
        process.waitForFinished(2000);
    }
    // Output is read on every path, so a killed run still reports what it printed.
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

// Throws when the variable is unset or empty; with it set to /t, "tray.py" gives /t/tray.py.
QString e2eTool(const char* name) {
    const char* folder = std::getenv("LUMIVO_E2E_TOOLS");
    if (!folder || !*folder)
        throw std::runtime_error("LUMIVO_E2E_TOOLS is not set: run inside desktop_session.sh");
    return QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(name);
}

IsolatedEnvironment::IsolatedEnvironment() {
    // Records each variable's old value, or that it was absent, before overwriting, and makes the
    // folder so the variable never names a missing path.
    const auto set = [this](const char* name, const std::filesystem::path& value) {
        const char* old = std::getenv(name);
        _saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        std::filesystem::create_directories(value);
        ::setenv(name, value.c_str(), 1);
    };
    set("HOME", home());
    set("XDG_CONFIG_HOME", configHome());
    set("XDG_RUNTIME_DIR", _dir.path() / "runtime");
    // The XDG base directory rules want the runtime folder readable only by its owner (0700).
    std::filesystem::permissions(_dir.path() / "runtime", std::filesystem::perms::owner_all);
}

IsolatedEnvironment::~IsolatedEnvironment() {
    // Restores in reverse order, so a name set twice ends with its value from before the first
    // set.
    for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

XClient::XClient() {
    // A null display name makes XCB use $DISPLAY, the server the application also uses.
    _connection = xcb_connect(nullptr, nullptr);
    if (!_connection || xcb_connection_has_error(_connection))
        throw std::runtime_error("cannot connect to the X server");
    // Takes the root window of the first screen.
    _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
}

XClient::~XClient() {
    xcb_disconnect(_connection);
}

std::uint32_t XClient::atom(const std::string& name) {
    auto r = reply(xcb_intern_atom_reply(
        _connection,
        xcb_intern_atom(_connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    // Answers 0 (None) when the request fails.
    return r ? r->atom : 0;
}

std::string XClient::atomName(std::uint32_t atom) {
    auto r =
        reply(xcb_get_atom_name_reply(_connection, xcb_get_atom_name(_connection, atom), nullptr));
    if (!r)
        return {};
    return std::string(xcb_get_atom_name_name(r.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

std::vector<std::uint32_t> XClient::cardinalProperty(std::uint32_t window, const std::string& name,
                                                     std::uint32_t type) {
    auto r = reply(xcb_get_property_reply(
        _connection, xcb_get_property(_connection, 0, window, atom(name), type, 0, 1024), nullptr));
    // Empty for a missing property (type None), a format other than 32 or a failed request; at
    // most 1024 32-bit units are fetched.
    if (!r || r->format != 32 || r->type == XCB_ATOM_NONE)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    // The value length is in bytes: 12 bytes of atoms gives 3 values.
    return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(r.get()) / 4);
}

std::vector<std::string> XClient::atomNames(std::uint32_t window, const std::string& property) {
    std::vector<std::string> names;
    for (std::uint32_t a : cardinalProperty(window, property, XCB_ATOM_ATOM))
        names.push_back(atomName(a));
    return names;
}

std::string XClient::textProperty(std::uint32_t window, const std::string& name) {
    auto r = reply(xcb_get_property_reply(
        _connection,
        xcb_get_property(_connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    // Any type is accepted, but only 8-bit data reads as text.
    if (!r || r->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

void XClient::setAtoms(std::uint32_t window, const std::string& property,
                       const std::vector<std::string>& atoms) {
    std::vector<std::uint32_t> values;
    for (const auto& name : atoms)
        values.push_back(atom(name));
    xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_ATOM,
                        32, static_cast<std::uint32_t>(values.size()), values.data());
    // Round trip: the server holds the change before anyone else asks for it.
    auto r =
        reply(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

QRect XClient::geometry(std::uint32_t window) {
    auto g =
        reply(xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, window), nullptr));
    // Translating the origin to the root gives root coordinates even for a window inside a window
    // manager's frame.
    auto t = reply(xcb_translate_coordinates_reply(
        _connection, xcb_translate_coordinates(_connection, window, _root, 0, 0), nullptr));
    if (!g || !t)
        return {};
    return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

bool XClient::isViewable(std::uint32_t window) {
    auto r = reply(xcb_get_window_attributes_reply(
        _connection, xcb_get_window_attributes(_connection, window), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool XClient::exists(std::uint32_t window) {
    auto r = reply(xcb_get_window_attributes_reply(
        _connection, xcb_get_window_attributes(_connection, window), nullptr));
    return r != nullptr;
}

std::uint32_t XClient::inputFocus() {
    auto r =
        reply(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
    return r ? r->focus : 0;
}

void XClient::warpPointer(int x, int y) {
    // Moves the pointer to absolute root coordinates, as the destination is the root window.
    xcb_warp_pointer(_connection, XCB_WINDOW_NONE, _root, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    auto r = reply(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection),
                                             nullptr)); // round trip: the warp is done
}

void XClient::sendDeleteWindow(std::uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the window itself with an empty event mask, so it reaches the client that made the
    // window.
    xcb_send_event(_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // Nothing here waits for a reply, so the flush is what actually sends the request.
    xcb_flush(_connection);
}

void XClient::watchRootMessages() {
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(_connection, _root, XCB_CW_EVENT_MASK, &mask);
    auto r = reply(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection),
                                             nullptr)); // round trip: the mask is set
}

std::vector<XClient::ClientMessage> XClient::takeRootMessages() {
    auto r = reply(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection),
                                             nullptr)); // round trip: earlier events are in
    std::vector<ClientMessage> messages;
    while (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) {
        // The 0x7f mask drops the bit set on events delivered by SendEvent, so messages other
        // clients sent are kept.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            ClientMessage copy{message->window, atomName(message->type), {}};
            std::memcpy(copy.data, message->data.data32, sizeof(copy.data));
            messages.push_back(copy);
        }
        // Every polled event is freed, kept or not; the copy above holds what the caller needs.
        std::free(event);
    }
    return messages;
}

} // namespace lumivo::testing
