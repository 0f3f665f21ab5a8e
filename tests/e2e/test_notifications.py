"""The site's notifications reach the desktop: a fake notification service
(python3-dbusmock's notification_daemon template) on the test's own session
bus records what the program sends, and its signals play the user's click or
dismissal back. Notifications are allowed for the site in the answers file
before the program starts."""

import unittest

import desktop_session
import harness
from class_program import ClassProgramTestCase

ORIGIN = harness.server.ORIGIN
PAGE = ORIGIN + "/notify"

DISMISSED = 2  # NotificationClosed reason: closed by the user


class NotificationTest(desktop_session.WithNotifications, desktop_session.OnTheTestBus, ClassProgramTestCase):
    shown = 0

    def setUp(self):
        super().setUp()
        self.open_page(PAGE)
        self.service.mock.ClearCalls()

    def events(self):
        return self.js("return window.events;")

    def notify(self, title, body):
        """Shows a notification from the page; returns the service's Notify
        arguments and the id the service gave it."""
        self.js("window.notify(arguments[0], arguments[1]);", title, body)
        calls = self.wait_for(lambda: self.service.calls("Notify"), message="the notification at the service")
        self.assertEqual(len(calls), 1, calls)
        self.wait_for(lambda: "shown" in self.events(), message="the page to hear it was shown")
        # The mock numbers its notifications 1, 2, ... for the whole class.
        type(self).shown += 1
        return calls[0], type(self).shown

    def test_a_notification_reaches_the_desktop_and_its_click_the_page(self):
        # Known to the engine from the start, without asking.
        self.assertEqual(self.js("return Notification.permission;"), "granted")
        (app_name, replaces, icon, title, body, actions, hints, _), notification = self.notify(
            "Build finished", "3 < 4 & <b>done</b>")
        self.assertEqual((app_name, replaces, title), ("Sorvani", 0, "Build finished"))
        # The service reads bodies as markup: the page's text stays text.
        self.assertEqual(body, "3 &lt; 4 &amp; &lt;b&gt;done&lt;/b&gt;")
        self.assertEqual(icon, "com.mivo.sorvani")
        self.assertEqual(hints.get("desktop-entry"), "com.mivo.sorvani")
        self.assertIn("default", actions[0::2])

        # Clicked on the desktop while the window is minimized.
        harness.run_tool("xdotool", "windowminimize", str(self.window.id))
        self.wait_for(self.window.is_minimized, message="the window to be minimized")
        self.service.emit("ActionInvoked", "us", notification, "default")
        self.wait_for(lambda: "click" in self.events(), message=f"the page's onclick (events: {self.events()})")
        self.wait_for(lambda: not self.window.is_minimized(), message="the window to come back")
        self.wait_for(lambda: harness.run_tool("xdotool", "getactivewindow").strip() == str(self.window.id),
                      message="the window to be the active one")

    def test_closing_from_the_page_closes_it_on_the_desktop(self):
        _, notification = self.notify("Reminder", "Stand up")
        self.js("window.current.close();")
        closed = self.wait_for(lambda: self.service.calls("CloseNotification"),
                               message="CloseNotification at the service")
        self.assertEqual(closed, [[notification]])

    def test_dismissed_on_the_desktop_closes_it_in_the_page(self):
        _, notification = self.notify("Reminder", "Stand up")
        self.service.emit("NotificationClosed", "uu", notification, DISMISSED)
        self.wait_for(lambda: "close" in self.events(), message=f"the page's onclose (events: {self.events()})")
        self.assertNotIn("click", self.events(), "a dismissal read as a click")


class NotificationLimitsTest(desktop_session.WithNotifications, desktop_session.OnTheTestBus, ClassProgramTestCase):
    """What a page cannot do with notifications: flood the desktop, or put
    any length of text or any character on it."""

    TITLE_LIMIT = 100
    BODY_LIMIT = 500
    PER_SECOND = 3

    def setUp(self):
        super().setUp()
        self.open_page(PAGE)
        self.service.mock.ClearCalls()

    def notified(self):
        """(title, body) of each Notify call so far."""
        return [(args[3], args[4]) for args in self.service.calls("Notify")]

    def test_a_burst_reaches_the_desktop_as_a_few_and_one_for_the_rest(self):
        count = 3000
        started = harness.time.monotonic()
        self.js("""
            window.closedCount = 0;
            for (let i = 0; i < arguments[0]; i++) {
                const n = new Notification("Notice " + i, {body: "Body " + i});
                n.onclose = () => { window.closedCount++; };
            }""", count)
        first = [(f"Notice {i}", f"Body {i}") for i in range(self.PER_SECOND)]
        self.wait_for(lambda: len(self.notified()) >= self.PER_SECOND, message="the first notices")
        if harness.time.monotonic() - started < 0.9:
            self.assertEqual(self.notified(), first, "within the first second")
        # The rest come as one, the newest, when the site's turn comes again,
        # and say how many it stands for.
        last = (f"Notice {count - 1}", f"Body {count - 1}\n+{count - self.PER_SECOND - 1} more from this site")
        self.wait_for(lambda: len(self.notified()) > self.PER_SECOND, timeout=5, message="the held-back notice")
        harness.time.sleep(1.5)  # nothing else follows
        self.assertEqual(self.notified(), first + [last])
        # Those it replaced closed in the page; the shown ones are still open.
        self.wait_for(lambda: self.js("return window.closedCount;") == count - self.PER_SECOND - 1,
                      message="the replaced ones to close in the page")

    def test_texts_are_cut_and_cleaned(self):
        self.js(r"""
            window.notify("Invoice \u202egnp.exe\u0007\n\u2067x" + "T".repeat(1 << 20),
                          "before\0after\r\n\u001b[31mred\u2028next\u202e" + "B".repeat(4 << 20));""")
        [(title, body)] = self.wait_for(self.notified, message="the notice at the service")
        self.assertEqual(title, "Invoice gnp.exex" + "T" * (self.TITLE_LIMIT - 17) + "\u2026")
        prefix = "beforeafter\n[31mred\nnext"
        self.assertEqual(body, prefix + "B" * (self.BODY_LIMIT - 1 - len(prefix)) + "\u2026")


if __name__ == "__main__":
    unittest.main()
