"""The program's own page when a site cannot be reached, and the recovery
when it can again. The site here is the fixture's, on a port of its own that
nothing listens on at first."""

import threading
import unittest

import harness

OFFLINE_PAGE_STATE = """
    const text = (id) => (document.getElementById(id) || {}).textContent || null;
    return {host: text("host"), reason: text("reason"), button: text("tryAgain")};
"""


class OfflineTest(harness.ProgramTestCase):

    def setUp(self):
        super().setUp()
        self.wait_for_url(harness.START_URL)
        self.port = harness.free_port()
        self.host = f"localhost:{self.port}"
        self.page = f"https://{self.host}/second"

    def start_late_site(self):
        server = harness.server._make_server(self.site, "127.0.0.1", self.port)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)

    def test_unreachable_site_shows_our_page_and_recovers_by_itself(self):
        self.js("location.href = arguments[0];", self.page)
        self.wait_for(lambda: self.current_url().startswith("sorvani-offline:"),
                      message=f"the program's page (now {self.current_url()})")
        self.wait_for_page_loaded()
        self.assertEqual(self.js(OFFLINE_PAGE_STATE),
                         {"host": self.host, "reason": "The site cannot be reached.", "button": "Try again"})
        self.wait_for(lambda: self.window.name()[0] == f"{self.host} cannot be opened",
                      message=f"the window title (now {self.window.name()})")

        # Its scripts do not reach the host: it has no bridge.
        self.assertEqual(self.js("return typeof window.sorvaniBridge;"), "undefined")

        # Tries that fail keep the page; once the site answers, its page comes back.
        harness.time.sleep(3)
        self.assertTrue(self.current_url().startswith("sorvani-offline:"))
        self.start_late_site()
        self.wait_for_url(self.page, timeout=40)
        self.wait_for(lambda: self.window.name()[0] == "Fixture second page",
                      message=f"the site's title back (now {self.window.name()})")


if __name__ == "__main__":
    unittest.main()
