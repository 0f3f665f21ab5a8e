"""Permission requests of the wrapped site get a bar above the page; the
answer is kept per origin and kind in permissions.json in the web view's data
folder and holds after a restart. Other origins, and frames of other sites,
are denied without a bar, except a frame the site itself lends the
feature to, whose question is the site's. The bar is read and clicked through the
accessibility tree on a session bus of the test's own."""

import json
import os
import re
import subprocess
import time
import unittest
import urllib.parse

import desktop_session
import harness

ORIGIN = harness.server.ORIGIN
OTHER_ORIGIN = harness.server.OTHER_ORIGIN
PAGE = ORIGIN + "/permission_asks"
OTHER_PAGE = OTHER_ORIGIN + "/permission_asks"
LOCATION_DENIED = 1

# Long enough for a bar that would come to have come.
NO_BAR_WAIT = 2.0


class PermissionBar:
    """Mixed into a test case class: the bar as the user sees it (self.widgets)
    and the answers kept in the home (self.folders)."""

    @property
    def decisions_file(self):
        return os.path.join(self.folders.data, "com.mivo.sorvani", "permissions.json")

    def decisions(self):
        with open(self.decisions_file) as f:
            return {(d["origin"], d["kind"]): d["allowed"] for d in json.load(f)["decisions"]}

    def bar_question(self):
        """The question on the bar, once it is on screen."""
        self.widgets.wait_for("push button", "Allow")
        texts = [t for t in self.widgets.labels() if " wants to " in t]
        self.assertEqual(len(texts), 1, texts)
        return texts[0]

    def answer(self, button):
        desktop_session.click(self.widgets.wait_for("push button", button))
        harness.wait_for(lambda: not self.widgets.find_all("push button", button), message="the bar to go")

    def assert_no_bar(self):
        time.sleep(NO_BAR_WAIT)
        self.assertEqual(self.widgets.find_all("push button", "Allow"), [], "a permission bar is on screen")


class PermissionPromptTest(PermissionBar, harness.ProgramTestCase):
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


class ScreenCastPortal:
    """The desktop portal's ScreenCast interface on the test bus, as far as a
    program asking for its version sees it (python3-dbusmock)."""

    def __init__(self, bus):
        import dbus
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.portal.Desktop",
             "/org/freedesktop/portal/desktop", "org.freedesktop.portal.ScreenCast"],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._bus = dbus.bus.BusConnection(bus.address)
        harness.wait_for(lambda: self._bus.name_has_owner("org.freedesktop.portal.Desktop"),
                         message="the stand-in portal on the bus")
        portal = self._bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
        dbus.Interface(portal, "org.freedesktop.DBus.Mock").AddProperty(
            "org.freedesktop.portal.ScreenCast", "version", dbus.UInt32(4))

    def stop(self):
        harness.kill_processes([self.process.pid])
        self.process.wait(timeout=10)
        self._bus.close()


class CaptureTest(PermissionBar, unittest.TestCase):
    """Camera, microphone and screen, with the test build's stand-in devices.
    The engine gives a page driven by WebDriver these without asking anyone,
    so here the program runs on its own: its first page asks as it loads (or
    at a click, for the screen) and tells in its title how that came out."""

    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display: run under run_with_display.sh")
        self.program = harness.ProgramTestCase.program_path()
        self.site = harness.fixture_site()
        self.folders = harness.UserFolders()
        self.addCleanup(self.folders.remove)
        self.bus = desktop_session.session_bus()
        self.process = None
        self.addCleanup(self.stop)

    def start(self, query, **env):
        """Starts the program with `PAGE?query` as its first page."""
        self.site.add_route("/login", lambda handler: harness.server.Response(
            status=302, headers=[("Location", "/permission_asks?" + query)]))
        self.addCleanup(self.site.remove_route, "/login")
        log = open(os.path.join(self.folders.root, "program.log"), "ab")
        self.addCleanup(log.close)
        self.process = subprocess.Popen([self.program], env=self.folders.env(**self.bus.program_env(), **env),
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.window = harness.XWindow.of_process(self.process.pid)
        self.widgets = desktop_session.Widgets(self.process.pid)

    def stop(self):
        if self.process is None:
            return
        harness.kill_processes([self.process.pid] + harness.descendants_of(self.process.pid))
        self.process.wait(timeout=harness.WAIT_TIMEOUT)
        self.process = None

    def restart(self, query):
        self.stop()
        self.site.remove_route("/login")
        self.start(query)

    def wait_for_title(self, title):
        return harness.wait_for(lambda: self.window.name()[0] == title,
                                message=f"the window's title to be {title!r} (it is {self.window.name()[0]!r})")

    def click_page(self):
        harness.run_tool("xdotool", "mousemove", "--window", str(self.window.id), "300", "300", "click", "1")

    def test_camera_and_microphone_answers_are_remembered_and_in_use_shows_in_the_title(self):
        for answer, outcome in (("Allow", "audio video"), ("Block", "NotAllowedError")):
            with self.subTest(answer=answer):
                self.start("auto=media")
                self.assertEqual(self.bar_question(), "localhost:48443 wants to use your camera and microphone")
                self.answer(answer)
                if answer == "Allow":
                    # As browsers show it: what is in use, beside the page's title.
                    self.wait_for_title("media: audio video — using your camera and microphone")
                    self.click_page()
                    self.wait_for_title("media: audio video; stopped: yes")
                else:
                    self.wait_for_title("media: NotAllowedError")
                self.assertEqual(self.decisions(), {(ORIGIN, "camera"): answer == "Allow",
                                                    (ORIGIN, "microphone"): answer == "Allow"})

                self.restart("auto=media")
                title = "media: " + outcome
                if answer == "Allow":
                    title += " — using your camera and microphone"
                self.wait_for_title(title)
                self.assert_no_bar()
                self.stop()
                os.remove(self.decisions_file)

    def test_screen_sharing_is_asked_each_time(self):
        self.start("auto=screen")
        self.click_page()
        self.assertEqual(self.bar_question(), "localhost:48443 wants to share your screen")
        self.answer("Allow")
        self.wait_for_title("screen: video — sharing your screen")
        self.click_page()
        self.wait_for_title("screen: video; stopped: yes")

        self.click_page()
        self.bar_question()
        self.answer("Block")
        harness.wait_for(lambda: re.fullmatch(r"screen: NotAllowedError: .+; stopped: yes", self.window.name()[0]),
                         message=f"the page's NotAllowedError in the title (it is {self.window.name()[0]!r})")
        self.assertFalse(os.path.exists(self.decisions_file), "an answer was saved")

    def test_screen_sharing_is_offered_only_where_the_desktop_can_share(self):
        # With the desktop's own devices, the engine shares a screen through
        # the ScreenCast portal alone.
        for portal, offered in ((False, "getDisplayMedia undefined, getUserMedia function"),
                                (True, "getDisplayMedia function, getUserMedia function")):
            with self.subTest(portal=portal):
                if portal:
                    self.addCleanup(ScreenCastPortal(self.bus).stop)
                self.start("auto=offered", SORVANI_TEST_REAL_CAPTURE_DEVICES="1")
                self.wait_for_title("offered: " + offered)
                self.stop()

    def test_a_frame_of_another_site_is_denied_without_a_bar(self):
        self.start("auto=&frame=" + urllib.parse.quote(OTHER_PAGE + "?auto=media"))
        self.wait_for_title("frame media: NotAllowedError")
        self.assert_no_bar()
        self.assertFalse(os.path.exists(self.decisions_file), "an answer was saved")


if __name__ == "__main__":
    unittest.main()
