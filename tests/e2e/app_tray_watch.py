#!/usr/bin/python3
"""Watch the newest tray item's tooltip from one long-lived process.

  app_tray_watch.py tooltips --seconds S [--interval I] [--epoch]
      polls the ToolTip title every I seconds (default 0.1) for S seconds and
      prints one line per change: "<ms since the start>\t<title>" (--epoch:
      milliseconds since the Unix epoch instead)
  app_tray_watch.py until TEXT [--prefix|--regex] --seconds S [--interval I] [--epoch]
      like tooltips, but stops after the first line whose title equals TEXT
      (--prefix: starts with TEXT; --regex: TEXT matches all of it); exit 1
      when it never came

Starting tools/tray.py costs a few hundred milliseconds per call on a busy
machine, too coarse for a countdown that changes every second; this loads D-Bus
once. It uses tray.py's item lookup, so it reads exactly what tray.py reads.
Exit status: 0 success, 1 failure or timeout, 2 usage.
"""

import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
import dbus  # noqa: E402
import tray  # noqa: E402


def watch(seconds, interval, stop=None, epoch=False):
    start = time.monotonic()
    deadline = start + seconds
    last = None
    while True:
        try:
            title, _ = tray.tooltip_of(tray.pick_item(None))
        except (tray.Failure, dbus.exceptions.DBusException) as e:
            title = f"<error: {e}>"
        if title != last:
            stamp = time.time_ns() // 1_000_000 if epoch else int((time.monotonic() - start) * 1000)
            print(f"{stamp}\t{title}", flush=True)
            last = title
            if stop is not None and stop(title):
                return True
        if time.monotonic() >= deadline:
            return stop is None
        time.sleep(interval)


def main(argv):
    parser = argparse.ArgumentParser(prog="app_tray_watch.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("tooltips")
    p.add_argument("--seconds", type=float, required=True)
    p.add_argument("--interval", type=float, default=0.1)
    p.add_argument("--epoch", action="store_true")
    p = sub.add_parser("until")
    p.add_argument("text")
    how = p.add_mutually_exclusive_group()
    how.add_argument("--prefix", action="store_true")
    how.add_argument("--regex", action="store_true")
    p.add_argument("--seconds", type=float, required=True)
    p.add_argument("--interval", type=float, default=0.1)
    p.add_argument("--epoch", action="store_true")
    args = parser.parse_args(argv)
    if args.command == "tooltips":
        return 0 if watch(args.seconds, args.interval, epoch=args.epoch) else 1
    if args.prefix:
        def stop(title):
            return title.startswith(args.text)
    elif args.regex:
        pattern = re.compile(args.text)

        def stop(title):
            return pattern.fullmatch(title) is not None
    else:
        def stop(title):
            return title == args.text
    return 0 if watch(args.seconds, args.interval, stop, args.epoch) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
