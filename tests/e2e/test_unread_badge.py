"""The count of unread items a site shows, on the desktop: the launcher entry's
count (the com.canonical.Unity.LauncherEntry signal, recorded on the test bus)
and the label beside the tray icon (read from the indicator on that bus),
from the page's title or its Badging API; and a notification that arrives
while the window is not active marks the window as wanting attention."""

import subprocess
import threading
import time
import unittest

import desktop_session
import harness
import tray_bus
from class_program import ClassProgramTestCase

ORIGIN = harness.server.ORIGIN
OTHER_ORIGIN = harness.server.OTHER_ORIGIN
APP = "application://com.mivo.sorvani.desktop"
NOTHING_HAPPENS_WAIT = 0.5


class LauncherEntryListener:
    """Every LauncherEntry Update on the bus, as (application, count, visible)."""

    def __init__(self, bus):
        self.process = subprocess.Popen(
            ["dbus-monitor", "--address", bus.address,
             "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
        self._lock = threading.Lock()
        self._updates = []
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        current = None
        for line in self.process.stdout:
            if line.startswith("signal ") and "member=Update" in line:
                current = {}
                continue
            if current is None:
                continue
            text = line.strip()
            if "app" not in current and text.startswith("string \"application://"):
                current["app"] = text[len("string \""):-1]
            elif text == 'string "count"':
                current["key"] = "count"
            elif text == 'string "count-visible"':
                current["key"] = "visible"
            elif text.startswith("variant") and "key" in current:
                value = text.split()[-1]
                current[current.pop("key")] = int(value) if value.lstrip("-").isdigit() else value == "true"
            if {"app", "count", "visible"} <= current.keys():
                with self._lock:
                    self._updates.append((current["app"], current["count"], current["visible"]))
                current = None

    def updates(self):
        with self._lock:
            return list(self._updates)

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=10)
        self.process.stdout.close()


class UnreadBadgeTest(desktop_session.WithNotifications, ClassProgramTestCase):

    @classmethod
    def program_env(cls):
        return desktop_session.session_bus().program_env()

    @classmethod
    def setUpClass(cls):
        cls.listener = LauncherEntryListener(desktop_session.session_bus())
        cls.addClassCleanup(cls.listener.stop)
        super().setUpClass()

    def wait_for_badge(self, count, visible):
        expected = (APP, count, visible)
        return self.wait_for(lambda: self.listener.updates()[-1:] == [expected],
                             message=f"the launcher entry {expected} (updates {self.listener.updates()[-3:]})")

    def wait_for_tray_label(self, label):
        tray = tray_bus.Tray(desktop_session.session_bus().address)
        return self.wait_for(lambda: tray.label() == label, message=f"the tray's label {label!r}")

    def test_count_from_the_title_and_from_the_badging_api(self):
        self.go(ORIGIN + "/second")
        self.wait_for_page_loaded()
        self.wait_for_tray_label("")
        steps = [
            # (what the page does, the launcher entry after it)
            ("document.title = '(3) Inbox';", (3, True)),
            ("document.title = '[12] Team chat';", (12, True)),
            ("document.title = 'Inbox';", (0, False)),
            ("document.title = '(99+) Mail';", (99, True)),
            # The page's own count wins over its title's.
            ("navigator.setAppBadge(7);", (7, True)),
            ("document.title = '(2) Inbox';", (7, True)),
            ("navigator.clearAppBadge();", (0, False)),
            # After a clear, the title's next count shows again.
            ("document.title = '(5) Inbox';", (5, True)),
            ("navigator.setAppBadge(0);", (0, False)),
        ]
        for script, (count, visible) in steps:
            with self.subTest(script):
                self.js(script)
                self.wait_for_badge(count, visible)
                self.wait_for_tray_label(str(count) if visible else "")

        before = self.listener.updates()
        refused = self.js_async("""
            const done = arguments[arguments.length - 1];
            Promise.allSettled([navigator.setAppBadge(-1), navigator.setAppBadge(2.5), navigator.setAppBadge("x"),
                                navigator.setAppBadge(100000)])
              .then((all) => done(all.map((r) => r.status === "rejected" ? r.reason.name || String(r.reason) : "kept")));""")
        self.assertEqual(refused[:3], ["TypeError"] * 3)
        self.assertIsInstance(refused[3], str)
        self.assertNotEqual(refused[3], "kept", "a count past the most was taken")
        time.sleep(NOTHING_HAPPENS_WAIT)
        self.assertEqual(self.listener.updates(), before, "a count the page may not give reached the desktop")

    def test_other_sites_titles_are_not_the_sites_count(self):
        self.go(ORIGIN + "/second")
        self.wait_for_page_loaded()
        self.js("document.title = '(4) Inbox';")
        self.wait_for_badge(4, True)
        self.go(OTHER_ORIGIN + "/second")
        self.wait_for_page_loaded()
        self.js("document.title = '(5) Elsewhere';")
        self.wait_for_badge(0, False)

    def test_a_notification_to_an_inactive_window_asks_for_attention(self):
        def urgent():
            return "urgency" in harness.run_tool("xprop", "-id", str(self.window.id), "WM_HINTS").lower()

        self.go(ORIGIN + "/notify")
        self.wait_for_page_loaded()
        self.window.activate()
        self.js("window.notify('Active', 'no need');")
        self.wait_for(lambda: self.service.calls("Notify"), message="the first notification")
        time.sleep(NOTHING_HAPPENS_WAIT)
        self.assertFalse(urgent(), "an active window asked for attention")

        # Another window takes the focus.
        other = subprocess.Popen(["xmessage", "focus thief"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (other.kill(), other.wait(timeout=10)))
        self.wait_for(lambda: not self.js("return document.hasFocus();"), message="the window to lose the focus")
        self.js("window.notify('Inactive', 'look here');")
        self.wait_for(urgent, message="the urgency hint")
        self.window.activate()
        self.wait_for(lambda: not urgent(), message="the urgency hint to go once the window is active")


if __name__ == "__main__":
    unittest.main()
