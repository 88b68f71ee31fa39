#!/usr/bin/python3
"""Move and click a pointer in a wlroots compositor (the test desktop's headless sway).

  wl_pointer.py move X Y              put the pointer at X,Y
  wl_pointer.py click X Y [--button left|middle|right]
                                      put it there and press and release the button

X and Y are in the compositor's layout (the coordinates of `swaymsg -t get_outputs`): the
layout box is read from $LUMIVO_SESSION_OUTPUTS ("NAME=WxH+X+Y ..."), or given with
--layout WxH+X+Y.

A headless sway has no input devices, so its seat offers no pointer and windows get no
pointer events. This makes a virtual pointer (the compositor's
zwlr_virtual_pointer_manager_v1, which sway offers): while it exists the seat has a pointer,
clients bind it and the moves and clicks below reach the window under the cursor. The device
lives only as long as the command, so the tool waits for clients to take the new pointer
(--settle seconds, default 0.3) before it moves, and after the move before it clicks.

It speaks the Wayland wire protocol itself (no client library or protocol XML needed).
Exit status: 0 success, 1 failure (no compositor, no virtual pointer), 2 usage.
"""

import argparse
import os
import re
import socket
import struct
import sys
import time

BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}  # linux/input-event-codes.h


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""

    def new_id(self):
        object_id = self.next_id
        self.next_id += 1
        return object_id

    def send(self, object_id, opcode, payload=b""):
        size = 8 + len(payload)
        self.sock.sendall(struct.pack("<II", object_id, (size << 16) | opcode) + payload)

    def events(self):
        """Every event until a wl_display.sync's done; yields (object, opcode, payload)."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            while len(self.buffer) >= 8:
                object_id, word = struct.unpack_from("<II", self.buffer)
                size, opcode = word >> 16, word & 0xFFFF
                if len(self.buffer) < size:
                    break
                payload, self.buffer = self.buffer[8:size], self.buffer[size:]
                if object_id == 1 and opcode == 0:  # wl_display.error
                    _, code = struct.unpack_from("<II", payload)
                    message = read_string(payload, 8)[0]
                    raise RuntimeError("protocol error %d: %s" % (code, message))
                if object_id == callback and opcode == 0:
                    return
                yield object_id, opcode, payload
            data = self.sock.recv(65536)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += data


def string_arg(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def read_string(payload, offset):
    (length,) = struct.unpack_from("<I", payload, offset)
    text = payload[offset + 4 : offset + 4 + length - 1].decode()
    return text, offset + 4 + length + (-length % 4)


def layout_box(given):
    layout = given or os.environ.get("LUMIVO_SESSION_OUTPUTS", "")
    boxes = [tuple(map(int, m)) for m in re.findall(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", layout)]
    if not boxes:
        raise SystemExit("wl_pointer.py: no layout: set LUMIVO_SESSION_OUTPUTS or --layout")
    left = min(x for _, _, x, _ in boxes)
    top = min(y for _, _, _, y in boxes)
    right = max(x + w for w, _, x, _ in boxes)
    bottom = max(y + h for _, h, _, y in boxes)
    return left, top, right - left, bottom - top


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["move", "click"])
    parser.add_argument("x", type=int)
    parser.add_argument("y", type=int)
    parser.add_argument("--button", choices=sorted(BUTTONS), default="left")
    parser.add_argument("--layout", help="the layout box, WxH+X+Y")
    parser.add_argument("--settle", type=float, default=0.3)
    args = parser.parse_args()

    left, top, width, height = layout_box(args.layout)
    if not (left <= args.x < left + width and top <= args.y < top + height):
        print("wl_pointer.py: %d,%d is outside the layout %dx%d+%d+%d"
              % (args.x, args.y, width, height, left, top), file=sys.stderr)
        return 2
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    display = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
    path = display if display.startswith("/") else os.path.join(runtime, display)
    try:
        wl = Connection(path)
        registry = wl.new_id()
        wl.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        manager_global = None
        for object_id, opcode, payload in wl.events():
            if object_id == registry and opcode == 0:  # wl_registry.global
                (name,) = struct.unpack_from("<I", payload)
                interface, offset = read_string(payload, 4)
                if interface == "zwlr_virtual_pointer_manager_v1":
                    manager_global = name
        if manager_global is None:
            print("wl_pointer.py: the compositor offers no zwlr_virtual_pointer_manager_v1",
                  file=sys.stderr)
            return 1
        manager = wl.new_id()
        wl.send(registry, 0, struct.pack("<I", manager_global)
                + string_arg("zwlr_virtual_pointer_manager_v1") + struct.pack("<II", 1, manager))
        pointer = wl.new_id()
        # create_virtual_pointer(seat: none, the default seat; id)
        wl.send(manager, 0, struct.pack("<II", 0, pointer))
        list(wl.events())
        time.sleep(args.settle)  # clients bind the seat's new pointer

        def stamp():
            return int(time.monotonic() * 1000) & 0xFFFFFFFF

        # motion_absolute(time, x, y, x_extent, y_extent), then frame
        wl.send(pointer, 1, struct.pack("<IIIII", stamp(), args.x - left, args.y - top,
                                        width, height))
        wl.send(pointer, 4)
        list(wl.events())
        if args.command == "click":
            time.sleep(args.settle)  # the window under the cursor got its enter
            for state in (1, 0):  # pressed, released
                wl.send(pointer, 2, struct.pack("<III", stamp(), BUTTONS[args.button], state))
                wl.send(pointer, 4)
                list(wl.events())
                time.sleep(0.05)
        wl.send(pointer, 8)  # destroy
        wl.send(manager, 1)  # destroy
        list(wl.events())
    except (OSError, RuntimeError) as error:
        print("wl_pointer.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
