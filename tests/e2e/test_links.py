"""Links, downloads and pop-ups in the real program's main window: which
clicks become host downloads, which go to the system browser, which the web
view follows; files a page builds in memory; window.open; responses the web
view downloads by itself; the drag strip's double click."""

import atexit
import base64
import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import harness
from dl_support import ORIGIN, OTHER_ORIGIN, RecordedSiteTestCase, fixture_file

LINKS = ORIGIN + "/dl_links"
SECOND_PAGE = harness.server.render_page("second", ORIGIN)
SIGNED_IN_BODY = b"for the signed-in only\x00\xff\n"


# Larger than the engine's first reads: the download runs for a while.
LARGE_BODY = bytes(range(256)) * (9 * 4096)


def signed_in_attachment(body, filename):
    """A route that sends `body` as an attachment to signed-in clients only."""
    def respond(handler):
        if handler.cookies.get(harness.server.LOGIN_COOKIE) != harness.server.LOGIN_COOKIE_VALUE:
            return harness.server.Response(status=403, body=b"not signed in\n", content_type="text/plain")
        return harness.server.Response(
            body=body, content_type="application/octet-stream",
            headers=[("Content-Disposition", f'attachment; filename="{filename}"')])
    return respond


def large_file_for_one_request():
    """A file made for one request: any later one gets a sign-in page."""
    answered = []

    def respond(handler):
        if not answered:
            answered.append(handler.path)
            return harness.server.Response(
                body=LARGE_BODY, content_type="application/octet-stream",
                headers=[("Content-Disposition", 'attachment; filename="once.bin"')])
        return harness.server.Response(body=b"<!doctype html><title>Sign in</title><form></form>")
    return respond


class LinkTestCase(RecordedSiteTestCase):
    """Every test starts on a fresh copy of the links page."""

    home = LINKS

    @classmethod
    def setUpClass(cls):
        harness.fixture_site().add_route("/dl_signed_in_attachment",
                                         signed_in_attachment(SIGNED_IN_BODY, "signed in.bin"))
        harness.fixture_site().add_route("/dl_large_signed_in_attachment",
                                         signed_in_attachment(LARGE_BODY, "large signed in.bin"))
        harness.fixture_site().add_route("/dl_large_once", large_file_for_one_request())
        super().setUpClass()

    def click(self, element_id, modifier=None):
        element = self.driver.find_element(By.ID, element_id)
        with self.program_alive():
            if modifier is None:
                element.click()
            else:
                ActionChains(self.driver).key_down(modifier).click(element).key_up(modifier).perform()


class LinkClickTest(LinkTestCase):

    def test_same_site_file_links_are_saved_by_the_host(self):
        cases = [
            # (case, link, modifier, saved as, bytes, path the host fetched)
            ("upper-case extension", "fileUpperCase", None, "dl_report.PDF", fixture_file("dl_report.PDF"),
             "/files/dl_report.PDF"),
            ("download attribute names the file", "namedDownload", None, "dl_named.txt", SECOND_PAGE,
             "/second"),
            ("Control on a page link", "plainLink", Keys.CONTROL, "second", SECOND_PAGE, "/second"),
        ]
        for name, link, modifier, saved_as, content, path in cases:
            with self.subTest(name):
                self.fresh_start()
                self.click(link, modifier)
                self.assert_saved_once(saved_as, content)
                self.assert_stayed()
                self.assertEqual(len(self.host_requests(path)), 1, "fetched by the host")
                self.assertEqual(self.web_view_requests(path), [], "also fetched by the web view")

    def test_query_after_the_extension_is_followed(self):
        for link, path in [("fileWithQuery", "/files/dl_notes.txt?version=2"),
                           ("pdfWithQuery", "/files/dl_manual.pdf?version=2")]:
            with self.subTest(link):
                self.fresh_start()
                self.click(link)
                self.wait_for_url(ORIGIN + path)
                self.settle()
                self.assertEqual(len(self.web_view_requests(path)), 1)
                self.assertEqual(self.host_requests("/files/"), [])
                self.assertEqual(self.downloads.entries(), [])
                self.assertEqual(self.records.bridge_calls(), [])

    def test_links_to_another_host(self):
        cases = [
            # (case, link, what the system browser gets, where the main window goes)
            ("_blank", "otherBlank", [OTHER_ORIGIN + "/second?from=blank"], LINKS),
            ("_new", "otherNew", [OTHER_ORIGIN + "/second?from=new"], LINKS),
            ("file there, _blank", "otherFileBlank", [OTHER_ORIGIN + "/files/dl_report.PDF"], LINKS),
            ("mailto, _blank", "mailBlank", ["mailto:someone@example.org?subject=Fixture"], LINKS),
            ("file: address, _blank", "localFileBlank", [], LINKS),
            ("no target", "otherPlain", [], OTHER_ORIGIN + "/second?from=plain"),
        ]
        for name, link, opened, goes_to in cases:
            with self.subTest(name):
                self.fresh_start()
                self.click(link)
                self.assert_went(goes_to, opened)
                # Unset as the program was given them, whatever the engine gets.
                self.assertEqual(self.browser.environments(), [("-", "-")] * len(opened))
                self.assertEqual(self.downloads.entries(), [])
                self.assertEqual(self.site.requests("/files/"), [], "the file was fetched")

    def test_new_windows_no_script_took(self):
        cases = [
            # (case, how, what the system browser gets, where the main window goes)
            ("form to this site", lambda: self.click("formOwnSubmit"), [], ORIGIN + "/second?from=form"),
            ("form to another host", lambda: self.click("formOtherSubmit"),
             [OTHER_ORIGIN + "/second?from=form"], LINKS),
            ("middle click, this site", lambda: self.middle_click("sameSiteBlank"), [], ORIGIN + "/second"),
            ("middle click, another host, _blank", lambda: self.middle_click("otherBlank"),
             [OTHER_ORIGIN + "/second?from=blank"], LINKS),
            ("middle click, another host, no target", lambda: self.middle_click("otherPlain"),
             [OTHER_ORIGIN + "/second?from=plain"], LINKS),
        ]
        for name, act, opened, goes_to in cases:
            with self.subTest(name):
                self.fresh_start()
                act()
                self.assert_went(goes_to, opened)
                with self.program_alive():
                    self.assertEqual(len(self.driver.window_handles), 1, "a second window opened")


class LaunchEnvironmentTest(LinkTestCase):
    """The engine's processes start with the user's LD_PRELOAD as it was, and
    without a GPU on the engine's older drawing path; programs the browser or
    a file opens in start with the environment the program was given."""

    USER_PRELOAD = "libm.so.6"

    @classmethod
    def program_env(cls):
        return {"LD_PRELOAD": cls.USER_PRELOAD}

    def engine_environments(self):
        """The (LD_PRELOAD, WEBKIT_DISABLE_DMABUF_RENDERER) the engine's
        processes started with."""
        engine = [pid for pid in harness.descendants_of(self.program_pid)
                  if os.path.basename(harness.process_exe(pid) or "").startswith("WebKit")]
        self.assertTrue(engine, "no engine process")
        found = set()
        for pid in engine:
            with open(f"/proc/{pid}/environ", "rb") as f:
                variables = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
            found.add(tuple(variables.get(name, b"-").decode()
                            for name in (b"LD_PRELOAD", b"WEBKIT_DISABLE_DMABUF_RENDERER")))
        return found

    def test_engine_processes_get_their_environment_and_launched_programs_do_not(self):
        [(preload, renderer)] = self.engine_environments()
        has_gpu = os.path.isdir("/dev/dri") and any(name.startswith("renderD") for name in os.listdir("/dev/dri"))
        self.assertEqual(renderer, "-" if has_gpu else "1")
        self.assertEqual(preload, self.USER_PRELOAD, "the engine's LD_PRELOAD")

        self.click("otherBlank")
        self.assert_went(LINKS, [OTHER_ORIGIN + "/second?from=blank"])
        self.assertEqual(self.browser.environments(), [(self.USER_PRELOAD, "-")])


class PageBuiltFileTest(LinkTestCase):
    """Links a page makes with document.createElement and clicks without
    putting them into the document."""

    CLICK_UNATTACHED = """
        const [href, name, revoke] = arguments;
        const link = document.createElement("a");
        link.href = href;
        if (name) link.download = name;
        link.click();
        if (revoke) URL.revokeObjectURL(href);
    """

    def test_object_url_and_data_url_are_saved_once(self):
        content = bytes((i * 31 + 7) & 255 for i in range(300000))
        small = bytes(range(256)) * 3
        cases = [
            ("object URL", "blob", "built in memory.bin", content),
            # The usual pattern; the revoked URL's data must not stay with the page.
            ("object URL revoked right after the click", "revoked", "revoked.bin", small),
            ("base64 data URL", "data", "decoded.bin", small),
        ]
        for name, kind, saved_as, expected in cases:
            with self.subTest(name):
                self.fresh_start()
                if kind in ("blob", "revoked"):
                    href = self.js_async("""
                        const [b64, done] = arguments;
                        const text = atob(b64);
                        const bytes = new Uint8Array(text.length);
                        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
                        done(URL.createObjectURL(new Blob([bytes], {type: "application/octet-stream"})));
                    """, base64.b64encode(expected).decode())
                    self.assertTrue(href.startswith("blob:"), href)
                else:
                    href = "data:application/octet-stream;base64," + base64.b64encode(expected).decode()
                self.js(self.CLICK_UNATTACHED, href, saved_as, kind == "revoked")
                self.assertEqual(self.js("return blobToUrlCaches.has(arguments[0]);", href), kind == "blob")
                self.assert_saved_once(saved_as, expected)
                self.assert_stayed()
                self.assertEqual(self.browser.opened(), [])

    def test_unattached_file_link_on_this_site_is_saved_by_the_host(self):
        # The system browser is not signed in to the site; the host's request carries the session.
        self.js(self.CLICK_UNATTACHED, "/files/dl_notes.txt", None)
        self.assert_saved_once("dl_notes.txt", fixture_file("dl_notes.txt"))
        self.assert_stayed()
        self.assertEqual(self.browser.opened(), [])
        self.assertEqual(len(self.host_requests("/files/dl_notes.txt")), 1)


class PopupTest(LinkTestCase):
    """window.open in the main window. One with features (a size, a position,
    "popup") opens a pop-up window of the program; any other goes where its
    address leads: an address of this site loads in the main window, another
    site goes to the system browser. Only the user's gesture opens either."""

    OPEN = "const w = window.open(...args); window.e2ePopup = w; return w !== null;"

    def handles(self):
        with self.program_alive():
            return self.driver.window_handles

    def popup_address(self, main_handle):
        """The address the one pop-up window shows, read in it."""
        [popup] = self.wait_for(lambda: [h for h in self.handles() if h != main_handle] or None,
                                message="a pop-up window")
        with self.program_alive():
            self.driver.switch_to.window(popup)
            try:
                return self.wait_for(lambda: self.current_url() not in ("", "about:blank") and self.current_url(),
                                     message="the pop-up's page")
            finally:
                self.driver.switch_to.window(main_handle)

    def test_window_open(self):
        target = ORIGIN + "/second?from=popup"
        other = OTHER_ORIGIN + "/second?from=popup"
        page_with_query = LINKS + "?page=1"
        cases = [
            # (case, page, arguments, window.open gives a window, what the pop-up window shows,
            #  what the system browser gets, where the main window goes)
            ("sized pop-up", LINKS, [target, "signin", "width=500,height=600"], True, target, [], LINKS),
            ("height only", LINKS, [target, "signin", "scrollbars=yes,height=300"], True, target, [], LINKS),
            ("sized pop-up to another site", LINKS, [other, "signin", "width=500,height=600"], True, other, [],
             LINKS),
            ("position only", LINKS, [other, "signin", "left=40,top=50"], True, other, [], LINKS),
            ("the popup keyword", LINKS, [other, "signin", "popup"], True, other, [], LINKS),
            ("Sign in with Apple's window name", LINKS, [other, "AppleAuthentication", "width=500,height=600"],
             True, other, [], LINKS),
            ("no features", LINKS, [target], True, None, [], target),
            ("no features, relative address", page_with_query, ["second?from=relative"], True, None, [],
             ORIGIN + "/second?from=relative"),
            ("no features, fragment only", page_with_query, ["#part"], True, None, [], page_with_query + "#part"),
            # noopener: the page gets no window, as in a browser.
            ("features without a size", LINKS, [target, "_blank", "noopener"], False, None, [], target),
            ("popup=0", LINKS, [target, "_blank", "popup=0"], True, None, [], target),
            ("another site", LINKS, [other], True, None, [other], LINKS),
            ("another site, features without a size", LINKS, [other, "_blank", "noopener"], False, None, [other],
             LINKS),
        ]
        for name, page, args, gives_window, popup_shows, opened, goes_to in cases:
            with self.subTest(name):
                self.fresh_start(page)
                main_handle = self.driver.current_window_handle
                self.assertEqual(self.from_click(self.OPEN, *args), gives_window)
                if popup_shows:
                    self.assertEqual(self.popup_address(main_handle), popup_shows)
                    self.js("window.e2ePopup.close();")
                    self.wait_for(lambda: self.handles() == [main_handle], message="the pop-up window to close")
                if opened:
                    self.browser.wait_for_opened(len(opened))
                if goes_to == page:
                    self.assert_stayed(page)
                elif goes_to.startswith(page + "#"):
                    # A fragment of the same page scrolls it; the page stays.
                    self.wait_for_url(goes_to)
                    self.assertTrue(self.still_same_page(), "the page was replaced")
                else:
                    self.wait_for_url(goes_to)
                    self.wait_for_page_loaded()
                    self.settle()
                self.assertEqual(self.browser.opened(), opened)
                self.assertEqual(self.handles(), [main_handle], "a window stayed open")
                if goes_to.startswith(LINKS):
                    # Routed by the program itself, not through the page bridge.
                    self.assertEqual(self.records.bridge_calls("shell:open_url"), [])

    def test_without_the_users_gesture(self):
        # A page's script on its own may load the site's pages in the main
        # window, as it may navigate, but opens no window and no browser.
        target = ORIGIN + "/second?from=script"
        other = OTHER_ORIGIN + "/second?from=script"
        cases = [
            # (case, arguments, where the main window goes)
            ("sized pop-up", [target, "signin", "width=500,height=600"], LINKS),
            ("sized pop-up to another site", [other, "signin", "width=500,height=600"], LINKS),
            ("another site", [other], LINKS),
            ("this site", [target], target),
        ]
        for name, args, goes_to in cases:
            with self.subTest(name):
                self.fresh_start()
                main_handle = self.driver.current_window_handle
                self.js("window.open(...arguments);", *args)
                if goes_to == LINKS:
                    self.assert_stayed()
                else:
                    self.wait_for_url(goes_to)
                    self.settle()
                self.assertEqual(self.browser.opened(), [])
                self.assertEqual(self.handles(), [main_handle], "a window opened")

    def test_window_open_on_data_and_blob_pages_is_the_engines(self):
        # No page scripts stand in for window.open: an address that cannot be
        # resolved against the page's throws, as in a browser; an empty one
        # gives a window. A data: document has an origin of its own, so no
        # bridge; a blob: document has its maker's.
        pages = [
            ("data: page", lambda: self.driver.get("data:text/html,<title>data</title><p>data page</p>"),
             "undefined"),
            ("blob: page", lambda: self.js("location.href = URL.createObjectURL("
                                           "new Blob(['<title>blob</title><p>blob page</p>'], {type: 'text/html'}));"),
             "object"),
        ]
        for name, go, bridge in pages:
            with self.subTest(name):
                self.fresh_start()
                with self.program_alive():
                    go()
                self.wait_for(lambda: self.js("return !!document.getElementById('pack-top-dom');"),
                              message="the page scripts")
                outcome = self.js("return ['second', ''].map((address) => {"
                                  " try { return window.open(address) !== null; } catch (error) { return error.name; } });")
                self.assertEqual(outcome, ["SyntaxError", True])
                self.settle()
                self.assertEqual(self.browser.opened(), [])
                self.assertEqual(self.js("return typeof window.sorvaniBridge;"), bridge)

    def test_frames_of_other_sites_cannot_launch_the_browser(self):
        # Scripted clicks and pop-ups, with no user gesture, from a frame of another site.
        self.go(ORIGIN + "/frame_host?frame=" + OTHER_ORIGIN + "/popup_flood")
        self.wait_for(lambda: self.js("return window.frameOutcome && window.frameOutcome.result;") == "flooded",
                      message="the frame's scripted clicks")
        self.settle()
        self.assertEqual(self.browser.opened(), [])
        with self.program_alive():
            self.assertEqual(len(self.driver.window_handles), 1, "a second window opened")


class WebViewDownloadTest(LinkTestCase):
    """Responses the web view turns into downloads itself."""

    def test_attachment_responses_are_saved_once_under_their_names(self):
        # Signs the web view in; the host's own HTTP client never has this cookie.
        self.go(ORIGIN + "/cookie/login?next=/dl_links")
        self.wait_for_url(LINKS)
        cases = [
            # (case, link, saved as, bytes)
            ("attachment", "attachment", "dl_announced.txt", b"announced body"),
            ("attachment for the signed-in", "signedInAttachment", "signed in.bin", SIGNED_IN_BODY),
            ("type the web view cannot show", "signedInNoExtension", "dl_private", fixture_file("dl_private")),
        ]
        for name, link, saved_as, content in cases:
            with self.subTest(name):
                self.fresh_start()
                self.click(link)
                self.assert_saved_once(saved_as, content)
                self.assert_stayed()

    def test_large_attachments_are_saved_from_the_clicks_own_answer(self):
        self.go(ORIGIN + "/cookie/login?next=/dl_links")
        self.wait_for_url(LINKS)
        self.fresh_start()
        self.click("largeSignedInAttachment")
        self.assert_saved_once("large signed in.bin", LARGE_BODY)
        self.assert_stayed()
        fetched = self.site.requests("/dl_large_signed_in_attachment")
        self.assertEqual(len(fetched), 1, "asked for more than once")
        self.assertEqual(self.web_view_requests("/dl_large_signed_in_attachment"), fetched)

    def test_a_large_file_made_for_one_request_is_saved(self):
        self.click("largeOnce")
        self.assert_saved_once("once.bin", LARGE_BODY)
        self.assert_stayed()
        self.assertEqual(len(self.site.requests("/dl_large_once")), 1)


HOSTS_FILE = "/etc/hosts"
# Each run's own: runs side by side (with and without the strict policy) each
# add the names, and one taking its line away must leave the other's.
HOSTS_MARK = f"# added by sorvani e2e test_links, process {os.getpid()}"
NO_DOWNLOAD_HOST = "devhints.io"
EXTERNAL_TARGET_HOST = "standardebooks.org"


def add_host_names():
    """Points the two listed sites' names at this machine; the web view
    resolves names through the system resolver, which reads /etc/hosts."""
    if not os.access(HOSTS_FILE, os.W_OK):
        raise unittest.SkipTest(f"{HOSTS_FILE} is not writable, so {NO_DOWNLOAD_HOST} and "
                                f"{EXTERNAL_TARGET_HOST} cannot be served from here")
    with open(HOSTS_FILE) as f:
        text = f.read()
    atexit.register(remove_host_names)  # also when the class's clean-up never runs
    with open(HOSTS_FILE, "a") as f:
        if text and not text.endswith("\n"):
            f.write("\n")
        f.write(f"127.0.0.1 {NO_DOWNLOAD_HOST} {EXTERNAL_TARGET_HOST} {HOSTS_MARK}\n")


def remove_host_names():
    # Only our own line goes: another program may have changed the file since.
    with open(HOSTS_FILE) as f:
        lines = f.readlines()
    kept = [line for line in lines if not line.rstrip("\n").endswith(HOSTS_MARK)]
    if kept != lines:
        with open(HOSTS_FILE, "w") as f:  # in place: the file may be a mount point
            f.writelines(kept)


class SiteListTest(LinkTestCase):
    """The sites whose links the page scripts treat differently, served from
    the fixture site under their own names, which the test build lets call the
    host as a build for one of them would."""

    @classmethod
    def setUpClass(cls):
        add_host_names()
        cls.addClassCleanup(remove_host_names)
        super().setUpClass()

    def test_listed_sites(self):
        port = harness.server.PORT
        no_download = f"https://{NO_DOWNLOAD_HOST}:{port}"
        external_target = f"https://{EXTERNAL_TARGET_HOST}:{port}"
        main_site = ORIGIN + "/second?from=main"
        cases = [
            # (site, link, bridge calls the page makes, where the main window goes, what the browser gets)
            (ORIGIN, "plainFile",
             [("download_file", {"params": {"url": ORIGIN + "/files/dl_notes.txt", "filename": "dl_notes.txt"}})],
             ORIGIN + "/dl_links", []),
            (no_download, "plainFile", [], no_download + "/files/dl_notes.txt", []),
            (no_download, "fileUpperCase", [], no_download + "/files/dl_report.PDF", []),
            (ORIGIN, "mainSite", [], main_site, []),
            (external_target, "mainSite", [("shell:open_url", {"url": main_site})], external_target + "/dl_links",
             [main_site]),
            (external_target, "plainLink", [], external_target + "/second", []),
        ]
        for site, link, calls, goes_to, opened in cases:
            with self.subTest(site=site, link=link):
                self.fresh_start(site + "/dl_links")
                self.click(link)
                if goes_to == site + "/dl_links":
                    self.assert_stayed(goes_to)
                else:
                    self.wait_for_url(goes_to)
                    self.settle()
                if calls:
                    self.wait_for(lambda: len(self.records.bridge_calls()) >= len(calls),
                                  message=f"bridge calls {calls}")
                self.assertEqual([(c["command"], c["args"]) for c in self.records.bridge_calls()], calls)
                if opened:
                    self.browser.wait_for_opened(len(opened))
                self.assertEqual(self.browser.opened(), opened)


class DragStripTest(LinkTestCase):

    def double_click_strip(self):
        self.js("document.getElementById('pack-top-dom').dispatchEvent("
                "new MouseEvent('dblclick', {bubbles: true, detail: 2}));")

    def bridge_fullscreen(self):
        return self.js_async("const done = arguments[0]; sorvaniBridge.isFullscreen().then(done, (e) => done('error: ' + e));")

    def test_double_click_toggles_full_screen(self):
        self.addCleanup(lambda: self.js_async("sorvaniBridge.setFullscreen(false).then(arguments[0], arguments[0]);"))
        self.assertFalse(self.bridge_fullscreen())
        for wanted in (True, False):
            with self.subTest(full_screen=wanted):
                self.double_click_strip()
                self.wait_for(lambda: ("_NET_WM_STATE_FULLSCREEN" in self.window.net_wm_state()) == wanted,
                              message=f"full screen {wanted} in _NET_WM_STATE")
                self.wait_for(lambda: self.bridge_fullscreen() == wanted, message=f"isFullscreen() == {wanted}")


class OpenUrlTest(LinkTestCase):

    def open_url(self, address):
        return self.js_async("const [address, done] = arguments;"
                             "sorvaniBridge.openUrl(address).then(() => done('opened'), (e) => done(String(e)));",
                             address)

    def test_scheme_names_in_any_case(self):
        cases = [
            # (address, what the page gets, what the system browser gets)
            ("HTTP://localhost:48443/second?from=capitals", "opened", ["HTTP://localhost:48443/second?from=capitals"]),
            ("hTTpS://localhost:48443/second", "opened", ["hTTpS://localhost:48443/second"]),
            ("MAILTO:someone@example.org", "opened", ["MAILTO:someone@example.org"]),
            ("FILE:///etc/hostname", "only http, https and mailto addresses open in the browser", []),
        ]
        for address, answer, opened in cases:
            with self.subTest(address):
                self.fresh_start()
                self.assertEqual(self.open_url(address), answer)
                if opened:
                    self.browser.wait_for_opened()
                self.settle()
                self.assertEqual(self.browser.opened(), opened)


if __name__ == "__main__":
    unittest.main()
