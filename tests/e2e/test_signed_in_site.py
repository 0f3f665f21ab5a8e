"""A signed-in web application in the real program, used the ways real sites
are: file links behind a sign-in, file addresses that are pages of the
application, pop-ups opened empty and sent somewhere later, links built by
script, a layout that fills the window when zoomed, and the go-to-URL dialog
on a site with one-key shortcuts."""

import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import harness
from dl_support import FAILURE, ORIGIN, OTHER_ORIGIN, START, SUCCESS, RecordedSiteTestCase, fixture_file

APP = ORIGIN + "/app_home"
TABLE = fixture_file("dl_table.csv")
FILE_URL = ORIGIN + "/app/files/dl_table.csv"
EDIT_URL = ORIGIN + "/app/edit/dl_table.csv"
SIGN_IN_URL = ORIGIN + "/app/signin?next=/app/files/dl_table.csv"
OTHER_PAGE = OTHER_ORIGIN + "/second?from=app"


class SignedInSiteTestCase(RecordedSiteTestCase):
    """Each test starts signed in on a fresh copy of the application's page."""

    home = APP

    def before_start(self):
        self.sign_in()

    def sign_in(self):
        self.driver.get(ORIGIN + "/cookie/login?next=/app_home")
        self.wait_for_url(APP)

    def sign_out(self):
        with self.program_alive():
            self.driver.delete_all_cookies()

    def page_errors(self):
        return self.js("return window.appErrors || [];")

    def click(self, element_id):
        with self.program_alive():
            self.driver.find_element("id", element_id).click()


class SignedInFileTest(SignedInSiteTestCase):

    def test_file_link_is_saved_with_the_session(self):
        self.click("fileLink")
        self.assert_saved_once("dl_table.csv", TABLE)
        self.assert_stayed()
        fetched = self.host_requests("/app/files/")
        self.assertEqual(len(fetched), 1)
        self.assertIn(f"{harness.server.LOGIN_COOKIE}={harness.server.LOGIN_COOKIE_VALUE}",
                      fetched[0].headers.get("cookie", ""))
        self.assertEqual(fetched[0].headers.get("referer"), APP)
        self.assertEqual(self.browser.opened(), [])

    def test_file_addresses_that_answer_with_a_page_open_as_pages(self):
        cases = [
            # (case, signed in, link, where the window goes)
            ("the site's editor for the file", True, "editLink", EDIT_URL),
            ("signed out: the sign-in page", False, "fileLink", SIGN_IN_URL),
        ]
        for name, signed_in, link, goes_to in cases:
            with self.subTest(name):
                if not signed_in:
                    self.sign_out()
                self.fresh_start()
                self.click(link)
                self.wait_for_url(goes_to)
                self.wait_for_page_loaded()
                self.settle()
                self.assertEqual(self.downloads.entries(), [])
                self.assertNotIn(SUCCESS, self.records.toasts())
                self.assertEqual(self.browser.opened(), [])
                if not signed_in:
                    self.sign_in()

    def test_a_scripts_download_of_a_page_fails_and_saves_nothing(self):
        outcome = self.invoke_from_page("download_file", {"params": {"url": EDIT_URL, "filename": "table.csv"}})
        self.assertEqual(outcome["outcome"], "rejected", outcome)
        self.assertIn("answered with a web page", outcome["reason"])
        self.records.wait_for_toasts([START, FAILURE])
        self.assert_stayed()
        self.assertEqual(self.downloads.entries(), [])

    def test_other_sites_get_no_cookies(self):
        url = OTHER_ORIGIN + "/cookie/files/notes.txt"
        outcome = self.invoke_from_page("download_file", {"params": {"url": url, "filename": "notes.txt"}})
        self.assertEqual(outcome["outcome"], "rejected", outcome)
        fetched = self.host_requests("/cookie/files/")
        self.assertEqual(len(fetched), 1)
        self.assertNotIn("cookie", fetched[0].headers)
        # As from the web view: the page's origin, not its address.
        self.assertEqual(fetched[0].headers.get("referer"), ORIGIN + "/")
        self.assertEqual(self.downloads.entries(), [])


class PopupTest(SignedInSiteTestCase):
    """window.open without features, from the user's click, never gives null,
    never opens a second window, and the address given to it, at once or
    later, is routed once."""

    def test_popups_are_routed_once(self):
        cases = [
            # (case, call, argument, what the system browser gets, where the main window goes, saved files)
            ("this site, at once", "open", "/second?from=open", [], ORIGIN + "/second?from=open", []),
            ("another site, at once", "open", OTHER_PAGE, [OTHER_PAGE], APP, []),
            ("empty, then location", "openThenAssign", "/second?from=later", [], ORIGIN + "/second?from=later", []),
            ("no address, then location.href", "openThenHref", OTHER_PAGE, [OTHER_PAGE], APP, []),
            ("empty, then a file", "openThenAssignCall", "/app/files/dl_table.csv", [], APP,
             [("dl_table.csv", TABLE)]),
            ("empty, then an attachment", "openThenAssign", "/attachment?name=dl_popup.txt&body=popup%20body", [],
             APP, [("dl_popup.txt", b"popup body")]),
        ]
        for name, call, argument, opened, goes_to, saved in cases:
            with self.subTest(name):
                self.fresh_start()
                self.assertTrue(self.from_click("return appPopups[args[0]](args[1]);", call, argument),
                                "window.open gave null")
                if opened:
                    self.browser.wait_for_opened(len(opened))
                for saved_as, content in saved:
                    self.assert_saved_once(saved_as, content)
                if goes_to == APP:
                    self.assert_stayed()
                    self.assertEqual(self.page_errors(), [])
                else:
                    self.wait_for_url(goes_to)
                    self.settle()
                self.assertEqual(self.browser.opened(), opened)
                self.assertEqual(self.downloads.finished(), [saved_as for saved_as, _ in saved])
                with self.program_alive():
                    self.assertEqual(len(self.driver.window_handles), 1, "a second window opened")

    def test_empty_popups_go_nowhere(self):
        self.assertEqual(self.js("return appPopups.openAndClose();"), [False, True])
        self.assertTrue(self.js("return appPopups.openEmpty();"))
        self.assert_stayed()
        self.assertEqual(self.page_errors(), [])
        self.assertEqual(self.browser.opened(), [])
        self.assertEqual(self.records.bridge_calls("shell:open_url"), [], "something was sent to the browser")


class BuiltLinkTest(SignedInSiteTestCase):
    """Links a page builds with document.createElement: one click, one action."""

    def test_one_action_per_click(self):
        cases = [
            # (case, address, inserted, what the system browser gets, saved files)
            ("file, inserted", "/app/files/dl_table.csv", True, [], ["dl_table.csv"]),
            ("file, never inserted", "/app/files/dl_table.csv", False, [], ["dl_table.csv"]),
            ("other site, inserted", OTHER_PAGE, True, [OTHER_PAGE], []),
            ("other site, never inserted", OTHER_PAGE, False, [OTHER_PAGE], []),
        ]
        for name, address, inserted, opened, saved in cases:
            with self.subTest(name):
                self.fresh_start()
                self.js("appLinks.click(arguments[0], arguments[1]);", address, inserted)
                if opened:
                    self.browser.wait_for_opened(len(opened))
                if saved:
                    self.assert_saved_once(saved[0], TABLE)
                self.assert_stayed()
                self.assertEqual(self.browser.opened(), opened)
                self.assertEqual(self.downloads.finished(), saved)
                self.assertEqual(self.page_errors(), [])


class ContextMenuTest(SignedInSiteTestCase):
    """"Open Link in New Window" from the web view's own context menu, by a
    real right click through the X server."""

    def test_open_link_in_new_window(self):
        cases = [
            # (case, link, what the system browser gets, where the main window goes)
            ("this site", "pageLink", [], ORIGIN + "/second"),
            ("another site", "otherLink", [OTHER_ORIGIN + "/second?from=context"], APP),
        ]
        for name, link, opened, goes_to in cases:
            with self.subTest(name):
                self.fresh_start()
                self.open_in_new_window(link)
                self.assert_went(goes_to, opened)
                with self.program_alive():
                    self.assertEqual(len(self.driver.window_handles), 1, "a second window opened")


class ZoomReflowTest(SignedInSiteTestCase):

    def test_zoomed_layout_fits_the_window(self):
        for _ in range(2):
            ActionChains(self.driver).key_down(Keys.CONTROL).key_down("=").key_up("=").key_up(Keys.CONTROL).perform()
        self.wait_for(lambda: self.js("return localStorage.getItem('htmlZoom');") == "120%",
                      message="the level stored")
        width = self.window.info()["width"]
        self.wait_for(lambda: abs(width / self.js("return window.innerWidth;") - 1.2) < 0.02,
                      message="the engine's zoom at 120 %")
        layout = self.js("""
            const button = document.getElementById("headerMenu").getBoundingClientRect();
            return {right: button.right, inner: window.innerWidth,
                    scroll: document.documentElement.scrollWidth, zoom: document.documentElement.style.zoom};""")
        self.assertLessEqual(layout["right"], layout["inner"], layout)
        self.assertLessEqual(layout["scroll"], layout["inner"] + 1, layout)  # rounding of fractional pixels
        self.assertEqual(layout["zoom"], "", "the root element is scaled as well")
        ActionChains(self.driver).key_down(Keys.CONTROL).key_down("0").key_up("0").key_up(Keys.CONTROL).perform()
        self.wait_for(lambda: abs(width / self.js("return window.innerWidth;") - 1) < 0.02,
                      message="the zoom back at 100 %")


class UrlDialogTest(SignedInSiteTestCase):

    def test_control_shift_l_opens_the_dialog_and_keeps_its_keys(self):
        self.window.activate()
        harness.run_tool("xdotool", "key", "ctrl+shift+l")
        self.wait_for(lambda: self.js("return document.getElementById('mivoUrlModal').style.display;") == "block",
                      message="the dialog")
        self.wait_for(lambda: self.js("return document.activeElement.id;") == "mivoUrlInput",
                      message="the focus in the dialog's field")
        self.js("window.appKeys = [];")
        harness.run_tool("xdotool", "type", "--delay", "50", "help")
        self.wait_for(lambda: self.js("return document.getElementById('mivoUrlInput').value;").endswith("help"),
                      message="the typed text in the field")
        self.assertEqual(self.js("return [window.appHelpOpened || false, window.appKeys];"), [False, []])
        harness.run_tool("xdotool", "key", "Escape")
        self.wait_for(lambda: self.js("return document.getElementById('mivoUrlModal').style.display;") == "none",
                      message="Escape to close the dialog")


if __name__ == "__main__":
    unittest.main()
