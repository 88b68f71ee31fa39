#!/usr/bin/python3
"""Read and drive a program through the accessibility interface (AT-SPI), as a screen
reader does. Needs the test desktop's --accessibility (tests/support/desktop_session.sh).

  atspi.py dump                          the accessible tree, one element per line:
                                           [role] "name" value=... states=... @x,y wxh
  atspi.py find NAME                     the first showing element named NAME:
                                           role, then x y w h (screen coordinates)
  atspi.py wait NAME --timeout S         wait until an element named NAME is showing
  atspi.py wait-gone NAME --timeout S    wait until no element named NAME is showing
  atspi.py click NAME                    a real pointer click (xdotool) at its centre
  atspi.py action NAME ACTION            run one of its actions (e.g. Press, Toggle)
  atspi.py value NAME                    its value: the text of a combo box's current
                                           item, a check box's "checked"/"unchecked",
                                           else the Value interface's number
  atspi.py states NAME                   its states, comma-separated
  atspi.py focused                       [role] "name" of the focused element (the
                                           innermost one: a dialog holding the focus
                                           says so too)
  atspi.py keys KEY...                   presses each KEY in turn (xdotool key) and
                                           prints [role] "name" of the focused element
                                           once the focus has moved (or after
                                           --timeout, default 2 s here): a keyboard
                                           walk in one go
  atspi.py names                         the names of every showing control
  atspi.py focusable                     [role] "name" of every showing element that
                                           says it takes the keyboard focus, in tree
                                           order
  atspi.py read                          what a screen reader finds on the screen:
                                           [role] "name" of every showing element with
                                           a name, in tree order, and its description
                                           after a tab when it has one
  atspi.py audit                         every showing control (an element that takes
                                           focus or has an action) has a name; every
                                           combo box says its current item; every
                                           showing window (frame), dialog, alert,
                                           list, label and heading has a name.
                                           Prints one line per fault; exit 1 when
                                           there is one, and when nothing showing
                                           was audited (no window, no control).

--app NAME picks the application (default: lumivo_desktop); --role ROLE narrows NAME
to elements of that role (e.g. "push button", "check box", "combo box").
Exit status: 0 success, 1 failure or timeout, 2 usage.
"""

import argparse
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The interface getters of this libatspi are marked deprecated; their successors are newer.
warnings.filterwarnings("ignore", category=DeprecationWarning)

CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "combo box", "slider",
    "spin button", "menu item", "list item", "page tab", "link", "scroll bar", "text",
    "entry", "switch",
}
# Elements a screen reader announces by their name when they appear or take the focus.
NAMED_ROLES = {"frame", "dialog", "alert", "list", "label", "heading"}


def applications(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_name() == name:
                yield app
        except gi.repository.GLib.Error:
            continue


def walk(element, depth=0, showing_only=False):
    """The element and its descendants, depth first in tree order. With showing_only, the
    subtrees of elements that are not showing are left out (nothing in them shows)."""
    if element is None:
        return
    if showing_only and depth > 0:
        try:
            if not is_showing(element):
                return
        except gi.repository.GLib.Error:
            return
    yield element, depth
    try:
        count = element.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = element.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        yield from walk(child, depth + 1, showing_only)


def elements(app_name, showing_only=False):
    for app in applications(app_name):
        yield from walk(app, 0, showing_only)


def focused_in(app_name):
    # Qt also marks the focus scopes around the focused control (a popup, a dialog) as
    # focused; the last one in tree order is the control itself.
    focused = None
    for element, _ in elements(app_name, showing_only=True):
        if "focused" in states_of(element):
            focused = element
    return focused


def label_of(element):
    return '[%s] "%s"' % (element.get_role_name(), element.get_name()) if element else ""


def states_of(element):
    state_set = element.get_state_set()
    return {s.value_nick for s in state_set.get_states()}


def is_showing(element):
    states = states_of(element)
    return "showing" in states and "visible" in states


def actions_of(element):
    action = element.get_action_iface() if hasattr(element, "get_action_iface") else None
    if action is None:
        return []
    return [Atspi.Action.get_action_name(element, i) for i in range(action.get_n_actions())]


def extents_of(element):
    try:
        if element.get_component_iface() is None:
            return None
        e = Atspi.Component.get_extents(element, Atspi.CoordType.SCREEN)
        return e.x, e.y, e.width, e.height
    except gi.repository.GLib.Error:
        return None


def value_of(element):
    role = element.get_role_name()
    states = states_of(element)
    if role in ("check box", "toggle button", "switch", "radio button"):
        return "checked" if "checked" in states else "unchecked"
    if role == "combo box":
        # Qt gives a combo box's current item as its value text or its description.
        text = element.get_text_iface()
        if text is not None:
            content = Atspi.Text.get_text(element, 0, Atspi.Text.get_character_count(element))
            if content:
                return content
        value = element.get_value_iface()
        if value is not None:
            text = Atspi.Value.get_text(element) if hasattr(Atspi.Value, "get_text") else ""
            if text:
                return text
        description = element.get_description()
        if description:
            return description
        return ""
    value = element.get_value_iface()
    if value is not None:
        return str(Atspi.Value.get_current_value(element))
    text = element.get_text_iface()
    if text is not None:
        return Atspi.Text.get_text(element, 0, Atspi.Text.get_character_count(element))
    return ""


def is_control(element):
    states = states_of(element)
    if element.get_role_name() in CONTROL_ROLES:
        return True
    return "focusable" in states or any(a != "SetFocus" for a in actions_of(element))


def describe(element):
    parts = ['[%s] "%s"' % (element.get_role_name(), element.get_name())]
    if is_control(element):
        parts.append("value=%s" % value_of(element))
    parts.append("states=" + ",".join(sorted(states_of(element))))
    actions = actions_of(element)
    if actions:
        parts.append("actions=" + ",".join(actions))
    extents = extents_of(element)
    if extents:
        parts.append("@%d,%d %dx%d" % extents)
    return " ".join(parts)


def find(app_name, name, role=None, showing=True):
    for element, _ in elements(app_name, showing_only=showing):
        try:
            if element.get_name() != name:
                continue
            if role and element.get_role_name() != role:
                continue
            if showing and not is_showing(element):
                continue
            return element
        except gi.repository.GLib.Error:
            continue
    return None


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("command")
    parser.add_argument("args", nargs="*")
    parser.add_argument("--app", default="lumivo_desktop")
    parser.add_argument("--role")
    parser.add_argument("--timeout", type=float)
    parser.add_argument("-h", "--help", action="store_true")
    options = parser.parse_args()
    if options.help:
        print(__doc__)
        return 0

    command, args = options.command, options.args
    if options.timeout is None:
        options.timeout = 2.0 if command == "keys" else 5.0

    def one(name):
        element = wait_for(lambda: find(options.app, name, options.role), options.timeout)
        if element is None:
            print('no showing element named "%s"' % name, file=sys.stderr)
        return element

    if command == "dump":
        for element, depth in elements(options.app):
            try:
                print("  " * depth + describe(element))
            except gi.repository.GLib.Error as error:
                print("  " * depth + "(unreadable: %s)" % error)
        return 0
    if command in ("find", "wait") and len(args) == 1:
        element = one(args[0])
        if element is None:
            return 1
        if command == "find":
            print(element.get_role_name())
            extents = extents_of(element)
            print("%d %d %d %d" % extents if extents else "no extents")
        return 0
    if command == "wait-gone" and len(args) == 1:
        gone = wait_for(lambda: find(options.app, args[0], options.role) is None, options.timeout)
        return 0 if gone else 1
    if command == "click" and len(args) == 1:
        element = one(args[0])
        extents = extents_of(element) if element else None
        if not extents:
            return 1
        x, y, w, h = extents
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                        "click", "1"], check=True)
        return 0
    if command == "action" and len(args) == 2:
        element = one(args[0])
        if element is None:
            return 1
        names = actions_of(element)
        if args[1] not in names:
            print('"%s" has no action %s (it has %s)' % (args[0], args[1], names), file=sys.stderr)
            return 1
        return 0 if Atspi.Action.do_action(element, names.index(args[1])) else 1
    if command == "value" and len(args) == 1:
        element = one(args[0])
        if element is None:
            return 1
        print(value_of(element))
        return 0
    if command == "states" and len(args) == 1:
        element = one(args[0])
        if element is None:
            return 1
        print(",".join(sorted(states_of(element))))
        return 0
    if command == "focused" and not args:
        focused = focused_in(options.app)
        if focused is None:
            return 1
        print(label_of(focused))
        return 0
    if command == "keys" and args:
        before = label_of(focused_in(options.app))

        def moved():
            now = label_of(focused_in(options.app))
            return now if now != before else None

        for key in args:
            subprocess.run(["xdotool", "key", key], check=True)
            before = wait_for(moved, options.timeout) or before
            print(before, flush=True)
        return 0
    if command == "names" and not args:
        for element, _ in elements(options.app, showing_only=True):
            if is_showing(element) and is_control(element):
                print(element.get_name())
        return 0
    if command == "focusable" and not args:
        for element, _ in elements(options.app, showing_only=True):
            if is_showing(element) and "focusable" in states_of(element):
                if not options.role or element.get_role_name() == options.role:
                    print('[%s] "%s"' % (element.get_role_name(), element.get_name()))
        return 0
    if command == "read" and not args:
        for element, _ in elements(options.app, showing_only=True):
            if not is_showing(element) or not element.get_name():
                continue
            if options.role and element.get_role_name() != options.role:
                continue
            line = '[%s] "%s"' % (element.get_role_name(), element.get_name())
            description = element.get_description()
            print(line + ("\t" + description if description else ""))
        return 0
    if command == "audit" and not args:
        faults = audited = 0
        for element, _ in elements(options.app, showing_only=True):
            if not is_showing(element):
                continue
            role, name = element.get_role_name(), element.get_name()
            control = is_control(element)
            if not control and role not in NAMED_ROLES:
                continue
            audited += 1
            where = describe(element)
            if not name.strip():
                print("no name: " + where)
                faults += 1
            if role == "combo box" and not value_of(element):
                print("no current item: " + where)
                faults += 1
        if not audited:
            print('nothing to audit: %s shows no window, no control and no named element' % options.app)
            return 1
        return 1 if faults else 0
    parser.print_usage(sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
