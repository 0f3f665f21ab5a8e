"""The program's tray icon over D-Bus, as a desktop's tray reads and clicks
it: the indicator's StatusNotifierItem (its label) and its menu
(com.canonical.dbusmenu), exported on the program's connection to the
session bus. No tray host is needed: the indicator exports both anyway."""

import os
import subprocess
import xml.etree.ElementTree as ElementTree

import dbus

import harness

PROGRAM_NAME = "com.mivo.sorvani"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def find_object(bus, owner, interface, path="/"):
    """The first object path of `owner` under `path` with `interface`."""
    xml = dbus.Interface(bus.get_object(owner, path), "org.freedesktop.DBus.Introspectable").Introspect()
    node = ElementTree.fromstring(str(xml))
    if any(i.get("name") == interface for i in node.findall("interface")):
        return path
    for child in node.findall("node"):
        found = find_object(bus, owner, interface, path.rstrip("/") + "/" + child.get("name"))
        if found:
            return found
    return None


class Tray:
    """The tray of the program that holds its name on the bus at `address`."""

    def __init__(self, address):
        self.bus = dbus.bus.BusConnection(address)

    def _object(self, interface):
        try:
            owner = self.bus.get_name_owner(PROGRAM_NAME)
        except dbus.DBusException:
            return None
        path = find_object(self.bus, owner, interface)
        return None if path is None else self.bus.get_object(owner, path)

    def label(self):
        """The text beside the icon; None while there is no tray."""
        item = self._object(ITEM)
        if item is None:
            return None
        return str(dbus.Interface(item, dbus.PROPERTIES_IFACE).Get(ITEM, "XAyatanaLabel"))

    def items(self):
        """{label: (id, properties)} of the menu's items; empty while there is no tray."""
        menu = self._object(MENU)
        if menu is None:
            return {}
        _, layout = dbus.Interface(menu, MENU).GetLayout(0, -1, [])
        return {str(properties.get("label", "")): (int(item_id), {str(k): v for k, v in properties.items()})
                for item_id, properties, _ in layout[2]}

    def click(self, label):
        item_id = self.items()[label][0]
        dbus.Interface(self._object(MENU), MENU).Event(dbus.Int32(item_id), "clicked",
                                                       dbus.Int32(0, variant_level=1), dbus.UInt32(0))


class FakeTrayHost:
    """A StatusNotifierWatcher on the bus at `address` (a python3-dbusmock
    object), as a desktop with a tray has: the indicator registers with it and
    counts as shown in the tray."""

    NAME = "org.kde.StatusNotifierWatcher"
    PATH = "/StatusNotifierWatcher"

    def __init__(self, address):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", self.NAME, self.PATH, self.NAME],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._bus = dbus.bus.BusConnection(address)
        harness.wait_for(lambda: self._bus.name_has_owner(self.NAME), message="the fake tray host on the bus")
        mock = dbus.Interface(self._bus.get_object(self.NAME, self.PATH), "org.freedesktop.DBus.Mock")
        mock.AddMethod(self.NAME, "RegisterStatusNotifierItem", "s", "", "")
        mock.AddProperty(self.NAME, "IsStatusNotifierHostRegistered", dbus.Boolean(True))

    def stop(self):
        harness.kill_processes([self.process.pid])
        self.process.wait(timeout=10)
        self._bus.close()
