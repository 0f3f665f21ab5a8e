"""Signing in through another site, as real applications do, against the
fixture's identity provider on the second origin (site/server.py,
pages/idp_*.html): in a pop-up window the page opens, which hands back a code
with postMessage and closes itself; by redirect in the main window; links to
other sites through the application's own redirectors, in a new window; and a
part of the site behind HTTP authentication."""

import os
import signal
import time
import unittest
import urllib.parse

import desktop_session
import harness
from dl_support import ORIGIN, OTHER_ORIGIN, RecordedSiteTestCase
from test_window_state import LABEL, decode_states

APP = ORIGIN + "/idp_app"
AUTHORIZE = OTHER_ORIGIN + "/idp_authorize"
PROVIDER_TITLE = "Fixture identity provider"
POPUP_WIDTH, POPUP_HEIGHT = 480, 560  # as the application's window.open asks
SESSION = harness.server.IDP_SESSION
DIALOG_UP_SECONDS = 1.0


def program_windows(pid):
    return harness.XWindow.all_of_process(pid)


def port_and_path(address):
    parts = urllib.parse.urlsplit(address)
    return parts.port, parts.path + ("?" + parts.query if parts.query else "")


def query_of(request):
    return {name: values[0] for name, values in urllib.parse.parse_qs(urllib.parse.urlsplit(request.path).query).items()}


class SignInTestCase(RecordedSiteTestCase):
    """Each test starts signed out, on a fresh copy of the application's page."""

    home = APP

    def before_start(self):
        with self.program_alive():
            self.driver.delete_all_cookies()

    def click(self, element_id):
        with self.program_alive():
            self.driver.find_element("id", element_id).click()

    def handles(self):
        with self.program_alive():
            return self.driver.window_handles

    def signed_in_user(self):
        return self.wait_for(lambda: self.js("return idp.user;"), message="a signed-in user on the page")

    def open_popup(self, button):
        """Clicks `button` and returns (the pop-up's WebDriver handle, its X
        window), with WebDriver back in the main window."""
        main = self.driver.current_window_handle
        windows_before = {w.id for w in program_windows(self.program_pid)}
        self.click(button)
        [handle] = self.wait_for(lambda: [h for h in self.handles() if h != main] or None, message="a pop-up window")
        [window] = self.wait_for(
            lambda: [w for w in program_windows(self.program_pid) if w.id not in windows_before] or None,
            message="the pop-up's window on the display")
        return handle, window

    def in_window(self, handle, action):
        """Runs action() with WebDriver in the window `handle`; back to the main window after."""
        main = self.driver.current_window_handle
        with self.program_alive():
            self.driver.switch_to.window(handle)
        try:
            return action()
        finally:
            with self.program_alive():
                self.driver.switch_to.window(main)

    def wait_for_popup_gone(self, handle, window):
        self.wait_for(lambda: handle not in self.handles(), message="the pop-up to close")
        self.wait_for(lambda: window.id not in {w.id for w in program_windows(self.program_pid)},
                      message="the pop-up's window to leave the display")

    def assert_nothing_left(self):
        """Nothing went to the system browser; one window is left, the main one."""
        self.settle()
        self.assertEqual(self.browser.opened(), [])
        self.assertEqual(len(self.handles()), 1)
        self.assertEqual(len(program_windows(self.program_pid)), 1)


class PopupSignInTest(SignInTestCase):

    def test_sign_in_in_a_popup_window(self):
        main_window = self.window
        state = self.js("return idp.state;")
        handle, popup = self.open_popup("popupSignIn")

        # A plain window of the program, transient for the main window, of the
        # size asked for, centred on the main window, titled by its page.
        self.assertEqual(popup.transient_for(), main_window.id)
        self.wait_for(lambda: popup.name()[0] == PROVIDER_TITLE, message="the pop-up titled by its page")
        info, main_info = popup.info(), main_window.info()
        left, right, top, bottom = popup.frame_extents()
        self.assertEqual((info["width"] - left - right, info["height"] - top - bottom), (POPUP_WIDTH, POPUP_HEIGHT))
        centre = (info["x"] + info["width"] / 2, info["y"] + info["height"] / 2)
        main_centre = (main_info["x"] + main_info["width"] / 2, main_info["y"] + main_info["height"] / 2)
        self.assertLess(abs(centre[0] - main_centre[0]), 40, (info, main_info))
        self.assertLess(abs(centre[1] - main_centre[1]), 40, (info, main_info))

        def in_the_popup():
            self.wait_for(lambda: self.current_url().startswith(AUTHORIZE + "?mode=popup"),
                          message="the provider's page")
            self.wait_for_page_loaded()
            # The opener's state came by postMessage; the page has its opener,
            # and neither the page scripts nor the bridge.
            self.wait_for(lambda: self.js("return document.getElementById('state').textContent;") == state,
                          message="the opener's message in the pop-up")
            self.assertEqual(self.js("return window.provider;"), {
                "opener": True, "state": state, "bridge": "undefined", "pageScripts": "undefined",
                "pageScriptsLater": "undefined", "dragStrip": False})
            self.click("allow")
        self.in_window(handle, in_the_popup)

        # The pop-up handed the code back and closed itself; the page that
        # opened it is still there and signed in.
        self.assertEqual(self.signed_in_user(), "alice")
        self.wait_for_popup_gone(handle, popup)
        self.wait_for(lambda: self.js("return idp.popupClosed;") is True, message="the opener to see closed")
        self.assertEqual(self.js("return document.getElementById('user').textContent;"), "Signed in as alice")
        self.assertEqual([(m["from"], m["data"]["type"]) for m in self.js("return idp.messages;")],
                         [(OTHER_ORIGIN, "ready"), (OTHER_ORIGIN, "code")])
        self.assert_stayed()
        # The session cookie reached the site.
        asked = self.site.requests("/idp/whoami")
        self.assertIn(f"{SESSION}=alice", asked[-1].headers.get("cookie", ""))
        self.assert_nothing_left()

    def test_the_popup_comes_back_through_the_sites_own_page(self):
        handle, popup = self.open_popup("popupCallbackSignIn")
        self.in_window(handle, lambda: (
            self.wait_for(lambda: self.js("return document.getElementById('state').textContent;") != "",
                          message="the opener's message in the pop-up"),
            self.click("allow")))

        self.assertEqual(self.signed_in_user(), "alice")
        self.wait_for_popup_gone(handle, popup)
        # The pop-up went from the provider to the site and stayed a pop-up;
        # it carried the site's cookies, and the site's page in it had neither
        # the page scripts nor the bridge.
        [done] = self.site.requests("/idp_popup_done")
        self.assertIn("idp_visit=seen", done.headers.get("cookie", ""))
        [report] = [query_of(r) for r in self.site.requests("/idp/whoami?page=done")]
        self.assertEqual(report, {"page": "done", "bridge": "undefined", "pageScripts": "undefined",
                                  "dragStrip": "false"})
        self.assertEqual([(m["from"], m["data"]["type"]) for m in self.js("return idp.messages;")],
                         [(OTHER_ORIGIN, "ready"), (ORIGIN, "code")])
        self.assert_stayed()
        self.assert_nothing_left()

    def test_links_files_and_the_close_button_of_a_popup(self):
        handle, popup = self.open_popup("popupSignIn")

        def in_the_popup():
            self.wait_for(lambda: self.current_url().startswith(AUTHORIZE), message="the provider's page")
            self.wait_for_page_loaded()
            self.click("help")  # another site, in a new window
            self.browser.wait_for_opened()
            self.click("terms")  # a file
            self.assertEqual(self.downloads.wait_for_files(["idp_terms.txt"]), ["idp_terms.txt"])
            self.assertTrue(self.current_url().startswith(AUTHORIZE), "the pop-up left its page")
        self.in_window(handle, in_the_popup)
        self.assertEqual(self.browser.opened(), [OTHER_ORIGIN + "/second?from=provider-help"])
        self.assertEqual(self.downloads.read("idp_terms.txt"), b"the provider's terms")

        # Its close button closes it; the page that opened it sees that.
        popup.request_close()
        self.wait_for_popup_gone(handle, popup)
        self.wait_for(lambda: self.js("return idp.popupClosed;") is True, message="the opener to see closed")
        self.assertIsNone(self.js("return idp.user;"))
        self.assert_stayed()
        self.browser.clear()
        self.assert_nothing_left()


class RedirectSignInTest(SignInTestCase):

    def test_sign_in_by_redirect_stays_in_the_main_window(self):
        # A new window the page asked for first, which only moved within
        # this page, leaves nothing behind that would take the redirect.
        self.assertTrue(self.from_click("return window.open('#signin') !== null;"))
        self.wait_for_url(APP + "#signin")
        self.click("redirectSignIn")
        self.wait_for(lambda: self.current_url().startswith(AUTHORIZE + "?mode=redirect"),
                      message="the provider's page in the main window")
        self.wait_for_page_loaded()
        self.click("allow")
        self.wait_for_url(APP)
        self.assertEqual(self.signed_in_user(), "bob")
        [callback] = self.site.requests("/idp/callback")
        self.assertIn("idp_state=r-state", callback.headers.get("cookie", ""))
        self.assert_nothing_left()


class RedirectorTest(SignInTestCase):
    """Links to other sites through the application's redirectors, asked for
    in a new window: routed by where they end, each request made once."""

    def wait_for_new_main_view(self, old):
        """WebDriver follows the main window's view once a followed page has
        become its page in a view of its own."""
        self.wait_for(lambda: old not in self.handles(), message="the main window's view replaced")
        [handle] = self.handles()
        with self.program_alive():
            self.driver.switch_to.window(handle)

    def test_new_windows_go_where_their_navigation_ends(self):
        out302 = OTHER_ORIGIN + "/second?from=out302"
        out_script = OTHER_ORIGIN + "/second?from=outscript"
        go_script = OTHER_ORIGIN + "/second?from=goscript"
        confirm = ORIGIN + "/idp/out_confirm?url=" + urllib.parse.quote(OTHER_ORIGIN + "/second?from=confirm", safe="")
        own = ORIGIN + "/second?from=outown"
        own_script = ORIGIN + "/second?from=outscriptown"
        cases = [
            # (case, how, the redirector, what the system browser gets, where the main window goes,
            #  what the program asks of /second on either site)
            ("302 redirector", lambda: self.click("out302"), "/idp/out?", [out302], APP, []),
            ("redirector page", lambda: self.click("outScript"), "/idp/out_script?", [out_script], APP, []),
            ("redirector page that stays", lambda: self.click("outConfirm"), "/idp/out_confirm?", [], confirm, []),
            ("redirector without the address", lambda: self.click("goOpaque"), "/idp/go/other",
             [OTHER_ORIGIN + "/second?from=opaque"], APP, []),
            # Loaded in the main window; its page moving on is told from a
            # frame's by the answer, after the other site's request, and the
            # window goes back to its page.
            ("redirector page without the address", lambda: self.click("goScript"), "/idp/go/script", [go_script],
             APP, [go_script]),
            # Another site's frame is no page moving on.
            ("a page that adds another site's frame", lambda: self.click("lateFrame"), "/idp/late_frame", [],
             ORIGIN + "/idp/late_frame", [OTHER_ORIGIN + "/second?from=frame"]),
            ("302 redirector to this site", lambda: self.click("outOwn"), "/idp/out?", [], own, [own]),
            ("redirector page to this site", lambda: self.click("outScriptOwn"), "/idp/out_script?", [], own_script,
             [own_script]),
            ("middle click, 302 redirector", lambda: self.middle_click("out302"), "/idp/out?", [out302], APP, []),
            ("middle click, redirector page", lambda: self.middle_click("outScript"), "/idp/out_script?",
             [out_script], APP, []),
            ("Open Link in New Window, redirector page", lambda: self.open_in_new_window("outScript"),
             "/idp/out_script?", [out_script], APP, []),
            ("a file whose address names another site", lambda: self.click("fileNamingOther"), "/attachment?", [],
             APP, []),
        ]
        for name, act, redirector, opened, goes_to, seconds in cases:
            with self.subTest(name):
                self.fresh_start()
                main_view = self.driver.current_window_handle
                act()
                if redirector == "/attachment?":
                    self.assertEqual(self.downloads.wait_for_files(["idp_file.txt"]), ["idp_file.txt"])
                    self.assertEqual(self.downloads.read("idp_file.txt"), b"file body")
                if goes_to == confirm:
                    # The followed page itself, with the page scripts, titled.
                    self.wait_for_new_main_view(main_view)
                    self.wait_for_url(confirm)
                    self.assertEqual(self.js("return typeof showUrlModal;"), "function")
                    self.wait_for(lambda: self.window.name()[0] == "Leave?", message="the window titled by the page")
                if redirector == "/idp/go/script":
                    # The fixture's pages are not kept by the engine's
                    # back-forward cache (no-store over https): the window
                    # shows its page again, loaded anew.
                    self.browser.wait_for_opened()
                    self.wait_for_url(APP)
                    self.settle()
                    self.assertEqual(self.browser.opened(), opened)
                    self.assertEqual(len(self.site.requests("/idp_app")), 1)
                else:
                    self.assert_went(goes_to, opened)
                    self.assertEqual(self.site.requests("/idp_app"), [])
                self.assertEqual(self.handles(), [self.driver.current_window_handle], "a window stayed open")
                # One request for the redirector, from the program; an address
                # of another site it leads to is the system browser's to ask for.
                self.assertEqual(len(self.site.requests(redirector)), 1, self.site.requests())
                self.assertEqual([(r.port, r.path) for r in self.site.requests("/second")],
                                 [port_and_path(address) for address in seconds])


class QuitWithPopupTest(harness.ProgramTestCase):
    """A pop-up window never outlives a quit and is not restored."""

    def test_a_popup_closes_with_the_program_and_stays_closed(self):
        self.go(APP)
        self.wait_for_page_loaded()
        self.wait_for(lambda: self.js("return typeof signInWithPopup;") == "function", message="the page")
        with self.program_alive():
            self.driver.find_element("id", "popupSignIn").click()
        self.wait_for(lambda: len(program_windows(self.program_pid)) == 2, message="the pop-up window")
        pid = self.program_pid
        os.kill(pid, signal.SIGTERM)
        self.wait_for(lambda: not harness.is_running(pid), timeout=20, message="the program to quit")
        with open(self.folders.window_state_file, "rb") as f:
            self.assertEqual(list(decode_states(f.read())), [LABEL])

        self.stop_program()
        self.launch()
        self.wait_for_page_loaded()
        self.assertEqual(len(program_windows(self.program_pid)), 1)
        with self.program_alive():
            self.assertEqual(len(self.driver.window_handles), 1)


class BasicAuthenticationTest(harness.ProgramTestCase):
    """A 401 with Basic authentication gets the engine's own dialog, answered
    with real keys (the dialog is drawn in the web view, outside the
    accessibility tree): the credentials hold for the session; Cancel shows
    the 401 page."""

    def setUp(self):
        super().setUp()
        self.go(APP)
        self.wait_for_page_loaded()

    def ask_for_the_page(self):
        """Asks for it as a link would (driver.get() would wait for a load
        that the dialog holds up), and waits for the dialog's question."""
        self.site.clear_requests()
        self.js("location.href = '/idp/basic';")
        self.wait_for(lambda: self.site.requests("/idp/basic"), message="the site's 401")
        [asked] = self.site.requests("/idp/basic")
        self.assertNotIn("authorization", asked.headers)
        desktop_session.focus(self.window)
        # WebDriver waits for the load the dialog holds up: nothing shows it is
        # up but the 401 having come, and a moment for the dialog to take the keys.
        time.sleep(DIALOG_UP_SECONDS)

    def heading(self):
        return self.js("const h = document.querySelector('h1'); return h ? h.id : null;")

    def test_credentials_for_the_session(self):
        self.ask_for_the_page()
        desktop_session.type_text(harness.server.IDP_BASIC_USER)
        harness.run_tool("xdotool", "key", "Tab")
        desktop_session.type_text(harness.server.IDP_BASIC_PASSWORD)
        harness.run_tool("xdotool", "key", "Return")
        self.wait_for(lambda: self.current_url() == ORIGIN + "/idp/basic" and self.heading() == "welcome",
                      message="the page behind the password")
        self.assertEqual(self.window.name()[0], "Behind Basic")
        # Asked again in this session: the credentials go along, no dialog.
        self.go(APP)
        self.site.clear_requests()
        self.js("location.href = '/idp/basic';")
        self.wait_for(lambda: self.current_url() == ORIGIN + "/idp/basic" and self.heading() == "welcome",
                      message="the page again, without a dialog")
        self.assertTrue(all(r.headers.get("authorization") for r in self.site.requests("/idp/basic")))

    def test_cancel_shows_the_401_page(self):
        self.ask_for_the_page()
        # From the user name: the password, "Remember password", Cancel.
        harness.run_tool("xdotool", "key", "Tab", "Tab", "Tab", "Return")
        self.wait_for(lambda: self.current_url() == ORIGIN + "/idp/basic" and self.heading() == "unauthorized",
                      message="the 401 page")
        self.assertEqual(len(self.site.requests("/idp/basic")), 1)


if __name__ == "__main__":
    unittest.main()
