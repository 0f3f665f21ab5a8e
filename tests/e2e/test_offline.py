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


# Addresses of the program's page made up by a page: the old form with a
# host and a reason of the page's choosing, and a page number guessed.
FORGED = "sorvani-offline://page/?reason=certificate&url=https%3A%2F%2Fbank.example%2F"
GUESSED = "sorvani-offline://page/" + "0" * 32
WATCH_FOR = 3  # seconds: far longer than the program's page takes to show


class OfflineTest(harness.ProgramTestCase):

    def assert_offline_page_never_shown_for(self, address, stays):
        """For WATCH_FOR seconds the window keeps the page at `stays`, no
        frame of it holds the program's page, and no other window opens."""
        deadline = harness.time.monotonic() + WATCH_FOR
        while harness.time.monotonic() < deadline:
            self.assertEqual(self.current_url(), stays, f"the window left its page for {address}")
            self.assertNotIn("cannot be opened", self.window.name()[0] or "")
            # On the display: a page's window.open without features gets a
            # hidden view that waits for an address, which this one never gives.
            self.assertEqual(len(harness.XWindow.all_of_process(self.program_pid)), 1, "another window opened")
            for index in range(self.js("return window.frames.length;")):
                self.driver.switch_to.frame(index)
                try:
                    self.assertIsNone(self.js(OFFLINE_PAGE_STATE)["host"], f"frame {index} shows the page")
                finally:
                    self.driver.switch_to.default_content()
            harness.time.sleep(0.2)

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
        # What it says comes from the failure the program saw; the address
        # carries none of it, and an address made up from it shows nothing.
        shown = self.current_url()
        self.assertNotIn(str(self.port), shown)
        self.assertNotIn("reason", shown)
        self.js("location.href = arguments[0];", FORGED)
        deadline = harness.time.monotonic() + WATCH_FOR
        while harness.time.monotonic() < deadline:
            self.assertNotEqual(self.current_url(), FORGED)
            self.assertEqual(self.js(OFFLINE_PAGE_STATE)["host"], self.host)
            harness.time.sleep(0.2)

        # Its scripts do not reach the host: it has no bridge.
        self.assertEqual(self.js("return typeof window.sorvaniBridge;"), "undefined")

        # Tries that fail keep the page; once the site answers, its page comes back.
        harness.time.sleep(3)
        self.assertTrue(self.current_url().startswith("sorvani-offline:"))
        self.start_late_site()
        self.wait_for_url(self.page, timeout=40)
        self.wait_for(lambda: self.window.name()[0] == "Fixture second page",
                      message=f"the site's title back (now {self.window.name()})")


    def test_no_page_can_show_the_program_page(self):
        ways = {
            "navigation": "location.href = arguments[0];",
            "link": """const link = document.createElement("a");
                       link.href = arguments[0]; link.id = "forgedLink"; link.textContent = "forged";
                       document.body.appendChild(link);""",
            "frame": """const frame = document.createElement("iframe");
                        frame.src = arguments[0]; document.body.appendChild(frame);""",
            "window.open": "window.open(arguments[0]);",
        }
        for address in (FORGED, GUESSED):
            for way, script in ways.items():
                with self.subTest(way=way, address=address):
                    self.go(harness.START_URL)
                    self.wait_for_page_loaded()
                    self.js(script, address)
                    if way == "link":
                        self.driver.find_element("id", "forgedLink").click()  # the user's own click
                    self.assert_offline_page_never_shown_for(address, stays=harness.START_URL)


if __name__ == "__main__":
    unittest.main()
