"""The style sheets the program adds to every page: the classes hidden on any
site, no scrollbar on the root element, and on Linux no top-padding sheet."""

import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import harness
from class_program import ClassProgramTestCase

ORIGIN = harness.server.ORIGIN
OTHER_ORIGIN = harness.server.OTHER_ORIGIN


class SiteStyleTest(ClassProgramTestCase):

    @classmethod
    def prepare_class_home(cls, folders):
        # Classic scrollbars that take room: with GTK's overlay scrollbars a
        # root scrollbar would not change the page's width either way.
        os.makedirs(os.path.join(folders.config, "gtk-3.0"))
        with open(os.path.join(folders.config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-overlay-scrolling = false\n")

    # page_style runs on the window's DOMContentLoaded, after the other page scripts.
    page_ready = "document.getElementById('mivoUrlModal')"

    def test_classes_hidden_on_any_site(self):
        # Also on a site whose policy allows no inline style sheets.
        strict_page = harness.server.Response(
            body=harness.server.render_page("ui_styles", ORIGIN),
            headers=[("Content-Security-Policy", "style-src 'self'")])
        self.site.add_route("/ui_styles_strict", lambda handler: strict_page)
        self.addCleanup(self.site.remove_route, "/ui_styles_strict")

        for url in (ORIGIN + "/ui_styles", OTHER_ORIGIN + "/ui_styles", ORIGIN + "/ui_styles_strict"):
            with self.subTest(url):
                self.open_page(url)
                displays = self.js("""
                    const out = {hidden: {}, shown: {}};
                    for (const kind of ["hidden", "shown"]) {
                        for (const node of document.querySelectorAll(`[data-${kind}]`)) {
                            out[kind][node.textContent] = getComputedStyle(node).display;
                        }
                    }
                    return out;""")
                self.assertEqual(len(displays["hidden"]), 7)
                self.assertEqual({k: v for k, v in displays["hidden"].items() if v != "none"}, {},
                                 "elements that should be hidden")
                self.assertEqual([k for k, v in displays["shown"].items() if v == "none"], [],
                                 "elements hidden that match none of the classes")

    def test_no_root_scrollbar_yet_the_page_scrolls(self):
        self.open_page(ORIGIN + "/ui_long")
        sizes = self.js("""
            const box = document.getElementById("box");
            return {boxScrollbar: box.offsetWidth - box.clientWidth,
                    rootScrollbar: window.innerWidth - document.documentElement.clientWidth,
                    overflow: document.documentElement.scrollHeight - window.innerHeight};""")
        self.assertGreater(sizes["boxScrollbar"], 0,
                           f"scrollbars take no room here, so the root's cannot be seen {sizes}")
        self.assertGreater(sizes["overflow"], 3000, sizes)
        self.assertEqual(sizes["rootScrollbar"], 0, sizes)

        scroll_y = lambda: self.js("return window.scrollY;")  # noqa: E731
        # A real wheel turn over the page itself, not over the inner box at its
        # top left (WebDriver's wheel actions do not reliably reach the page here).
        window = self.window
        window.activate()
        info = window.info()
        left, _, top, _ = window.frame_extents()
        x, y = info["x"] + left + 600, info["y"] + top + 400
        # GTK takes the first wheel event of a pointer as the baseline for the
        # ones that follow and scrolls nothing for it: turn the wheel three notches.
        harness.run_tool("xdotool", "mousemove", str(x), str(y))
        harness.run_tool("xdotool", "click", "--repeat", "3", "--delay", "100", "5")
        self.wait_for(lambda: scroll_y() > 0, message="the wheel to scroll the page")

        self.js("window.scrollTo(0, 0);")
        ActionChains(self.driver).send_keys(Keys.PAGE_DOWN).perform()
        self.wait_for(lambda: scroll_y() > 0, message="Page Down to scroll the page")

    def test_only_the_content_sheet_on_linux(self):
        # The window asks for a transparent title bar, but this is no Mac.
        self.open_page(ORIGIN + "/login")
        found = self.js("""
            const strip = document.getElementById("pack-top-dom");
            const r = strip.getBoundingClientRect();
            const sheets = document.adoptedStyleSheets.map((s) => [...s.cssRules].map((rule) => rule.cssText).join("\\n"));
            return {flag: window.mivoWindowTitleTransparent,
                    styleElements: document.querySelectorAll("style").length,
                    sheets: sheets.length,
                    stripRule: sheets.some((text) => text.includes("#pack-top-dom")),
                    contentSheet: sheets.length > 0 && sheets[sheets.length - 1].includes("::-webkit-scrollbar"),
                    strip: [r.height, getComputedStyle(strip).position]};""")
        self.assertEqual(found, {"flag": True, "styleElements": 0, "sheets": 1, "stripRule": False,
                                 "contentSheet": True, "strip": [0, "static"]},
                         "the content sheet alone, adopted, and no style element")


if __name__ == "__main__":
    unittest.main()
