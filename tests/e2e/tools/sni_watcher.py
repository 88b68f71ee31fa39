#!/usr/bin/python3
"""A StatusNotifierWatcher for the test desktop.

Owns org.kde.StatusNotifierWatcher on the session bus and serves
/StatusNotifierWatcher the way a panel's watcher does, so that Qt's
QSystemTrayIcon exports its icon as a StatusNotifierItem (with its menu over
com.canonical.dbusmenu) instead of looking for an XEmbed tray:

  methods     RegisterStatusNotifierItem(s), RegisterStatusNotifierHost(s)
  properties  RegisteredStatusNotifierItems (as), IsStatusNotifierHostRegistered
              (b, true: the tests are the host), ProtocolVersion (i)
  signals     StatusNotifierItemRegistered(s), StatusNotifierItemUnregistered(s),
              StatusNotifierHostRegistered(), StatusNotifierHostUnregistered()

Items are listed in the order they registered, each as "<bus name><object path>", e.g.
"org.kde.StatusNotifierItem-1234-1/StatusNotifierItem" or ":1.42/StatusNotifierItem".
Items (and hosts) are dropped when their bus name leaves the bus.

With --host-after S the watcher starts without a host, as a panel's watcher does before
its host registers: IsStatusNotifierHostRegistered is false until S seconds after the
name is owned, then true, announced with StatusNotifierHostRegistered.

Prints "ready" on stdout once the name is owned, then one line per event.
Runs until SIGTERM/SIGINT.
"""

import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
IFACE = "org.kde.StatusNotifierWatcher"
PROPS = "org.freedesktop.DBus.Properties"
DEFAULT_ITEM_PATH = "/StatusNotifierItem"
PROTOCOL_VERSION = 0

# dbus-python does not describe properties in its generated introspection, and
# Qt reads IsStatusNotifierHostRegistered through a QDBusInterface, which only
# knows what the introspection data declares: describe everything by hand.
INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered">
      <arg type="s"/>
    </signal>
    <signal name="StatusNotifierItemUnregistered">
      <arg type="s"/>
    </signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="xml_data" type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


def log(*parts):
    print(*parts, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self._bus = bus
        # key "<bus name><path>" -> (bus name, unique owner of the registering connection)
        self._items = {}
        self._hosts = {}  # service -> unique owner
        self.host_registered = True
        bus.add_signal_receiver(
            self._name_owner_changed,
            signal_name="NameOwnerChanged",
            dbus_interface="org.freedesktop.DBus",
            bus_name="org.freedesktop.DBus",
            path="/org/freedesktop/DBus",
        )

    # -- org.kde.StatusNotifierWatcher ---------------------------------------

    @dbus.service.method(IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        service = str(service)
        if service.startswith("/"):
            # Some implementations register an object path on their own connection.
            bus_name, path = sender, service
        else:
            bus_name, path = service, DEFAULT_ITEM_PATH
        if not self._has_owner(bus_name):
            raise dbus.exceptions.DBusException(
                f"{bus_name} is not on the bus", name="org.freedesktop.DBus.Error.ServiceUnknown"
            )
        key = bus_name + path
        if key in self._items:
            log("item re-registered", key)
            return
        self._items[key] = (bus_name, str(sender))
        log("item registered", key, "by", sender)
        self.StatusNotifierItemRegistered(key)
        self._items_changed()

    @dbus.service.method(IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierHost(self, service, sender=None):
        service = str(service)
        self._hosts[service] = str(sender)
        log("host registered", service, "by", sender)
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(IFACE, signature="")
    def StatusNotifierHostUnregistered(self):
        pass

    # -- org.freedesktop.DBus.Properties -------------------------------------

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(list(self._items), signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.host_registered),
            "ProtocolVersion": dbus.Int32(PROTOCOL_VERSION),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.GetAll(interface)
        if name not in props:
            raise dbus.exceptions.DBusException(
                f"no property {name}", name="org.freedesktop.DBus.Error.UnknownProperty"
            )
        return props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface not in (IFACE, ""):
            raise dbus.exceptions.DBusException(
                f"no interface {interface}", name="org.freedesktop.DBus.Error.UnknownInterface"
            )
        return self._properties()

    @dbus.service.method(PROPS, in_signature="ssv", out_signature="")
    def Set(self, interface, name, value):
        raise dbus.exceptions.DBusException(
            f"{name} is read-only", name="org.freedesktop.DBus.Error.PropertyReadOnly"
        )

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(
        "org.freedesktop.DBus.Introspectable", in_signature="", out_signature="s",
        path_keyword="object_path", connection_keyword="connection",
    )
    def Introspect(self, object_path, connection):
        return INTROSPECTION

    # -- bookkeeping ----------------------------------------------------------

    def _has_owner(self, name):
        if name.startswith(":"):
            return bool(self._bus.name_has_owner(name))
        try:
            self._bus.get_name_owner(name)
            return True
        except dbus.exceptions.DBusException:
            return False

    def _items_changed(self):
        self.PropertiesChanged(
            IFACE,
            {"RegisteredStatusNotifierItems": dbus.Array(list(self._items), signature="s")},
            dbus.Array([], signature="s"),
        )

    def _name_owner_changed(self, name, old_owner, new_owner):
        if new_owner:
            return
        gone = [key for key, (bus_name, owner) in self._items.items()
                if name in (bus_name, owner)]
        for key in gone:
            del self._items[key]
            log("item unregistered", key)
            self.StatusNotifierItemUnregistered(key)
        if gone:
            self._items_changed()
        hosts = [s for s, owner in self._hosts.items() if name in (s, owner)]
        for service in hosts:
            del self._hosts[service]
            log("host unregistered", service)
            self.StatusNotifierHostUnregistered()


def main():
    host_after = None
    if sys.argv[1:2] == ["--host-after"] and len(sys.argv) == 3:
        host_after = float(sys.argv[2])
    elif len(sys.argv) > 1:
        print("usage: sni_watcher.py [--host-after SECONDS]", file=sys.stderr)
        return 2
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    reply = bus.request_name(BUS_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER,
                     dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
        print(f"sni_watcher: {BUS_NAME} is already owned", file=sys.stderr)
        return 1
    watcher = Watcher(bus)
    if host_after is not None:
        watcher.host_registered = False

        def register_host():
            watcher.host_registered = True
            log("host registered", "(the panel's own)")
            watcher.StatusNotifierHostRegistered()
            return False

        GLib.timeout_add(int(host_after * 1000), register_host)
    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    log("ready")
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
