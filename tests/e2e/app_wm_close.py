#!/usr/bin/python3
"""Ask an X window to close, the way a window manager does it.

  app_wm_close.py [--ask-wm] WINDOW_ID

Sends the ICCCM WM_DELETE_WINDOW client message (a WM_PROTOCOLS ClientMessage)
to WINDOW_ID (decimal or 0x hex) on $DISPLAY. The test desktop runs no window
manager unless asked, and `xdotool windowclose` destroys the window outright
instead of asking it, so this is what a click on a title bar's close button
amounts to.

With --ask-wm the request goes to the window manager instead: the EWMH
_NET_CLOSE_WINDOW message to the root window, as a taskbar sends it; the window
manager then asks the window to close its own way.

Exit status: 0 sent, 1 the display could not be opened or the window does not
take part in WM_DELETE_WINDOW, 2 usage.
"""

import ctypes
import ctypes.util
import sys

ClientMessage = 33
NoEventMask = 0
SubstructureNotifyMask = 1 << 19
SubstructureRedirectMask = 1 << 20


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def main(argv):
    ask_wm = len(argv) == 3 and argv[1] == "--ask-wm"
    if ask_wm:
        argv = argv[:1] + argv[2:]
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stderr if len(argv) != 2 else sys.stdout)
        return 2 if len(argv) != 2 else 0
    window = int(argv[1], 0)

    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWMProtocols.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                  ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                  ctypes.POINTER(ctypes.c_int)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]

    display = x.XOpenDisplay(None)
    if not display:
        print("app_wm_close.py: cannot open the display", file=sys.stderr)
        return 1
    try:
        protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)

        atoms = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_int(0)
        supported = []
        if x.XGetWMProtocols(display, window, ctypes.byref(atoms), ctypes.byref(count)):
            supported = [atoms[i] for i in range(count.value)]
            x.XFree(atoms)
        if delete not in supported:
            print(f"app_wm_close.py: window {window:#x} does not list WM_DELETE_WINDOW "
                  "in WM_PROTOCOLS", file=sys.stderr)
            return 1

        event = XEvent()
        event.xclient.type = ClientMessage
        event.xclient.window = window
        event.xclient.format = 32
        if ask_wm:
            event.xclient.message_type = x.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
            event.xclient.l[0] = 0  # CurrentTime
            event.xclient.l[1] = 2  # from a pager or taskbar
            target, mask = x.XDefaultRootWindow(display), \
                SubstructureRedirectMask | SubstructureNotifyMask
        else:
            event.xclient.message_type = protocols
            event.xclient.l[0] = delete
            event.xclient.l[1] = 0  # CurrentTime
            target, mask = window, NoEventMask
        if not x.XSendEvent(display, target, 0, mask, ctypes.byref(event)):
            print("app_wm_close.py: XSendEvent failed", file=sys.stderr)
            return 1
        x.XSync(display, 0)
        return 0
    finally:
        x.XCloseDisplay(display)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
