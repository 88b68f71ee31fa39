#!/usr/bin/python3
"""Watch the desktop notifications of the test session.

The desktop session runs `notifications.py monitor`, which becomes a D-Bus
monitor of the session bus and writes every org.freedesktop.Notifications
event as one JSON object per line to $LUMIVO_NOTIFICATIONS_LOG:

  {"event": "notify",  "id": 3, "sender": ":1.9", "app": "...", "summary": "...",
   "body": "...", "replaces": 0, "expire": -1, "hints": {...}, "time": ..., "called": ...}
  {"event": "close-call", "id": 3, "sender": ":1.9", "time": ...}      (CloseNotification)
  {"event": "closed", "id": 3, "reason": 3, "time": ...}              (NotificationClosed)
  {"event": "notify-error", "sender": ..., "summary": ..., "error": ...}

"notify" is written when the daemon answers the Notify call, so it carries the
id the daemon gave; its "called" is when the call was seen on the bus (the
sender's act: the daemon may take a while to draw before it answers) and its
"time" when the answer was. Closed reasons: 1 expired, 2 dismissed by the user,
3 closed by CloseNotification, 4 undefined.

The other commands read that log (the daemon itself, dunst, is asked only by
`dunst`):

  notifications.py list [--all]       shown notifications: id, app, summary, body
                                      (tab-separated); --all adds closed ones
                                      with their close reason
  notifications.py events             the raw log
  notifications.py wait-shown SUMMARY [--timeout S] [--after ID]
                                      wait for a shown notification with that
                                      summary (newer than ID); print its id
  notifications.py wait-closed SUMMARY [--timeout S]
                                      wait until the latest notification with
                                      that summary is closed; print
                                      "<id> reason=<n> close-call=<yes|no>"
  notifications.py dunst              dunst's own counts: displayed, waiting, history

Exit status: 0 success, 1 failure or timeout, 2 usage.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

import dbus

IFACE = "org.freedesktop.Notifications"
POLL = 0.1


def log_path(args):
    path = args.log or os.environ.get("LUMIVO_NOTIFICATIONS_LOG")
    if not path:
        raise SystemExit("notifications.py: no log: pass --log or set LUMIVO_NOTIFICATIONS_LOG")
    return path


# -- monitor -------------------------------------------------------------------

def plain(value):
    """D-Bus values to JSON-friendly ones."""
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64,
                          dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        if isinstance(value, dbus.Array) and value.signature == "y":
            return f"<{len(value)} bytes>"
        return [plain(v) for v in value]
    return value


def cmd_monitor(args):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib
    import dbus.lowlevel

    path = log_path(args)
    out = open(path, "a", buffering=1, encoding="utf-8")

    def write(record):
        record["time"] = round(time.time(), 3)
        out.write(json.dumps(record, ensure_ascii=False) + "\n")

    DBusGMainLoop(set_as_default=True)
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    conn = dbus.bus.BusConnection(address)
    rules = [
        f"type='method_call',interface='{IFACE}'",
        f"type='signal',interface='{IFACE}'",
        "type='method_return'",
        "type='error'",
    ]
    pending = {}  # (caller, serial) -> partial notify record

    def on_message(_conn, msg):
        try:
            if isinstance(msg, dbus.lowlevel.MethodCallMessage):
                if msg.get_interface() != IFACE:
                    return dbus.lowlevel.HANDLER_RESULT_HANDLED
                member = msg.get_member()
                a = msg.get_args_list()
                if member == "Notify" and len(a) >= 8:
                    pending[(msg.get_sender(), msg.get_serial())] = {
                        "event": "notify", "sender": msg.get_sender(),
                        "app": str(a[0]), "replaces": int(a[1]), "icon": str(a[2]),
                        "summary": str(a[3]), "body": str(a[4]),
                        "actions": plain(a[5]), "hints": plain(a[6]), "expire": int(a[7]),
                        "called": round(time.time(), 3),
                    }
                elif member == "CloseNotification" and a:
                    write({"event": "close-call", "id": int(a[0]), "sender": msg.get_sender()})
            elif isinstance(msg, dbus.lowlevel.MethodReturnMessage):
                record = pending.pop((msg.get_destination(), msg.get_reply_serial()), None)
                if record is not None:
                    a = msg.get_args_list()
                    record["id"] = int(a[0]) if a else -1
                    write(record)
            elif isinstance(msg, dbus.lowlevel.ErrorMessage):
                record = pending.pop((msg.get_destination(), msg.get_reply_serial()), None)
                if record is not None:
                    write({"event": "notify-error", "sender": record["sender"],
                           "summary": record["summary"], "error": msg.get_error_name()})
            elif isinstance(msg, dbus.lowlevel.SignalMessage):
                if msg.get_interface() == IFACE and msg.get_member() == "NotificationClosed":
                    a = msg.get_args_list()
                    write({"event": "closed", "id": int(a[0]), "reason": int(a[1])})
        except Exception as e:  # keep monitoring whatever one message holds
            print(f"notifications.py monitor: {e!r}", file=sys.stderr, flush=True)
        # A monitor must never answer: claim every message so that libdbus does
        # not send an UnknownMethod error for calls (the bus would drop us).
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    conn.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.Monitoring", "BecomeMonitor", "asu",
                       (rules, dbus.UInt32(0)))
    # Messages are dispatched from the main loop only, so nothing is lost
    # between becoming a monitor and installing the filter.
    conn.add_message_filter(on_message)
    write({"event": "ready"})
    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    print("ready", flush=True)
    loop.run()
    out.close()
    return 0


# -- reading the log -----------------------------------------------------------

def read_events(path):
    events = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line:
                    try:
                        events.append(json.loads(line))
                    except json.JSONDecodeError:
                        pass  # a line being written right now
    except FileNotFoundError:
        pass
    return events


def notification_states(events):
    """id -> {"notify": record, "closed": reason or None, "close_call": bool}, in order."""
    states = {}
    for e in events:
        kind = e.get("event")
        if kind == "notify":
            # replaces_id > 0 updates an existing bubble in place: same id.
            states.pop(e["id"], None)
            states[e["id"]] = {"notify": e, "closed": None, "close_call": False}
        elif kind == "close-call" and e["id"] in states:
            states[e["id"]]["close_call"] = True
        elif kind == "closed" and e["id"] in states:
            states[e["id"]]["closed"] = e["reason"]
    return states


def cmd_events(args):
    for e in read_events(log_path(args)):
        print(json.dumps(e, ensure_ascii=False))


def cmd_list(args):
    for nid, st in notification_states(read_events(log_path(args))).items():
        n = st["notify"]
        if st["closed"] is None:
            print(f"{nid}\t{n['app']}\t{n['summary']}\t{n['body']}")
        elif args.all:
            print(f"{nid}\t{n['app']}\t{n['summary']}\t{n['body']}\tclosed reason={st['closed']}")


def wait_until(timeout, probe):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result is not None:
            return result
        if time.monotonic() >= deadline:
            return None
        time.sleep(POLL)


def cmd_wait_shown(args):
    path = log_path(args)

    def probe():
        for nid, st in reversed(notification_states(read_events(path)).items()):
            if (st["notify"]["summary"] == args.summary and st["closed"] is None
                    and nid > args.after):
                return nid
        return None

    nid = wait_until(args.timeout, probe)
    if nid is None:
        print(f"notifications.py: no notification {args.summary!r} shown within "
              f"{args.timeout:g} s", file=sys.stderr)
        return 1
    print(nid)
    return 0


def cmd_wait_closed(args):
    path = log_path(args)

    def probe():
        matching = [(nid, st) for nid, st in notification_states(read_events(path)).items()
                    if st["notify"]["summary"] == args.summary]
        if not matching:
            return None
        nid, st = matching[-1]
        if st["closed"] is None:
            return None
        return f"{nid} reason={st['closed']} close-call={'yes' if st['close_call'] else 'no'}"

    result = wait_until(args.timeout, probe)
    if result is None:
        print(f"notifications.py: notification {args.summary!r} not closed within "
              f"{args.timeout:g} s", file=sys.stderr)
        return 1
    print(result)
    return 0


def cmd_dunst(args):
    counts = {}
    for what in ("displayed", "waiting", "history"):
        try:
            r = subprocess.run(["dunstctl", "count", what], capture_output=True, text=True,
                               timeout=5)
        except (OSError, subprocess.TimeoutExpired) as e:
            print(f"notifications.py: dunstctl failed: {e}", file=sys.stderr)
            return 1
        if r.returncode != 0:
            print(f"notifications.py: dunstctl count {what}: {r.stderr.strip()}", file=sys.stderr)
            return 1
        counts[what] = r.stdout.strip()
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="notifications.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--log", help="event log (default $LUMIVO_NOTIFICATIONS_LOG)")
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("monitor").set_defaults(func=cmd_monitor)
    sub.add_parser("events").set_defaults(func=cmd_events)
    p = sub.add_parser("list")
    p.add_argument("--all", action="store_true")
    p.set_defaults(func=cmd_list)
    p = sub.add_parser("wait-shown")
    p.add_argument("summary")
    p.add_argument("--timeout", type=float, default=10.0)
    p.add_argument("--after", type=int, default=0, help="only ids greater than this")
    p.set_defaults(func=cmd_wait_shown)
    p = sub.add_parser("wait-closed")
    p.add_argument("summary")
    p.add_argument("--timeout", type=float, default=10.0)
    p.set_defaults(func=cmd_wait_closed)
    sub.add_parser("dunst").set_defaults(func=cmd_dunst)
    args = parser.parse_args(argv)
    return args.func(args) or 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
