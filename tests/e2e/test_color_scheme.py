"""The desktop's light or dark preference, as the Settings portal publishes it
on the session bus, reaches pages (prefers-color-scheme) at start and when it
changes while the program runs."""

import os
import subprocess
import unittest

import dbus

import desktop_session
import harness
from class_program import ClassProgramTestCase

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
DARK, LIGHT = 1, 2


class FakeSettingsPortal:
    """org.freedesktop.portal.Settings on the test bus (a python3-dbusmock
    object) that answers the colour scheme it was given."""

    def __init__(self, bus, scheme):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", PORTAL, PORTAL_PATH, SETTINGS],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._bus = dbus.bus.BusConnection(bus.address)
        harness.wait_for(lambda: self._bus.name_has_owner(PORTAL), message="the fake portal on the bus")
        self.mock = dbus.Interface(self._bus.get_object(PORTAL, PORTAL_PATH), "org.freedesktop.DBus.Mock")
        self.mock.AddMethod(SETTINGS, "ReadOne", "ss", "v",
                            f"ret = dbus.UInt32({scheme}, variant_level=1) "
                            "if (args[0], args[1]) == ('org.freedesktop.appearance', 'color-scheme') "
                            "else dbus.String('', variant_level=1)")

    def change(self, scheme):
        self.mock.EmitSignal(SETTINGS, "SettingChanged", "ssv",
                             ["org.freedesktop.appearance", "color-scheme", dbus.UInt32(scheme, variant_level=1)])

    def stop(self):
        harness.kill_processes([self.process.pid])
        self._bus.close()


class ColorSchemeTest(ClassProgramTestCase):

    @classmethod
    def program_env(cls):
        return desktop_session.session_bus().program_env()

    @classmethod
    def setUpClass(cls):
        cls.portal = FakeSettingsPortal(desktop_session.session_bus(), DARK)
        cls.addClassCleanup(cls.portal.stop)
        super().setUpClass()

    def page_is_dark(self):
        return self.js("return matchMedia('(prefers-color-scheme: dark)').matches;")

    def test_pages_follow_the_desktop(self):
        self.go(harness.START_URL)
        self.wait_for_page_loaded()
        self.wait_for(self.page_is_dark, message="a dark page, as the desktop prefers at start")
        self.portal.change(LIGHT)
        self.wait_for(lambda: self.page_is_dark() is False, message="a light page once the desktop prefers light")
        self.portal.change(DARK)
        self.wait_for(self.page_is_dark, message="a dark page again")
        # A new page starts as the desktop prefers now.
        self.go(harness.server.ORIGIN + "/second")
        self.wait_for_page_loaded()
        self.assertTrue(self.page_is_dark())


if __name__ == "__main__":
    unittest.main()
