"""The program's first minutes: the window it opens, the scripts every page
gets, what the close button does, who may call the host, and where the data
folder goes."""

import os
import signal
import stat
import time
import unittest

from selenium.webdriver.common.by import By

import harness
from harness import LINUX_USER_AGENT, START_URL, WINDOW_HEIGHT, WINDOW_WIDTH

NOT_FOUND = "command no_such_command not found"
FRAME_HOST = harness.server.ORIGIN + "/frame_host"


class StartupTest(harness.ProgramTestCase):

    def setUp(self):
        super().setUp()
        self.wait_for_url(START_URL)
        self.wait_for_page_loaded()

    def test_window_shows_start_page_at_configured_size(self):
        self.assertEqual(self.js("return navigator.userAgent;"), LINUX_USER_AGENT)
        sent = {r.headers.get("user-agent") for r in self.site.requests("/login")}
        self.assertEqual(sent, {LINUX_USER_AGENT}, "User-Agent header of the start page request")

        self.assertEqual(self.js("return [window.innerWidth, window.innerHeight];"),
                         [WINDOW_WIDTH, WINDOW_HEIGHT], "web view area")
        info = self.window.info()
        self.assertEqual(info["map_state"], "IsViewable")
        left, right, top, bottom = self.window.frame_extents()
        self.assertEqual((info["width"] - left - right, info["height"] - top - bottom),
                         (WINDOW_WIDTH, WINDOW_HEIGHT), f"X window {info}")

    def test_window_title_follows_the_page(self):
        # Window lists show the page's title, and the product's name when the page has none.
        self.assertEqual(self.driver.title, "Fixture login")
        for title, shown in [(None, "Fixture login"), ("Renamed by the page", "Renamed by the page"),
                             ("", "Sorvani")]:
            with self.subTest(title=title):
                if title is not None:
                    self.js("document.title = arguments[0];", title)
                self.wait_for(lambda: self.window.name() == (shown, shown),
                              message=f"the window title {shown!r} (now {self.window.name()})")

    def assert_page_scripts_ran_first(self, url):
        """The page at `url` is a new document whose own scripts found the
        program's scripts (and the flag script) already run."""
        self.wait_for_url(url)
        self.wait_for(lambda: self.js("return window.fixtureStale === undefined;"),
                      message="a new document")

        def finished_log():
            log = self.page_log()
            return log if log and log[-1]["step"] == "content-loaded" else None
        log = self.wait_for(finished_log, message="the page's script log")
        self.assertEqual([entry["step"] for entry in log],
                         ["first-inline", "second-inline", "content-loaded"])
        first, _, loaded = log
        self.assertIs(first["flag"], True,
                      "window.mivoWindowTitleTransparent when the page's first script ran")
        self.assertEqual((first["bridge"], first["invoke"]), ("object", "function"),
                         "page bridge when the page's first script ran")
        # The page scripts' handlers for a parsed document ran before the page's own.
        self.assertEqual((loaded["showUrlModal"], loaded["mivoToast"]), ("function", "function"))

    def test_page_scripts_run_first_in_every_page(self):
        def click_link():
            self.driver.find_element(By.ID, "toSecond").click()

        steps = [
            # (what happens, how, the page it leads to)
            ("start page", None, START_URL),
            ("link to another page", click_link, harness.server.ORIGIN + "/second"),
            ("reload", self.driver.refresh, harness.server.ORIGIN + "/second"),
            ("address loaded", lambda: self.go(START_URL), START_URL),
        ]
        for name, go, url in steps:
            with self.subTest(name):
                if go is not None:
                    self.js("window.fixtureStale = true;")  # gone once a new document is in
                    go()
                self.assert_page_scripts_ran_first(url)

    def test_close_request_minimizes_and_keeps_page(self):
        self.driver.find_element(By.ID, "user").send_keys("someone")
        self.js("window.e2eMarker = 'kept';")
        window = self.window
        self.assertFalse(window.is_minimized())

        window.request_close()
        self.wait_for(window.is_minimized, message="the window to be minimized")
        self.assertTrue(harness.is_running(self.program_pid), "the program ended")

        window.activate()
        self.wait_for(lambda: not window.is_minimized(), message="the window to come back")
        self.assertEqual(self.current_url(), START_URL)
        self.assertEqual(self.js("return window.e2eMarker;"), "kept")
        self.assertEqual(self.driver.find_element(By.ID, "user").get_attribute("value"), "someone")
        self.assertEqual(len(self.site.requests("/login")), 1, "the page was loaded again")
        self.assertEqual(self.window.info()["map_state"], "IsViewable")

    def test_wrapped_site_reaches_the_host(self):
        # The call gets as far as the command handler, from the start page and
        # from a page of the site that holds a frame of another origin.
        for name, url in [("start page", START_URL), ("page with a frame", FRAME_HOST)]:
            with self.subTest(name):
                self.go(url)
                self.assertEqual(self.invoke_from_page("no_such_command", {}),
                                 {"outcome": "rejected", "reason": NOT_FOUND, "reasonType": "string"})

    def test_other_origins_cannot_call_the_host(self):
        other_port = harness.server.OTHER_ORIGIN
        other_host = "https://127.0.0.1:48443"
        cases = [
            # (case, page to load, where the page puts the outcome, origin that made the call)
            ("top page, other port", other_port + "/bridge_probe", "bridgeOutcome", other_port),
            ("top page, other host", other_host + "/bridge_probe", "bridgeOutcome", other_host),
            ("frame, other port", FRAME_HOST, "frameOutcome", other_port),
            ("frame, other host", FRAME_HOST + "?frame=" + other_host + "/bridge_probe",
             "frameOutcome", other_host),
        ]
        for name, url, global_name, caller in cases:
            with self.subTest(name):
                self.go(url)
                found = self.wait_for(lambda: self.js(f"return window.{global_name};"),
                                      message=f"window.{global_name}")
                result = found["result"] if global_name == "frameOutcome" else found
                self.assertEqual(result["origin"], caller)
                self.assertIn(result["outcome"], ("rejected", "threw", "no-bridge"), result)
                self.assertNotEqual(result.get("reason"), NOT_FOUND,
                                    "the call reached the command handler")


class MenuBarStartupTest(harness.ProgramTestCase):
    """The build with the program's own menu bar."""

    program_variable = "SORVANI_E2E_MENU_PROGRAM"

    def test_menu_bar_leaves_the_web_view_its_configured_size(self):
        self.wait_for_url(START_URL)
        # The configured inner size is the web view's; the menu bar comes on top of it.
        self.assertEqual(self.js("return [window.innerWidth, window.innerHeight];"),
                         [WINDOW_WIDTH, WINDOW_HEIGHT], "web view area")
        info = self.window.info()
        self.assertEqual(info["width"], WINDOW_WIDTH)
        self.assertGreater(info["height"], WINDOW_HEIGHT, f"no room for the menu bar: {info}")


class DataFolderTest(harness.ProgramTestCase):
    """Where the data folder goes, seen from a program that started."""

    start_program = False

    def start_and_wait(self, **env):
        self.launch(**env)
        self.wait_for_url(START_URL)

    def test_data_folder_in_the_configuration_folder(self):
        elsewhere = os.path.join(self.folders.root, "xdg-config")
        os.makedirs(elsewhere)
        cases = [
            # (case, environment, where it goes, where it does not)
            ("XDG_CONFIG_HOME set", {"XDG_CONFIG_HOME": elsewhere}, elsewhere, self.folders.config),
            ("XDG_CONFIG_HOME unset", {"XDG_CONFIG_HOME": None}, self.folders.config, elsewhere),
        ]
        for name, env, config, not_there in cases:
            with self.subTest(name):
                try:
                    self.start_and_wait(**env)
                    self.assertTrue(os.path.isdir(os.path.join(config, "Sorvani")))
                    self.assertFalse(os.path.exists(os.path.join(not_there, "Sorvani")))
                finally:
                    self.stop_program()
                    for folder in (elsewhere, self.folders.config):
                        if os.path.isdir(os.path.join(folder, "Sorvani")):
                            os.rmdir(os.path.join(folder, "Sorvani"))

    def test_plain_file_in_place_of_the_data_folder(self):
        with open(self.folders.data_folder, "w") as f:
            f.write("not a folder\n")
        self.start_and_wait()
        self.wait_for_page_loaded()
        self.assertTrue(harness.is_running(self.program_pid))
        with open(self.folders.data_folder) as f:
            self.assertEqual(f.read(), "not a folder\n")


class SpecialFilesTest(harness.ProgramTestCase):
    """A named pipe, or a link to one, where the program reads or replaces a
    file of its own: the start goes on within its time limit, and the pipe is
    set aside with a warning (or, for a file that is only ever replaced, put
    out of the way by the new file), so the next start does not meet it."""

    start_program = False
    START_LIMIT = 30  # seconds from launch to the start page; a blocked open never ends

    def files(self):
        """(name, path, what becomes of a pipe there)."""
        return [
            ("permissions file", os.path.join(self.folders.data, "com.mivo.sorvani", "permissions.json"),
             "set aside"),
            ("window-state file", self.folders.window_state_file, "set aside"),
            ("tray icon", os.path.join(self.folders.cache, "com.mivo.sorvani", "tray", "sorvani-tray.png"),
             "replaced"),
        ]

    def start_within_limit(self):
        started = time.monotonic()
        self.launch(SORVANI_TRACE_STARTUP="1")
        self.wait_for_url(START_URL, timeout=self.START_LIMIT)
        self.wait_for_page_loaded(timeout=self.START_LIMIT)
        elapsed = time.monotonic() - started
        self.assertLess(elapsed, self.START_LIMIT, "the start took too long")
        self.assertEqual(self.window.info()["map_state"], "IsViewable")

    def program_log(self):
        with open(self.webdriver_server.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def check_start_with(self, make):
        pipe = os.path.join(self.folders.root, "pipe")
        os.mkfifo(pipe)
        for _, path, _ in self.files():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            make(path, pipe)
        self.start_within_limit()
        # The tray comes after the first page; the program answers after it.
        self.wait_for(lambda: "start-up step tray" in self.program_log(),
                      message="the tray step of the start")
        self.assertEqual(self.js("return 1 + 1;"), 2)
        log = self.program_log()
        for name, path, fate in self.files():
            with self.subTest(name):
                if fate == "set aside":
                    self.assertTrue(os.path.lexists(path + ".bad"), f"{path} set aside")
                    self.assertIn(f"set aside as {path}.bad", log)
                    self.assertFalse(os.path.lexists(path) and not os.path.isfile(path),
                                     f"something other than a file is still at {path}")
                else:
                    self.assertTrue(os.path.isfile(path) and not os.path.islink(path),
                                    f"{path} is a file of the program's own")
        self.assertTrue(stat.S_ISFIFO(os.stat(pipe).st_mode), "the pipe a link led to is left alone")

        # Quitting writes the window state as a file of its own.
        pid = self.program_pid
        os.kill(pid, signal.SIGTERM)
        self.wait_for(lambda: not harness.is_running(pid), message="the program to quit")
        self.stop_program()
        self.assertTrue(os.path.isfile(self.folders.window_state_file)
                        and not os.path.islink(self.folders.window_state_file))

    def test_a_pipe_in_place_of_a_file_does_not_stop_the_start(self):
        self.check_start_with(lambda path, pipe: os.mkfifo(path))

    def test_a_link_to_a_pipe_in_place_of_a_file_does_not_stop_the_start(self):
        self.check_start_with(lambda path, pipe: os.symlink(pipe, path))


if __name__ == "__main__":
    unittest.main()
