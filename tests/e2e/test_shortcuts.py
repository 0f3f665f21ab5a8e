"""Keyboard shortcuts and the zoom level kept per site, with real key events
(the program's user agent is the Linux one, so the modifier is Control)."""

import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import harness
from class_program import ClassProgramTestCase

ORIGIN = harness.server.ORIGIN
OTHER_ORIGIN = harness.server.OTHER_ORIGIN
LONG_PAGE = ORIGIN + "/ui_long"

# Long enough for a key release that would do something to have done it.
NOTHING_HAPPENS_WAIT = 0.5

ZOOM_STATE = """
    return {stored: localStorage.getItem("htmlZoom"),
            inline: document.documentElement.style.zoom,
            css: Number(getComputedStyle(document.documentElement).zoom),
            innerWidth: window.innerWidth};
"""


class ShortcutTestCase:
    """Key presses and page state, shared by the test classes below."""

    default_page = LONG_PAGE
    # The page scripts install their listeners once the document is parsed.
    page_ready = "document.getElementById('pack-top-dom')"

    def zoom(self):
        """The stored level, the root element's own zoom and the scale the page
        is shown at: the engine's zoom (the view's width over the page's) times
        the root element's."""
        state = self.js(ZOOM_STATE)
        if getattr(self, "_view_width", None) is None:
            self._view_width = self.window.info()["width"]
        engine = self._view_width / state.pop("innerWidth")
        state["scale"] = round(engine * state.pop("css"), 1)
        return state

    def chord(self, modifiers, key):
        """Holds the modifiers, presses and releases key, releases the modifiers."""
        actions = ActionChains(self.driver)
        for modifier in modifiers:
            actions.key_down(modifier)
        actions.key_down(key).key_up(key)
        for modifier in reversed(modifiers):
            actions.key_up(modifier)
        actions.perform()

    def control(self, key, times=1):
        for _ in range(times):
            self.chord([Keys.CONTROL], key)

    def wait_for_zoom(self, stored):
        return self.wait_for(lambda: self.zoom()["stored"] == stored and self.zoom(),
                             message=f"the stored zoom {stored!r} (now {self.zoom()})")


class ShortcutTest(ShortcutTestCase, ClassProgramTestCase):

    def setUp(self):
        super().setUp()
        self.open_page()
        # Each case starts from an origin with no stored level.
        self.js("localStorage.clear(); document.documentElement.style.zoom = '';")

    def test_zoom_steps(self):
        cases = [
            # (case, level stored by the site before the page loads, keys, stored after, scale after)
            ("Control+= zooms in", None, [("=", 1)], "110%", 1.1),
            ("Control++ zooms in", None, [("+", 1)], "110%", 1.1),
            ("Control+- zooms out", None, [("-", 1)], "90%", 0.9),
            ("eleven steps in stop at 200 %", None, [("=", 11)], "200%", 2.0),
            ("eight steps out stop at 30 %", None, [("-", 8)], "30%", 0.3),
            ("steps out and in", "150%", [("-", 2), ("=", 1)], "140%", 1.4),
            ("Control+0 with nothing stored stores 100 %", None, [("0", 1)], "100%", 1.0),
            ("Control+0 after zooming", None, [("=", 3), ("0", 1)], "100%", 1.0),
            # A word the site stored is no level: the step gives NaN%, which the page ignores.
            ("step from a stored word", "big", [("=", 1)], "NaN%", 1.0),
            ("Control+0 repairs a stored word", "big", [("=", 1), ("0", 1)], "100%", 1.0),
        ]
        for name, stored, keys, expected_stored, expected_scale in cases:
            with self.subTest(name):
                self.js("localStorage.clear();")
                if stored is not None:
                    self.js("localStorage.setItem('htmlZoom', arguments[0]);", stored)
                self.open_page()
                for key, times in keys:
                    self.control(key, times)
                self.wait_for_zoom(expected_stored)
                state = self.wait_for(lambda: self.zoom()["scale"] == expected_scale and self.zoom(),
                                      message=f"the page shown at {expected_scale} (now {self.zoom()})")
                # The engine zooms the wrapped site; its root element is not scaled.
                self.assertEqual(state["inline"], "")
                self.assertTrue(self.still_same_page())

    def test_site_globals_of_the_same_names(self):
        # The site's names and the page script's must not meet: neither may
        # break the other's scripts.
        self.open_page(ORIGIN + "/ui_globals")
        site = self.js("return [window.siteLexicalRan === true, typeof shortcuts === 'object' && shortcuts.save,"
                       " typeof zoomIn, handleShortcut];")
        self.assertEqual(site, [True, "Control+S", "string", None], "the site's own globals")
        self.control("=")
        self.wait_for_zoom("110%")
        self.control("0")
        self.wait_for_zoom("100%")
        self.assertIsNone(self.js("return window.siteSetZoomCalls;"), "the site's setZoom was called")

    def test_keys_that_are_no_shortcut(self):
        cases = [
            # (case, the key actions)
            ("Shift+R, upper case", lambda a: a.key_down(Keys.CONTROL).key_down(Keys.SHIFT)
             .key_down("R").key_up("R").key_up(Keys.SHIFT).key_up(Keys.CONTROL)),
            ("Meta+= on Linux", lambda a: a.key_down(Keys.META).key_down("=").key_up("=")
             .key_up(Keys.META)),
            ("Alt+=", lambda a: a.key_down(Keys.ALT).key_down("=").key_up("=").key_up(Keys.ALT)),
            ("= alone", lambda a: a.key_down("=").key_up("=")),
            ("Control+key of no entry", lambda a: a.key_down(Keys.CONTROL).key_down("k")
             .key_up("k").key_up(Keys.CONTROL)),
        ]
        for name, keys in cases:
            with self.subTest(name):
                self.open_page()
                self.js("window.scrollTo(0, 1000);")
                self.site.clear_requests()
                keys(ActionChains(self.driver)).perform()
                time.sleep(NOTHING_HAPPENS_WAIT)
                self.assertTrue(self.still_same_page(), "the page was reloaded or left")
                self.assertEqual(self.zoom(), {"stored": None, "inline": "", "scale": 1.0})
                self.assertEqual(self.js("return window.scrollY;"), 1000)
                self.assertEqual(self.site.requests("/ui_long"), [])

    def test_fires_on_the_press_whichever_key_is_released_first(self):
        ActionChains(self.driver).key_down(Keys.CONTROL).key_down("=").key_up(Keys.CONTROL).key_up("=").perform()
        self.wait_for_zoom("110%")
        ActionChains(self.driver).key_down(Keys.CONTROL).key_down("-").perform()
        self.wait_for_zoom("100%")
        ActionChains(self.driver).key_up("-").key_up(Keys.CONTROL).perform()

    def test_the_pages_own_keys_come_first(self):
        # An editor that outdents on Control+[ and indents on Control+], as a
        # site's SQL editor does, in a page with a page to go back to. One
        # editor takes the keys in its own handler, one in a listener on the
        # window that the site added after the page scripts had theirs.
        self.open_page(ORIGIN + "/second")
        cases = [
            ("the field's own handler", "field.addEventListener('keydown', take);"),
            ("a later listener on the window", "window.addEventListener('keydown', take);"),
        ]
        for name, listen in cases:
            with self.subTest(name):
                self.open_page()
                self.js("""
                    const field = document.createElement("textarea");
                    field.id = "editor";
                    window.editorTook = [];
                    const take = (event) => {
                        if (event.ctrlKey && (event.key === "[" || event.key === "]")) {
                            event.preventDefault();
                            editorTook.push(event.key);
                        }
                    };
                    """ + listen + """
                    document.body.prepend(field);
                    field.focus();""")
                ActionChains(self.driver).send_keys("SELECT 1").perform()
                self.control("[")
                self.control("]")
                self.wait_for(lambda: self.js("return editorTook.length;") == 2, message="the editor's keys")
                time.sleep(NOTHING_HAPPENS_WAIT)
                self.assertTrue(self.still_same_page(), "the page was left")
                self.assertEqual(self.driver.current_url, LONG_PAGE)
                self.assertEqual(self.js("return [document.getElementById('editor').value, editorTook];"),
                                 ["SELECT 1", ["[", "]"]])

        # In a text field, Control with an arrow moves the caret, not the page.
        self.open_page()
        self.js("""
            const field = document.createElement("textarea");
            field.value = "one\\ntwo";
            document.body.append(field);
            window.scrollTo(0, 1000);
            field.focus({preventScroll: true});""")
        self.control(Keys.ARROW_UP)
        time.sleep(NOTHING_HAPPENS_WAIT)
        # The engine may bring the caret into view; the shortcut would go to the top.
        self.assertGreater(self.js("return window.scrollY;"), 0, "the page went to the top")

    def test_history_and_reload(self):
        second = ORIGIN + "/second"
        self.open_page(second)

        self.control("[")
        self.wait_for_url(LONG_PAGE)
        self.wait_for_page_ready()
        self.control("]")
        self.wait_for_url(second)
        self.wait_for_page_ready()

        self.js("window.e2eSamePage = true;")
        self.site.clear_requests()
        self.control("r")
        self.wait_for(lambda: not self.still_same_page(), message="the page to be reloaded")
        self.assertEqual(self.driver.current_url, second)
        self.assertEqual(len(self.site.requests("/second")), 1, "requests for the page")

    def test_top_and_bottom(self):
        # Without the shortcut, Control+arrow scrolls one line here.
        # The body's height lies beyond the last scroll position, which is where it ends up.
        bottom = self.js("return document.documentElement.scrollHeight - window.innerHeight;")
        self.assertGreater(bottom, 3000)
        self.js("window.scrollTo(0, 2000);")
        self.control(Keys.ARROW_DOWN)
        self.wait_for(lambda: self.js("return window.scrollY;") == bottom,
                      message=f"scrolling to the bottom ({bottom})")
        self.js("window.scrollTo(0, 2000);")
        self.control(Keys.ARROW_UP)
        self.wait_for(lambda: self.js("return window.scrollY;") == 0, message="scrolling to the top")


class ZoomPersistenceTest(ShortcutTestCase, harness.ProgramTestCase):
    """The level belongs to the origin: every page of it, reloads and the next
    run of the program show it; another origin keeps its own."""

    def quit_with_control_q(self):
        """Quits as the user does, so the program ends on its own terms."""
        pid = self.program_pid
        self.window.activate()
        self.wait_for(lambda: harness.run_tool("xdotool", "getactivewindow").strip() == str(self.window.id),
                      message="the program's window to have the focus")
        harness.run_tool("xdotool", "key", "ctrl+q")
        self.wait_for(lambda: not harness.is_running(pid), message="the program to quit")
        self.stop_program()

    def test_level_kept_per_origin_across_pages_reloads_and_restarts(self):
        self.wait_for_url(harness.START_URL)
        self.open_page()
        self.control("=", 2)
        self.wait_for_zoom("120%")

        checks = [
            ("reload", self.driver.refresh, LONG_PAGE),
            ("other page of the origin", lambda: self.driver.get(ORIGIN + "/second"), ORIGIN + "/second"),
        ]
        for name, go, url in checks:
            with self.subTest(name):
                go()
                self.wait_for_url(url)
                self.wait_for(lambda: not self.still_same_page(), message="a new page")
                self.wait_for(lambda: self.zoom() == {"stored": "120%", "inline": "", "scale": 1.2},
                              message=f"the stored level applied (now {self.zoom()})")
                self.js("window.e2eSamePage = true;")

        with self.subTest("another origin"):
            self.open_page(OTHER_ORIGIN + "/ui_long")
            self.assertEqual(self.zoom(), {"stored": None, "inline": "", "scale": 1.0})
            self.control("-")
            self.wait_for_zoom("90%")

        with self.subTest("restart"):
            self.quit_with_control_q()
            self.launch()
            self.wait_for_url(harness.START_URL)
            self.wait_for_page_loaded()
            self.wait_for(lambda: self.zoom()["scale"] == 1.2,
                          message=f"the level on the start page (now {self.zoom()})")
            self.open_page(OTHER_ORIGIN + "/ui_long")
            self.wait_for(lambda: self.zoom()["inline"] == "90%",
                          message=f"the other origin's level (now {self.zoom()})")


if __name__ == "__main__":
    unittest.main()
