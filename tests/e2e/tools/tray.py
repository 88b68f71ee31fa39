#!/usr/bin/python3
"""Inspect and drive a tray icon (StatusNotifierItem) on the session bus.

Talks to the watcher of the test desktop (sni_watcher.py) to find items, and to
the item itself:

  tray.py items                       registered items, one per line
  tray.py tooltip                     ToolTip title, a tab, ToolTip description
  tray.py title                       the item's Title property
  tray.py icon                        IconName and the sizes of IconPixmap:
                                        name=<name> pixmaps=<w>x<h>,...
  tray.py pixels                      the centre pixel of each IconPixmap, one per line:
                                        <w>x<h>\t#aarrggbb
  tray.py menu                        the context menu, one line per entry:
                                        <id>\t<label>\t<enabled|disabled>
                                        <id>\t-\tseparator
                                      submenu entries are indented by two spaces
  tray.py click LABEL                 send the dbusmenu "clicked" event to the
                                      (first) entry whose label is LABEL
  tray.py activate [X Y]              StatusNotifierItem.Activate (a left click)
  tray.py wait-item --timeout S       wait until an item is registered, print it
  tray.py wait-gone --timeout S       wait until the item is gone (no items, or
                                      the one given with --item)
  tray.py wait-tooltip TEXT --timeout S
                                      wait until the tooltip title equals TEXT
                                      (--prefix: starts with TEXT)

--item SELECTOR picks the item when several are registered: an index into the
list of `items`, or a substring of the entry; by default the most recently
registered item. Menu labels are printed as the application set them (dbusmenu
mnemonic underscores "_x" are turned back into "x", "__" into "_").
Exit status: 0 success, 1 failure or timeout, 2 usage.
"""

import argparse
import sys
import time

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"
POLL = 0.1


class Failure(Exception):
    pass


def bus():
    return dbus.SessionBus()


def registered_items():
    b = bus()
    try:
        watcher = b.get_object(WATCHER, WATCHER_PATH, introspect=False)
        items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPS)
    except dbus.exceptions.DBusException as e:
        raise Failure(f"no StatusNotifierWatcher on the bus: {e.get_dbus_message()}")
    # The watcher lists them in the order they registered.
    return [str(i) for i in items]


def split_item(entry):
    slash = entry.find("/")
    if slash <= 0:
        return entry, "/StatusNotifierItem"
    return entry[:slash], entry[slash:]


def pick_item(selector):
    items = registered_items()
    if not items:
        raise Failure("no tray item is registered")
    if selector is None:
        return items[-1]
    if selector.isdigit() and int(selector) < len(items):
        return items[int(selector)]
    matches = [i for i in items if selector in i]
    if not matches:
        raise Failure(f"no registered item matches {selector!r}: {items}")
    return matches[0]


def item_props(entry):
    name, path = split_item(entry)
    obj = bus().get_object(name, path, introspect=False)
    return obj, obj.GetAll(ITEM_IFACE, dbus_interface=PROPS)


def unmnemonic(label):
    out, i = [], 0
    while i < len(label):
        c = label[i]
        if c == "_" and i + 1 < len(label):
            out.append(label[i + 1])
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def menu_entries(entry):
    """Flattened menu: list of (depth, id, label, enabled, is_separator, visible)."""
    name, _ = split_item(entry)
    _, props = item_props(entry)
    menu_path = props.get("Menu")
    if not menu_path or str(menu_path) == "/NO_DBUSMENU":
        raise Failure(f"{entry} has no menu")
    menu = bus().get_object(name, str(menu_path), introspect=False)
    iface = dbus.Interface(menu, MENU_IFACE)
    # Applications may fill a menu lazily when it is about to be shown.
    try:
        iface.AboutToShow(dbus.Int32(0))
    except dbus.exceptions.DBusException:
        pass
    _revision, layout = iface.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"))
    entries = []

    def walk(node, depth):
        _id, _props, children = node
        for child in children:
            cid, cprops, grandchildren = child
            is_sep = str(cprops.get("type", "standard")) == "separator"
            label = unmnemonic(str(cprops.get("label", "")))
            enabled = bool(cprops.get("enabled", True))
            visible = bool(cprops.get("visible", True))
            entries.append((depth, int(cid), label, enabled, is_sep, visible))
            if grandchildren:
                walk(child, depth + 1)

    walk(layout, 0)
    return iface, entries


def wait_until(timeout, probe, what):
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = probe()
            if result is not None:
                return result
        except (Failure, dbus.exceptions.DBusException) as e:
            last_error = e
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(POLL)


def cmd_items(args):
    for entry in registered_items():
        print(entry)


def tooltip_of(entry):
    _, props = item_props(entry)
    tip = props.get("ToolTip")
    if tip is None:
        return "", ""
    # (s icon name, a(iiay) icon pixmaps, s title, s description)
    return str(tip[2]), str(tip[3])


def cmd_tooltip(args):
    title, description = tooltip_of(pick_item(args.item))
    print(f"{title}\t{description}" if description else title)


def cmd_title(args):
    _, props = item_props(pick_item(args.item))
    print(str(props.get("Title", "")))


def cmd_icon(args):
    _, props = item_props(pick_item(args.item))
    sizes = [f"{int(p[0])}x{int(p[1])}" for p in props.get("IconPixmap", [])]
    print(f"name={props.get('IconName', '')} pixmaps={','.join(sizes)}")


def cmd_pixels(args):
    _, props = item_props(pick_item(args.item))
    pixmaps = props.get("IconPixmap", [])
    if not pixmaps:
        raise Failure("the item has no IconPixmap")
    for w, h, data in pixmaps:
        w, h, data = int(w), int(h), bytes(data)
        if w <= 0 or h <= 0 or len(data) != w * h * 4:
            raise Failure(f"a {w}x{h} IconPixmap holds {len(data)} bytes")
        # ARGB32 in network byte order, row by row.
        at = ((h // 2) * w + w // 2) * 4
        print(f"{w}x{h}\t#{data[at:at + 4].hex()}")


def cmd_menu(args):
    _, entries = menu_entries(pick_item(args.item))
    for depth, cid, label, enabled, is_sep, visible in entries:
        if not visible and not args.all:
            continue
        indent = "  " * depth
        if is_sep:
            print(f"{indent}{cid}\t-\tseparator")
        else:
            print(f"{indent}{cid}\t{label}\t{'enabled' if enabled else 'disabled'}")


def cmd_click(args):
    iface, entries = menu_entries(pick_item(args.item))
    for _depth, cid, label, enabled, is_sep, visible in entries:
        if not is_sep and label == args.label:
            if not enabled and not args.force:
                raise Failure(f"menu entry {label!r} is disabled (use --force to click anyway)")
            iface.Event(dbus.Int32(cid), "clicked", dbus.String("", variant_level=1),
                        dbus.UInt32(int(time.time()) & 0xFFFFFFFF))
            print(cid)
            return
    labels = [e[2] for e in entries if not e[4]]
    raise Failure(f"no menu entry labelled {args.label!r}; entries: {labels}")


def cmd_activate(args):
    entry = pick_item(args.item)
    obj, _ = item_props(entry)
    obj.Activate(dbus.Int32(args.x), dbus.Int32(args.y), dbus_interface=ITEM_IFACE)


def cmd_wait_item(args):
    def probe():
        items = registered_items()
        if not items:
            return None
        entry = pick_item(args.item)
        item_props(entry)  # answers: the item is exported, not only registered
        return entry

    print(wait_until(args.timeout, probe, "a tray item"))


def cmd_wait_gone(args):
    def probe():
        items = registered_items()
        if args.item is None:
            return True if not items else None
        if args.item.isdigit():
            return True if int(args.item) >= len(items) else None
        return True if not any(args.item in i for i in items) else None

    wait_until(args.timeout, probe, "the tray item to leave")


def cmd_wait_tooltip(args):
    def probe():
        title, _ = tooltip_of(pick_item(args.item))
        ok = title.startswith(args.text) if args.prefix else title == args.text
        return title if ok else None

    print(wait_until(args.timeout, probe, f"tooltip {args.text!r}"))


def main(argv):
    parser = argparse.ArgumentParser(prog="tray.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--item", help="index or substring of the item to use")
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("items").set_defaults(func=cmd_items)
    sub.add_parser("tooltip").set_defaults(func=cmd_tooltip)
    sub.add_parser("title").set_defaults(func=cmd_title)
    sub.add_parser("icon").set_defaults(func=cmd_icon)
    sub.add_parser("pixels").set_defaults(func=cmd_pixels)
    p = sub.add_parser("menu")
    p.add_argument("--all", action="store_true", help="also list invisible entries")
    p.set_defaults(func=cmd_menu)
    p = sub.add_parser("click")
    p.add_argument("label")
    p.add_argument("--force", action="store_true", help="click a disabled entry too")
    p.set_defaults(func=cmd_click)
    p = sub.add_parser("activate")
    p.add_argument("x", nargs="?", type=int, default=0)
    p.add_argument("y", nargs="?", type=int, default=0)
    p.set_defaults(func=cmd_activate)
    for name, func in (("wait-item", cmd_wait_item), ("wait-gone", cmd_wait_gone)):
        p = sub.add_parser(name)
        p.add_argument("--timeout", type=float, default=10.0)
        p.set_defaults(func=func)
    p = sub.add_parser("wait-tooltip")
    p.add_argument("text")
    p.add_argument("--prefix", action="store_true")
    p.add_argument("--timeout", type=float, default=10.0)
    p.set_defaults(func=cmd_wait_tooltip)
    args = parser.parse_args(argv)
    try:
        args.func(args)
    except Failure as e:
        print(f"tray.py: {e}", file=sys.stderr)
        return 1
    except dbus.exceptions.DBusException as e:
        print(f"tray.py: D-Bus error: {e.get_dbus_name()}: {e.get_dbus_message()}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
