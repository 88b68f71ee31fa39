#!/usr/bin/python3
"""Read the colour of single pixels of the X screen ($DISPLAY), fast enough to time a
colour change: one XGetImage of one pixel per point, no screenshot of the whole screen.

  pixels.py get X Y [X Y ...]             one line per point:
                                            #rrggbb hue=H sat=S light=L
                                          (HSL: hue in degrees, saturation and lightness
                                          0..1)
  pixels.py watch X Y --seconds S [--interval I]
                                          polls the point every I seconds (default 0.02)
                                          for S seconds; one line per change (the first
                                          reading too): <ms since the epoch>\\t#rrggbb

Coordinates are the root window's (the whole screen). Exit status: 0 success, 1 when
the display cannot be opened, 2 usage.
"""

import argparse
import colorsys
import ctypes
import ctypes.util
import sys
import time

ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)
Z_PIXMAP = 2


def open_x():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetPixel.restype = ctypes.c_ulong
    x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x.XDestroyImage.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        return None, None, None
    return x, display, x.XDefaultRootWindow(display)


def reader():
    x, display, root = open_x()
    if display is None:
        print("pixels.py: cannot open the display", file=sys.stderr)
        sys.exit(1)

    def read(px, py):
        image = x.XGetImage(display, root, px, py, 1, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        value = x.XGetPixel(image, 0, 0)
        x.XDestroyImage(image)
        # A 24-bit TrueColor screen: 0xRRGGBB.
        return "#%06x" % (value & 0xFFFFFF)

    return read


def describe(colour):
    r, g, b = (int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5))
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    return "%s hue=%d sat=%.2f light=%.2f" % (colour, round(h * 360) % 360, s, l)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("command")
    parser.add_argument("coordinates", nargs="*", type=int)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--interval", type=float, default=0.02)
    parser.add_argument("-h", "--help", action="store_true")
    options = parser.parse_args()
    if options.help:
        print(__doc__)
        return 0
    points = options.coordinates
    if not points or len(points) % 2:
        parser.print_usage(sys.stderr)
        return 2
    read = reader()
    if options.command == "get":
        for i in range(0, len(points), 2):
            colour = read(points[i], points[i + 1])
            print(describe(colour) if colour else "unreadable")
        return 0
    if options.command == "watch" and len(points) == 2:
        deadline = time.monotonic() + options.seconds
        last = None
        while True:
            colour = read(points[0], points[1]) or "unreadable"
            if colour != last:
                print("%d\t%s" % (time.time_ns() // 1_000_000, colour), flush=True)
                last = colour
            if time.monotonic() >= deadline:
                return 0
            time.sleep(options.interval)
    parser.print_usage(sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
