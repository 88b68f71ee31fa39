/*
 * Talks to the X server over the xcb connection of Qt's X11 platform integration. It reads and
 * writes ATOM[] window properties and sends _NET_WM_STATE requests to the root window. Every
 * function first fetches the connection and becomes a no-op, or gives an empty answer, without
 * one. Replies are freed through Reply, and flush() pushes the queued requests out.
 */
#include "engine/platform/linux/x11_window_state.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace lumivo::x11 {
namespace {

// Null when there is no QGuiApplication or it does not run on X11, since the X11 native interface
// is then absent.
xcb_connection_t* connection() {
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* native = app->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// xcb replies are allocated with malloc and belong to the caller; this frees them with std::free
// when the pointer goes out of scope.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Finds the root window of `window` from its geometry reply. It gives XCB_WINDOW_NONE when the
// request fails, for example for a window that no longer exists.
xcb_window_t rootOf(xcb_connection_t* c, WindowId window) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    return geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

bool available() {
    return connection() != nullptr;
}

Atom atom(std::string_view name) {
    // Each interned name is cached for the life of the process. A failure is not cached, so a
    // later call asks the server again.
    static std::map<std::string, Atom, std::less<>> cache;
    if (auto it = cache.find(name); it != cache.end())
        return it->second;
    auto* c = connection();
    if (!c)
        return XCB_ATOM_NONE;
    // only_if_exists is 0, so the server creates the atom if it does not exist yet.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr),
        &std::free);
    if (!reply)
        return XCB_ATOM_NONE;
    cache.emplace(std::string(name), reply->atom);
    return reply->atom;
}

std::vector<Atom> atomListProperty(WindowId window, Atom property) {
    auto* c = connection();
    if (!c || window == XCB_WINDOW_NONE)
        return {};
    // The length argument counts 32-bit units, so at most 1024 atoms are read and a longer list is
    // cut to its first 1024.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    // Anything but a 32-bit ATOM property, including an unset one, reads as an empty list.
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so 12 bytes give 3 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<Atom>(data, data + count);
}

void setAtomListProperty(WindowId window, Atom property, const std::vector<Atom>& atoms) {
    auto* c = connection();
    if (!c || window == XCB_WINDOW_NONE)
        return;
    // An empty list deletes the property instead of storing an empty one.
    if (atoms.empty())
        xcb_delete_property(c, window, property);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

void requestNetWmState(WindowId window, bool add, Atom first, Atom second) {
    auto* c = connection();
    if (!c || window == XCB_WINDOW_NONE)
        return;
    // The client message must go to the root window of the window's screen, so the root is looked
    // up first; without it nothing is sent.
    const xcb_window_t root = rootOf(c, window);
    if (root == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_WM_STATE");
    event.data.data32[0] = add ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.data.data32[1] = first;
    event.data.data32[2] = second;
    event.data.data32[3] = 1; // source indication: a normal application
    event.data.data32[4] = 0;
    // The substructure masks reach whoever selects them on the root, the window manager; propagate
    // is 0.
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

void setNetWmStateOnUnmapped(WindowId window, const std::vector<Atom>& managed,
                             const std::vector<Atom>& wanted) {
    const Atom property = atom("_NET_WM_STATE");
    std::vector<Atom> atoms = atomListProperty(window, property);
    // Managed atoms are removed first, then each wanted atom is added once, so atoms set by others
    // keep their order. For example, current {A, X}, managed {A, B} and wanted {B} give {X, B}.
    std::erase_if(atoms, [&](Atom a) {
        return std::find(managed.begin(), managed.end(), a) != managed.end();
    });
    for (Atom a : wanted)
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    // If nothing is left, setAtomListProperty deletes the property.
    setAtomListProperty(window, property, atoms);
}

// xcb buffers requests; this sends them now instead of when the buffer next goes out.
void flush() {
    if (auto* c = connection())
        xcb_flush(c);
}

} // namespace lumivo::x11
