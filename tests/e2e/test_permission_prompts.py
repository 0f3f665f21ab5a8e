"""Permission requests of the wrapped site get a bar above the page; the
answer is kept per origin and kind in permissions.json in the web view's data
folder and holds after a restart. Other origins, and frames of other sites,
are denied without a bar, except a frame the site itself lends the
feature to, whose question is the site's. The bar is read and clicked through the
accessibility tree on a session bus of the test's own."""

import json
import os
import time
import unittest

import desktop_session
import harness

ORIGIN = harness.server.ORIGIN
OTHER_ORIGIN = harness.server.OTHER_ORIGIN
PAGE = ORIGIN + "/permission_asks"
OTHER_PAGE = OTHER_ORIGIN + "/permission_asks"
LOCATION_DENIED = 1

# Long enough for a bar that would come to have come.
NO_BAR_WAIT = 2.0


class PermissionPromptTest(harness.ProgramTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        self.bus = desktop_session.session_bus()
        self.start()

    def start(self):
        self.launch(**self.bus.program_env())
        self.widgets = desktop_session.Widgets(self.program_pid)

    def restart(self):
        self.stop_program()
        self.start()

    @property
    def decisions_file(self):
        return os.path.join(self.folders.data, "com.mivo.sorvani", "permissions.json")

    def decisions(self):
        with open(self.decisions_file) as f:
            return {(d["origin"], d["kind"]): d["allowed"] for d in json.load(f)["decisions"]}

    def open(self, url):
        self.go(url)
        self.wait_for_page_loaded()

    def ask(self, *names):
        """Clicks the page's buttons, as the user would."""
        for name in names:
            self.driver.find_element("id", name).click()

    def asked(self, name):
        return self.wait_for(lambda: self.js(f"return window.asked[{json.dumps(name)}];"),
                             message=f"the page's answer for {name}")

    def bar_question(self):
        """The question on the bar, once it is on screen."""
        self.widgets.wait_for("push button", "Allow")
        texts = [t for t in self.widgets.labels() if " wants to " in t]
        self.assertEqual(len(texts), 1, texts)
        return texts[0]

    def answer(self, button):
        desktop_session.click(self.widgets.wait_for("push button", button))
        self.wait_for(lambda: not self.widgets.find_all("push button", button), message="the bar to go")

    def assert_no_bar(self):
        time.sleep(NO_BAR_WAIT)
        self.assertEqual(self.widgets.find_all("push button", "Allow"), [], "a permission bar is on screen")

    def test_allow_is_remembered_across_a_restart(self):
        self.open(PAGE)
        self.assertEqual(self.js("return Notification.permission;"), "default")
        self.ask("notifications")
        self.assertEqual(self.bar_question(), "localhost:48443 wants to show notifications")
        self.answer("Allow")
        self.assertEqual(self.asked("notifications"), "granted")

        self.ask("geolocation")
        self.assertEqual(self.bar_question(), "localhost:48443 wants to know your location")
        self.answer("Allow")
        self.assertNotEqual(self.asked("geolocation"), LOCATION_DENIED)
        self.assertEqual(self.decisions(), {(ORIGIN, "notifications"): True, (ORIGIN, "geolocation"): True})

        self.restart()
        self.open(PAGE)
        # Known to the engine from the start, before any request.
        self.assertEqual(self.js("return window.startPermission;"), "granted")
        self.ask("geolocation")
        self.assertNotEqual(self.asked("geolocation"), LOCATION_DENIED)
        self.assert_no_bar()

    def test_block_is_remembered_across_a_restart(self):
        self.open(PAGE)
        self.ask("geolocation")
        self.bar_question()
        self.answer("Block")
        self.assertEqual(self.asked("geolocation"), LOCATION_DENIED)
        self.assertEqual(self.decisions(), {(ORIGIN, "geolocation"): False})

        self.restart()
        self.open(PAGE)
        self.ask("geolocation", "notifications")
        self.assertEqual(self.asked("geolocation"), LOCATION_DENIED)
        self.assertEqual(self.bar_question(), "localhost:48443 wants to show notifications",
                         "only the unanswered question is asked")

    def test_other_origins_are_denied_without_a_bar(self):
        self.open(OTHER_PAGE)
        self.ask("notifications", "geolocation")
        self.assertEqual(self.asked("notifications"), "denied")
        self.assertEqual(self.asked("geolocation"), LOCATION_DENIED)
        self.assert_no_bar()

        # A frame of another site inside the wrapped one: the engine denies it
        # before anyone is asked.
        self.open(PAGE + "?frame=" + OTHER_PAGE)
        self.ask_in_frame("notifications", "geolocation")
        self.assertEqual(self.asked("frame notifications"), "denied")
        self.assertEqual(self.asked("frame geolocation"), LOCATION_DENIED)
        self.assert_no_bar()
        self.assertFalse(os.path.exists(self.decisions_file), "an answer was saved")

    def test_a_frame_the_site_lends_its_location_to_asks_as_the_site(self):
        # With allow="geolocation" the site vouches for its frame; the engine
        # tells no frame apart, so the question is the site's, as in browsers
        # that delegate permissions. Notifications stay with top pages.
        self.open(PAGE + "?frame=" + OTHER_PAGE + "&allow=geolocation; notifications")
        self.ask_in_frame("notifications", "geolocation")
        self.assertEqual(self.asked("frame notifications"), "denied")
        self.assertEqual(self.bar_question(), "localhost:48443 wants to know your location")
        self.answer("Block")
        self.assertEqual(self.asked("frame geolocation"), LOCATION_DENIED)
        self.assertEqual(self.decisions(), {(ORIGIN, "geolocation"): False})

    def ask_in_frame(self, *names):
        self.driver.switch_to.frame(self.driver.find_element("tag name", "iframe"))
        self.wait_for_page_loaded()
        self.ask(*names)
        self.driver.switch_to.default_content()


class BadDecisionsFileTest(PermissionPromptTest):
    BAD = b'{"decisions": [{"origin": "https://localhost:48443", "kind": "notifications", "allowed": "yes"}]}'

    def prepare_home(self, folders):
        folder = os.path.join(folders.data, "com.mivo.sorvani")
        os.makedirs(folder)
        with open(os.path.join(folder, "permissions.json"), "wb") as f:
            f.write(self.BAD)

    def test_a_bad_file_is_set_aside_and_nothing_is_allowed(self):
        self.open(PAGE)
        with open(self.decisions_file + ".bad", "rb") as f:
            self.assertEqual(f.read(), self.BAD)
        self.assertEqual(self.js("return window.startPermission;"), "default")
        self.ask("notifications")
        self.bar_question()
        self.answer("Block")
        self.assertEqual(self.asked("notifications"), "denied")
        self.assertEqual(self.decisions(), {(ORIGIN, "notifications"): False})

    # The inherited tests run once, in the class above.
    test_allow_is_remembered_across_a_restart = None
    test_block_is_remembered_across_a_restart = None
    test_other_origins_are_denied_without_a_bar = None
    test_a_frame_the_site_lends_its_location_to_asks_as_the_site = None


if __name__ == "__main__":
    unittest.main()
