#!/usr/bin/python3
"""Stand-ins for the desktop services that do not run in the test container.

Each role owns the real service's bus name and the part of its interface the activity
monitor uses, plus a test-only interface, org.lumivo.test.Control, through which a test
changes the service's state; every change is announced with the service's own signals.

    fake_desktop.py [--late-answers MS] logind [--session ID]... [--pid-session ID]
                           [--display-session ID] [--locked ID]... [--preparing-for-sleep]
    fake_desktop.py [--late-answers MS] portal [--accent-color R G B] [--color-scheme N]
                           [--no-read-one]
    fake_desktop.py [--late-answers MS] screensaver --flavor freedesktop|gnome [--active]
                           [--idle N]
    fake_desktop.py mutter-idle --idle-ms N

With --late-answers, Properties.Get and GetActive answer MS milliseconds late with the value
the question found, so a signal sent meanwhile reaches the caller before an older answer; so
do the portal's Read and ReadOne.

The portal holds the org.freedesktop.appearance settings given on its command line and
answers Read and ReadOne for them (Read wraps the value in one more variant, as the portal
does); with --no-read-one it is a portal before version 2, which has only Read.

logind runs on the bus in $DBUS_SYSTEM_BUS_ADDRESS, every other role on the bus in
$DBUS_SESSION_BUS_ADDRESS. The process ends on SIGTERM and when its bus goes away.
"""

import argparse
import os
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

CONTROL = "org.lumivo.test.Control"
PROPERTIES = "org.freedesktop.DBus.Properties"

LATE_ANSWERS_MS = 0
pending_answers = 0


def answer(reply, value):
    """Answers now, or LATE_ANSWERS_MS later with the value of now."""
    global pending_answers
    if not LATE_ANSWERS_MS:
        reply(value)
        return

    def send():
        global pending_answers
        pending_answers -= 1
        reply(value)
        return False

    pending_answers += 1
    GLib.timeout_add(LATE_ANSWERS_MS, send)


class ControlledObject(dbus.service.Object):
    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def PendingAnswers(self):
        """How many late answers are still to be sent."""
        return pending_answers

LOGIND = "org.freedesktop.login1"
LOGIND_PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
USER = "org.freedesktop.login1.User"


def escape_path_element(text):
    """Escapes a session id for an object path the way logind does (sd_bus_path_encode)."""
    out = []
    for index, char in enumerate(text):
        if (char.isascii() and char.isalnum() and not (index == 0 and char.isdigit())):
            out.append(char)
        else:
            out.append("_%02x" % ord(char))
    return "".join(out) or "_"


def session_path(session_id):
    return LOGIND_PATH + "/session/" + escape_path_element(session_id)


class PropertiesObject(ControlledObject):
    """An object whose properties are read with org.freedesktop.DBus.Properties."""

    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.properties = {}  # interface -> {name: dbus value}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def Get(self, interface, name, reply, error):
        try:
            value = self.properties[interface][name]
        except KeyError:
            error(dbus.exceptions.DBusException(
                "No such property %s.%s" % (interface, name),
                name="org.freedesktop.DBus.Error.UnknownProperty"))
            return
        answer(reply, value)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.properties.get(interface, {}), signature="sv")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class LogindSession(PropertiesObject):
    def __init__(self, bus, session_id, locked):
        super().__init__(bus, session_path(session_id))
        self.properties[SESSION] = {
            "Id": dbus.String(session_id),
            "LockedHint": dbus.Boolean(locked),
        }

    @dbus.service.signal(SESSION, signature="")
    def Lock(self):
        pass

    @dbus.service.signal(SESSION, signature="")
    def Unlock(self):
        pass

    @dbus.service.method(CONTROL, in_signature="bs", out_signature="")
    def SetLockedHint(self, locked, announce):
        """announce: "changed" (PropertiesChanged with the value), "invalidated"
        (PropertiesChanged naming the property), "lock-signal" (Lock or Unlock) or "none"."""
        self.properties[SESSION]["LockedHint"] = dbus.Boolean(locked)
        if announce == "changed":
            self.PropertiesChanged(SESSION, {"LockedHint": dbus.Boolean(locked)},
                                   dbus.Array([], signature="s"))
        elif announce == "invalidated":
            self.PropertiesChanged(SESSION, dbus.Dictionary({}, signature="sv"),
                                   ["LockedHint"])
        elif announce == "lock-signal":
            if locked:
                self.Lock()
            else:
                self.Unlock()
        elif announce != "none":
            raise dbus.exceptions.DBusException("unknown announcement " + announce)


class LogindUser(PropertiesObject):
    def __init__(self, bus, uid, display_session):
        super().__init__(bus, LOGIND_PATH + "/user/_%d" % uid)
        if display_session:
            display = (dbus.String(display_session), dbus.ObjectPath(session_path(display_session)))
        else:
            display = (dbus.String(""), dbus.ObjectPath("/"))
        self.properties[USER] = {"Display": dbus.Struct(display, signature="so")}


class LogindManager(PropertiesObject):
    def __init__(self, bus, args):
        super().__init__(bus, LOGIND_PATH)
        self.bus = bus
        self.args = args
        self.sessions = {
            sid: LogindSession(bus, sid, sid in args.locked) for sid in args.session
        }
        self.users = {}
        self.properties[MANAGER] = {"PreparingForSleep": dbus.Boolean(args.preparing_for_sleep)}

    def known_session(self, session_id):
        if session_id not in self.sessions:
            raise dbus.exceptions.DBusException(
                "No session '%s' known" % session_id, name="org.freedesktop.login1.NoSuchSession")
        return dbus.ObjectPath(session_path(session_id))

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        if not self.args.pid_session:
            raise dbus.exceptions.DBusException(
                "PID %d does not belong to any known session" % pid,
                name="org.freedesktop.login1.NoSessionForPID")
        return self.known_session(self.args.pid_session)

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        return self.known_session(session_id)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetUser(self, uid):
        if uid not in self.users:
            self.users[uid] = LogindUser(self.bus, uid, self.args.display_session)
        return dbus.ObjectPath(LOGIND_PATH + "/user/_%d" % uid)

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def SetPreparingForSleep(self, start):
        self.properties[MANAGER]["PreparingForSleep"] = dbus.Boolean(start)
        self.PrepareForSleep(start)


class Portal(ControlledObject):
    SETTINGS = "org.freedesktop.portal.Settings"

    def __init__(self, bus, path, settings=None, read_one=True):
        super().__init__(bus, path)
        self.settings = settings or {}  # (namespace, key) -> dbus value
        self.read_one = read_one

    def lookup(self, namespace, key, error):
        try:
            return self.settings[(namespace, key)]
        except KeyError:
            error(dbus.exceptions.DBusException(
                "Requested setting not found", name="org.freedesktop.portal.Error.NotFound"))
            return None

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def ReadOne(self, namespace, key, reply, error):
        if not self.read_one:
            error(dbus.exceptions.DBusException(
                "No such method 'ReadOne'", name="org.freedesktop.DBus.Error.UnknownMethod"))
            return
        value = self.lookup(namespace, key, error)
        if value is not None:
            answer(reply, with_variant_level(value, 1))

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def Read(self, namespace, key, reply, error):
        value = self.lookup(namespace, key, error)
        if value is not None:
            answer(reply, with_variant_level(value, 2))

    @dbus.service.method(CONTROL, in_signature="ssv", out_signature="")
    def SetSetting(self, namespace, key, value):
        """Changes a setting and announces it with SettingChanged, as the portal does."""
        self.settings[(namespace, key)] = value
        self.SettingChanged(namespace, key, value)

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def RemoveSetting(self, namespace, key):
        self.settings.pop((namespace, key), None)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(CONTROL, in_signature="ssv", out_signature="")
    def EmitSettingChanged(self, namespace, key, value):
        self.SettingChanged(namespace, key, value)


def with_variant_level(value, level):
    """The value as dbus-python sends it inside `level` variants."""
    if isinstance(value, dbus.Struct):
        return dbus.Struct(value, signature=value.signature, variant_level=level)
    return type(value)(value, variant_level=level)


def portal_settings(args):
    settings = {}
    if args.accent_color is not None:
        settings[("org.freedesktop.appearance", "accent-color")] = dbus.Struct(
            [dbus.Double(component) for component in args.accent_color], signature="ddd")
    if args.color_scheme is not None:
        settings[("org.freedesktop.appearance", "color-scheme")] = dbus.UInt32(args.color_scheme)
    return settings


def screen_saver_class(interface):
    class ScreenSaver(ControlledObject):
        def __init__(self, bus, path, active, idle):
            super().__init__(bus, path)
            self.active = active
            self.idle = idle

        @dbus.service.method(interface, in_signature="", out_signature="b",
                             async_callbacks=("reply", "error"))
        def GetActive(self, reply, error):
            answer(reply, dbus.Boolean(self.active))

        @dbus.service.method(interface, in_signature="", out_signature="u")
        def GetSessionIdleTime(self):
            if self.idle is None:
                raise dbus.exceptions.DBusException(
                    "GetSessionIdleTime is not supported",
                    name="org.freedesktop.DBus.Error.NotSupported")
            return dbus.UInt32(self.idle)

        @dbus.service.signal(interface, signature="b")
        def ActiveChanged(self, active):
            pass

        @dbus.service.method(CONTROL, in_signature="b", out_signature="")
        def SetActive(self, active):
            self.active = bool(active)
            self.ActiveChanged(active)

    return ScreenSaver


SCREEN_SAVERS = {
    "freedesktop": ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"),
    "gnome": ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"),
}


class MutterIdleMonitor(dbus.service.Object):
    INTERFACE = "org.gnome.Mutter.IdleMonitor"

    def __init__(self, bus, idle_ms):
        super().__init__(bus, "/org/gnome/Mutter/IdleMonitor/Core")
        self.idle_ms = idle_ms

    @dbus.service.method(INTERFACE, in_signature="", out_signature="t")
    def GetIdletime(self):
        return dbus.UInt64(self.idle_ms)


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--late-answers", type=int, default=0, metavar="MS")
    roles = parser.add_subparsers(dest="role", required=True)

    logind = roles.add_parser("logind")
    logind.add_argument("--session", action="append", default=[])
    logind.add_argument("--pid-session")
    logind.add_argument("--display-session")
    logind.add_argument("--locked", action="append", default=[])
    logind.add_argument("--preparing-for-sleep", action="store_true")

    portal = roles.add_parser("portal")
    portal.add_argument("--accent-color", type=float, nargs=3, metavar=("R", "G", "B"))
    portal.add_argument("--color-scheme", type=int)
    portal.add_argument("--no-read-one", action="store_true")

    screen_saver = roles.add_parser("screensaver")
    screen_saver.add_argument("--flavor", choices=sorted(SCREEN_SAVERS), required=True)
    screen_saver.add_argument("--active", action="store_true")
    screen_saver.add_argument("--idle", type=int)

    mutter = roles.add_parser("mutter-idle")
    mutter.add_argument("--idle-ms", type=int, required=True)
    return parser.parse_args()


def main():
    global LATE_ANSWERS_MS
    args = parse_arguments()
    LATE_ANSWERS_MS = args.late_answers
    DBusGMainLoop(set_as_default=True)
    address_variable = ("DBUS_SYSTEM_BUS_ADDRESS" if args.role == "logind"
                        else "DBUS_SESSION_BUS_ADDRESS")
    address = os.environ.get(address_variable)
    if not address:
        sys.exit("fake_desktop.py: $%s is not set" % address_variable)
    bus = dbus.bus.BusConnection(address)

    # Objects first, the name last: once the name is on the bus, the service is complete.
    if args.role == "logind":
        objects = [LogindManager(bus, args)]
        name = LOGIND
    elif args.role == "portal":
        objects = [Portal(bus, "/org/freedesktop/portal/desktop", portal_settings(args),
                          read_one=not args.no_read_one)]
        name = "org.freedesktop.portal.Desktop"
    elif args.role == "screensaver":
        name, path = SCREEN_SAVERS[args.flavor]
        objects = [screen_saver_class(name)(bus, path, args.active, args.idle)]
    else:
        objects = [MutterIdleMonitor(bus, args.idle_ms)]
        name = MutterIdleMonitor.INTERFACE
    bus_name = dbus.service.BusName(name, bus, do_not_queue=True)  # noqa: F841 (kept owned)

    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _connection: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()
    # The names and objects go with the connection; releasing them one by one would fail
    # once the bus is gone.
    os._exit(0)


if __name__ == "__main__":
    main()
