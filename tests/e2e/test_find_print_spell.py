"""Find in page (Control+F), printing (Control+P) and spell-checking in the
real program. The find bar, the print dialog and the context menu's spelling
items are read through the accessibility tree on the test's own session bus;
keys and clicks are real ones in the X display."""

import re
import time
import unittest

import desktop_session
import harness
from class_program import ClassProgramTestCase

ORIGIN = harness.server.ORIGIN
FIND_PAGE = ORIGIN + "/find_in_page"
SPELL_PAGE = ORIGIN + "/spell_field"

# Long enough for a bar or a dialog that would come to have come.
NOTHING_HAPPENS_WAIT = 1.5
COUNT = re.compile(r"^(\d+ of \d+|No matches)$")


class BrowserFeaturesTestCase(desktop_session.OnTheTestBus, ClassProgramTestCase):

    def key(self, *keys):
        desktop_session.key(self.window, *keys)

    def page_point(self, script, *args):
        """Screen coordinates of a point of the page given by `script`, which
        returns [x, y] in the page's viewport."""
        x, y = self.js(script, *args)
        info = self.window.info()
        frame_left, _, frame_top, _ = self.window.frame_extents()
        return info["x"] + frame_left + round(x), info["y"] + frame_top + round(y)


class FindBarTest(BrowserFeaturesTestCase):
    def find_entry(self):
        found = self.widgets.find_all("text", "Find in page")
        return found[0] if found else None

    def count(self):
        counts = [label for label in self.widgets.labels() if COUNT.match(label)]
        return counts[0] if counts else None

    def wait_for_count(self, expected):
        self.wait_for(lambda: self.count() == expected, message=f"{expected!r} in the find bar (now {self.count()!r})")

    def selected(self):
        return self.js("return String(window.getSelection());")

    def open_bar(self):
        self.key("ctrl+f")
        entry = self.wait_for(self.find_entry, message="the find bar's entry on screen")
        self.wait_for(lambda: "focused" in desktop_session.states(entry), message="the focus in the find bar")
        self.js("window.pageKeys = [];")

    def test_find_counts_moves_and_gives_the_focus_back(self):
        self.open_page(FIND_PAGE)
        self.open_bar()
        # Case-insensitive: Kettle, KETTLE, kettle and the start of kettles.
        desktop_session.type_text("kettle")
        self.wait_for_count("1 of 4")
        self.assertEqual(self.selected(), "Kettle")
        self.assertEqual(self.js("return window.pageKeys;"), [], "keys typed into the bar reached the page")

        steps = [("Return", "2 of 4", "KETTLE"), ("Return", "3 of 4", "kettle"), ("Return", "4 of 4", "kettle"),
                 ("Return", "1 of 4", "Kettle"),  # wraps around
                 ("shift+Return", "4 of 4", "kettle"), ("shift+Return", "3 of 4", "kettle")]
        for keys, count, text in steps:
            with self.subTest(keys=keys, count=count):
                self.key(keys)
                self.wait_for_count(count)
                self.assertEqual(self.selected(), text)
        self.assertEqual(self.js("return window.pageKeys;"), [], "Enter in the bar reached the page")

        self.key("ctrl+a")
        desktop_session.type_text("zebra")
        self.wait_for_count("No matches")

        self.key("Escape")
        self.wait_for(lambda: self.find_entry() is None, message="the find bar to close")
        self.assertEqual(self.js("return window.pageKeys;"), [], "Escape in the bar reached the page")
        # The page has the keys again, and the bar opens again with its text selected.
        self.key("j")
        self.wait_for(lambda: self.js("return window.pageKeys;") == ["j"], message="the page to get the key")
        self.open_bar()
        desktop_session.type_text("kettle")
        self.wait_for_count("1 of 4")
        self.key("Escape")
        self.wait_for(lambda: self.find_entry() is None, message="the find bar to close")

    def test_a_page_that_takes_control_f_keeps_it(self):
        self.open_page(FIND_PAGE + "?own-find=1")
        self.key("ctrl+f")
        self.wait_for(lambda: self.js("return window.ownFind;") == 1, message="the page's own Control+F")
        time.sleep(NOTHING_HAPPENS_WAIT)
        self.assertIsNone(self.find_entry(), "the find bar opened although the page took the key")


class PrintTest(BrowserFeaturesTestCase):
    def test_control_p_opens_the_print_dialog(self):
        self.open_page(FIND_PAGE)
        self.key("ctrl+p")
        dialog = self.widgets.wait_for("dialog", "Print")
        self.assertIn("modal", desktop_session.states(dialog))
        desktop_session.click(self.widgets.wait_for("push button", "Cancel"))
        self.wait_for(lambda: not self.widgets.find_all("dialog", "Print"), message="the print dialog to close")
        # The program carries on: the page answers, and the key still works.
        self.assertEqual(self.js("return document.title;"), "Find in page")
        self.key("ctrl+p")
        dialog = self.widgets.wait_for("dialog", "Print")
        self.wait_for(lambda: "active" in desktop_session.states(dialog), message="the print dialog to have the focus")
        harness.run_tool("xdotool", "key", "Escape")
        self.wait_for(lambda: not self.widgets.find_all("dialog", "Print"), message="the print dialog to close")


class SpellCheckTest(BrowserFeaturesTestCase):
    def menu_items(self):
        return [node.get_name() for node in self.widgets.find_all("menu item")]

    def right_click_word(self, index):
        """A real right click on word `index` (0-based) of the field's one line."""
        x, y = self.page_point(
            "const field = document.getElementById('field');"
            "const words = field.value.split(' ');"
            "const before = words.slice(0, arguments[0]).join(' ');"
            "const probe = document.createElement('span');"
            "probe.style.font = getComputedStyle(field).font;"
            "probe.style.whiteSpace = 'pre';"
            "document.body.appendChild(probe);"
            "probe.textContent = before ? before + ' ' : '';"
            "const start = probe.getBoundingClientRect().width;"
            "probe.textContent = words[arguments[0]];"
            "const width = probe.getBoundingClientRect().width;"
            "probe.remove();"
            "const r = field.getBoundingClientRect();"
            "const style = getComputedStyle(field);"
            "return [r.left + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth) + start + width / 2,"
            "        r.top + parseFloat(style.paddingTop) + parseFloat(style.borderTopWidth) + 12];",
            index)
        harness.run_tool("xdotool", "mousemove", str(x), str(y), "click", "3")

    def close_menu(self):
        harness.run_tool("xdotool", "key", "Escape")
        self.wait_for(lambda: not self.widgets.find_all("menu item"), message="the context menu to close")

    def test_a_misspelled_word_is_flagged_and_a_right_one_is_not(self):
        self.open_page(SPELL_PAGE)
        self.driver.find_element("id", "field").click()
        self.focus_window()
        desktop_session.type_text("Ths word is mispelled here ")
        self.wait_for(lambda: self.js("return document.getElementById('field').value;") == "Ths word is mispelled here ",
                      message="the typed text in the field")

        self.right_click_word(3)
        self.wait_for(lambda: "misspelled" in self.menu_items(),
                      message=f"the spelling suggestion in the context menu (now {self.menu_items()})")
        self.assertIn("Ignore Spelling", self.menu_items())
        self.close_menu()

        self.right_click_word(1)
        self.wait_for(lambda: self.menu_items(), message="the context menu")
        self.assertNotIn("Ignore Spelling", self.menu_items(), "a right word is flagged")
        self.close_menu()

    def focus_window(self):
        desktop_session.focus(self.window)


if __name__ == "__main__":
    unittest.main()
