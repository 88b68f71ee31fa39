#pragma once

// Small EWMH helpers over the X connection Qt's xcb platform uses. Everything here is a
// no-op (or answers "nothing") when the application does not run on X11.

#include <cstdint>
#include <string_view>
#include <vector>

class QWindow;

namespace lumivo::x11 {

using Atom = std::uint32_t;
using WindowId = std::uint32_t;

// True when Qt runs on the xcb platform and its connection is reachable.
bool available();

Atom atom(std::string_view name);

// The atoms of an ATOM[] property of the window (empty when unset or not on X11).
std::vector<Atom> atomListProperty(WindowId window, Atom property);
// Replaces an ATOM[] property; an empty list deletes it.
void setAtomListProperty(WindowId window, Atom property, const std::vector<Atom>& atoms);

// Asks the window manager to add or remove up to two _NET_WM_STATE atoms of a mapped
// window: a _NET_WM_STATE client message to the root window (source: application).
void requestNetWmState(WindowId window, bool add, Atom first, Atom second = 0);

// Rewrites _NET_WM_STATE of an unmapped window so that each atom of `managed` is present
// exactly when it is in `wanted`; atoms set by others are kept.
void setNetWmStateOnUnmapped(WindowId window, const std::vector<Atom>& managed,
                             const std::vector<Atom>& wanted);

void flush();

} // namespace lumivo::x11
