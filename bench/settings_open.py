#!/usr/bin/python3
"""Times opens of the settings window from the tray, watching the X server.

  settings_open.py --window ID [--opens N] [--via activate|menu] [--gap S]
                   [--qt-log FILE] [--label-first LABEL] [--label LABEL]

Run inside a test desktop (tests/support/desktop_session.sh --tray-host) while the
program runs with its window hidden. For each of N opens:

  1. the tray is clicked over the session bus: StatusNotifierItem.Activate (a left
     click on the icon, the default) or the dbusmenu "clicked" event of the menu
     entry "Open Lumivo" (--via menu). The item, its menu and the entry are looked
     up beforehand, so the clock starts just before the call is sent (t0);
  2. a second X connection, on its own thread, stamps each event of the window as it
     arrives: its MapNotify, and each DamageNotify (the DAMAGE extension, raw
     rectangles), which the server sends when drawing lands in the window. The
     window's background is None, so mapping it draws nothing: the first damage is
     the program's first frame reaching the screen;
  3. the window is asked to close (WM_DELETE_WINDOW, as a window manager's close
     button does), its UnmapNotify awaited, then --gap seconds pass.

One line per open on stdout, tab-separated:
  label  call_ms  map_ms  frame_ms  frame_area  qt_swap_ms  qt_split
call_ms: when the tray call returned; map_ms: MapNotify; frame_ms: the first
DamageNotify; all after t0, in ms (CLOCK_MONOTONIC). frame_area: the first damage's
rectangle (WxH). qt_swap_ms: with --qt-log (the program's stderr, written with
QT_LOGGING_RULES=qt.scenegraph.time.renderloop.debug=true and
QT_MESSAGE_PATTERN="%{time boot} %{category}: %{message}"), Qt's first "frame
rendered" line after t0 (its own stamp after the buffer swap, ms resolution), else "-";
qt_split: that frame's sync/render/swap durations in ms as Qt logs them, else "-".
The first open is labelled --label-first (default: the --label), the rest --label
(default "open"). Exit status 0, or 1 when an open was not seen in time.
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import sys
import threading
import time

import dbus

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)
sys.path.insert(0, os.path.join(repo, "tests", "e2e", "tools"))
sys.path.insert(0, os.path.join(repo, "tests", "e2e"))
import app_wm_close  # noqa: E402
import tray  # noqa: E402

MAP_NOTIFY, UNMAP_NOTIFY = 19, 18
STRUCTURE_NOTIFY_MASK = 1 << 17
DAMAGE_REPORT_RAW_RECTANGLES = 0
OPEN_ENTRY = "Open Lumivo"

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
x11.XInitThreads.restype = ctypes.c_int
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]


class AnyEvent(ctypes.Structure):   # XMapEvent and XUnmapEvent share this layout up to `window`
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class DamageEvent(ctypes.Structure):  # XDamageNotifyEvent
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong),
                ("damage", ctypes.c_ulong), ("level", ctypes.c_int), ("more", ctypes.c_int),
                ("timestamp", ctypes.c_ulong), ("area", XRectangle), ("geometry", XRectangle)]


class Event(ctypes.Union):
    _fields_ = [("any", AnyEvent), ("damage", DamageEvent), ("pad", ctypes.c_long * 24)]


class Watcher(threading.Thread):
    """Stamps the window's map, unmap and damage events as they arrive."""

    def __init__(self, window):
        super().__init__(daemon=True)
        self.window = window
        self.events = []  # (monotonic ns, kind, detail)
        self.changed = threading.Condition()
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("settings_open.py: cannot open the display")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not xdamage.XDamageQueryExtension(self.display, ctypes.byref(event_base),
                                             ctypes.byref(error_base)):
            sys.exit("settings_open.py: the X server has no DAMAGE extension")
        self.damage_notify = event_base.value  # XDamageNotify = 0
        x11.XSelectInput(self.display, window, STRUCTURE_NOTIFY_MASK)
        xdamage.XDamageCreate(self.display, window, DAMAGE_REPORT_RAW_RECTANGLES)
        x11.XSync(self.display, 0)

    def run(self):
        e = Event()
        while True:
            x11.XNextEvent(self.display, ctypes.byref(e))
            now = time.monotonic_ns()
            kind = detail = None
            if e.any.type == self.damage_notify and e.damage.drawable == self.window:
                kind, detail = "damage", f"{e.damage.area.width}x{e.damage.area.height}"
            elif e.any.type == MAP_NOTIFY and e.any.window == self.window:
                kind = "map"
            elif e.any.type == UNMAP_NOTIFY and e.any.window == self.window:
                kind = "unmap"
            if kind:
                with self.changed:
                    self.events.append((now, kind, detail))
                    self.changed.notify_all()

    def first(self, kind, after_ns, timeout):
        """The first event of `kind` stamped after `after_ns`, waiting up to `timeout` s."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for event in self.events:
                    if event[1] == kind and event[0] > after_ns:
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)


FRAME_LINE = re.compile(r"^\s*(\d+\.\d+) qt\.scenegraph\.time\.renderloop: .*"
                        r"frame rendered in (\d+)ms, sync=(\d+), render=(\d+), swap=(\d+)")


def qt_frame_after(log, t0_ns):
    """Qt's first rendered frame after t0, from its render-loop log: (monotonic ns,
    "sync/render/swap" in ms), or None.

    Qt also logs a frame of 0 ms everywhere when it skips rendering because the window's
    surface is not ready yet (the first expose of a window); nothing is drawn then, so
    such lines are passed over.
    """
    if not log:
        return None
    try:
        with open(log, errors="replace") as f:
            for line in f:
                m = FRAME_LINE.match(line)
                if not m or not any(int(v) for v in m.groups()[1:]):
                    continue
                stamp = int(round(float(m.group(1)) * 1e9))
                if stamp > t0_ns:
                    return stamp, "/".join(m.groups()[2:])
    except OSError:
        return None
    return None


def trigger(via):
    """A function that clicks the tray, with every lookup done beforehand."""
    entry = tray.pick_item(None)
    if via == "activate":
        item, _ = tray.item_props(entry)
        return lambda: item.Activate(dbus.Int32(0), dbus.Int32(0),
                                     dbus_interface=tray.ITEM_IFACE)
    menu, entries = tray.menu_entries(entry)
    ids = [cid for _d, cid, label, enabled, sep, _v in entries
           if not sep and enabled and label == OPEN_ENTRY]
    if not ids:
        sys.exit(f"settings_open.py: no enabled menu entry {OPEN_ENTRY!r}")
    return lambda: menu.Event(dbus.Int32(ids[0]), "clicked", dbus.String("", variant_level=1),
                              dbus.UInt32(int(time.time()) & 0xFFFFFFFF))


def ms(ns):
    return f"{ns / 1e6:.1f}"


def main(argv):
    parser = argparse.ArgumentParser(prog="settings_open.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--window", required=True, type=lambda s: int(s, 0))
    parser.add_argument("--opens", type=int, default=1)
    parser.add_argument("--via", choices=("activate", "menu"), default="activate")
    parser.add_argument("--gap", type=float, default=1.0)
    parser.add_argument("--qt-log")
    parser.add_argument("--label", default="open")
    parser.add_argument("--label-first")
    args = parser.parse_args(argv)

    x11.XInitThreads()
    watcher = Watcher(args.window)
    watcher.start()
    status = 0
    for i in range(args.opens):
        label = args.label_first if i == 0 and args.label_first else args.label
        click = trigger(args.via)
        # A user's click comes a moment after the menu was asked for (AboutToShow).
        time.sleep(0.2)
        t0 = time.monotonic_ns()
        click()
        returned = time.monotonic_ns()
        mapped = watcher.first("map", t0, 10)
        frame = watcher.first("damage", t0, 10)
        if not mapped or not frame:
            print(f"settings_open.py: open {i + 1}: "
                  f"{'no MapNotify' if not mapped else 'no DamageNotify'} within 10 s",
                  file=sys.stderr)
            status = 1
            break
        # Qt writes its line right after the swap; give it a moment to reach the log.
        time.sleep(0.3)
        qt = qt_frame_after(args.qt_log, t0)
        print("\t".join([label, ms(returned - t0), ms(mapped[0] - t0), ms(frame[0] - t0),
                         frame[2], ms(qt[0] - t0) if qt else "-", qt[1] if qt else "-"]),
              flush=True)
        closing = time.monotonic_ns()
        if app_wm_close.main(["app_wm_close.py", str(args.window)]) != 0 or \
                not watcher.first("unmap", closing, 5):
            print(f"settings_open.py: open {i + 1}: the window did not hide", file=sys.stderr)
            status = 1
            break
        time.sleep(args.gap)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
