"""The menu bar of a build whose configuration turns the menu on for Linux,
and the absence of its two items' shortcuts in a build that turns it off.

The bar is read through the accessibility tree (AT-SPI): the program gets a
session bus of its own and its accessibility bridge for this. Its items are
chosen with real clicks and key presses in the X display (xdotool)."""

import time
import unittest

import desktop_session
import harness
from class_program import ClassProgramTestCase

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as error:
    raise ImportError("the menu tests read the menu bar through AT-SPI: they need the packages "
                      "python3-gi, gir1.2-atspi-2.0, at-spi2-core and dbus-daemon") from error

ORIGIN = harness.server.ORIGIN
DIALOG_PAGE = ORIGIN + "/ui_dialog"

# Long enough for a shortcut that would do something to have done it.
NOTHING_HAPPENS_WAIT = 1.0

FILE_MENU = [
    ("menu item", "Copy"),
    ("menu item", "Cut"),
    ("menu item", "Paste"),
    ("menu item", "Undo"),
    ("menu item", "Redo"),
    ("menu item", "Select All"),
    ("separator", ""),
    ("menu item", "Go to URL..."),
    ("separator", ""),
    ("menu item", "Toggle Full Screen"),
    ("menu item", "Minimize"),
    ("menu item", "Hide Sorvani"),
    ("menu item", "Hide Others"),
    ("menu item", "Show All"),
    ("separator", ""),
    ("menu item", "Close Window"),
    ("menu item", "Quit Sorvani"),
]

DIALOG_STATE = """
    const modal = document.getElementById("mivoUrlModal");
    return {shown: getComputedStyle(modal).display !== "none",
            focus: document.activeElement ? document.activeElement.id : null,
            value: document.getElementById("mivoUrlInput").value};
"""


class WindowKeysTestCase(ClassProgramTestCase):
    """Pages and real key presses in the program's X window."""

    default_page = DIALOG_PAGE

    def dialog(self):
        return self.js(DIALOG_STATE)

    def focus_window(self):
        window = self.window
        if window.is_minimized():
            window.activate()
            self.wait_for(lambda: not window.is_minimized(), message="the window to come back")
        window.activate()
        self.wait_for(lambda: harness.run_tool("xdotool", "getactivewindow").strip() == str(window.id),
                      message="the program's window to have the focus")

    def key(self, *keys):
        """Real key presses, to the window that has the focus."""
        self.focus_window()
        harness.run_tool("xdotool", "key", "--clearmodifiers", *keys)

    def type_text(self, text):
        harness.run_tool("xdotool", "type", "--delay", "20", text)


class MenuBarTest(desktop_session.OnTheTestBus, WindowKeysTestCase):
    program_variable = "SORVANI_E2E_MENU_PROGRAM"

    def setUp(self):
        super().setUp()
        self.open_page()

    # The accessibility tree

    def application(self):
        return self.widgets.application()

    def menu_bar(self):
        def find(node, depth=0):
            if node.get_role_name() == "menu bar":
                return node
            if depth < 6:
                for i in range(node.get_child_count()):
                    found = find(node.get_child_at_index(i), depth + 1)
                    if found:
                        return found
            return None
        return self.wait_for(lambda: find(self.application()), message="the menu bar")

    def file_menu(self):
        return self.menu_bar().get_child_at_index(0)

    def entry(self, title):
        menu = self.file_menu()
        for i in range(menu.get_child_count()):
            item = menu.get_child_at_index(i)
            if item.get_name() == title:
                return item
        raise AssertionError(f"no menu entry {title!r}")

    @staticmethod
    def states(node):
        return {state.value_nick for state in node.get_state_set().get_states()}

    def click(self, node):
        extents = node.get_extents(Atspi.CoordType.SCREEN)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        harness.run_tool("xdotool", "mousemove", str(x), str(y), "click", "1")

    def choose(self, title):
        """Opens "File" and clicks the entry titled `title`, with the mouse."""
        self.focus_window()
        self.click(self.file_menu())
        item = self.entry(title)
        self.wait_for(lambda: "showing" in self.states(item), message=f"{title!r} on screen")
        self.click(item)

    # Tests

    def test_one_file_menu_with_its_entries(self):
        bar = self.menu_bar()
        self.assertEqual([(bar.get_child_at_index(i).get_role_name(), bar.get_child_at_index(i).get_name())
                          for i in range(bar.get_child_count())], [("menu", "File")])
        menu = self.file_menu()
        self.assertIn("sensitive", self.states(menu))
        entries = [menu.get_child_at_index(i) for i in range(menu.get_child_count())]
        self.assertEqual([(e.get_role_name(), e.get_name()) for e in entries], FILE_MENU)
        self.assertEqual([e.get_name() for e in entries if "sensitive" not in self.states(e)], [],
                         "entries that are disabled")

        # The two items of the program's own show their shortcuts.
        shortcuts = {title: self.entry(title).get_key_binding(0).split(";")[-1]
                     for title in ("Go to URL...", "Close Window")}
        self.assertEqual(shortcuts, {"Go to URL...": "<Primary><Shift>l", "Close Window": "<Primary>w"})

    def test_go_to_url_opens_the_dialog_with_the_focus_in_its_field(self):
        cases = [
            ("menu item", lambda: self.choose("Go to URL...")),
            ("Control+Shift+L", lambda: self.key("ctrl+shift+l")),
        ]
        for name, open_dialog in cases:
            with self.subTest(name):
                self.open_page()
                open_dialog()
                self.wait_for(lambda: self.dialog()["shown"], message="the dialog")
                self.assertEqual(self.dialog()["focus"], "mivoUrlInput")
                # Typing goes to the field, and Enter opens the address.
                self.type_text("second")
                self.wait_for(lambda: self.dialog()["value"] == "second",
                              message=f"the typed text in the field (now {self.dialog()})")
                harness.run_tool("xdotool", "key", "Return")
                self.wait_for_url(ORIGIN + "/second")

    def test_close_window_minimizes_and_keeps_the_page(self):
        cases = [
            ("menu item", lambda: self.choose("Close Window")),
            ("Control+W", lambda: self.key("ctrl+w")),
        ]
        for name, close in cases:
            with self.subTest(name):
                self.open_page()
                self.focus_window()
                self.site.clear_requests()
                close()
                self.wait_for(self.window.is_minimized, message="the window to be minimized")
                self.assertTrue(harness.is_running(self.program_pid), "the program ended")

                self.focus_window()
                self.assertTrue(self.still_same_page(), "the page was loaded again")
                self.assertEqual(self.driver.current_url, DIALOG_PAGE)
                self.assertEqual(self.site.requests("/ui_dialog"), [])


class NoMenuTest(WindowKeysTestCase):
    """The plain test build turns the menu off on every platform; the
    go-to-URL dialog keeps its key, the menu's Close Window does not."""

    def test_keys_without_a_menu_bar(self):
        self.open_page()
        with self.subTest("Control+W"):
            self.key("ctrl+w")
            time.sleep(NOTHING_HAPPENS_WAIT)
            self.assertFalse(self.window.is_minimized(), "the window was minimized")
            self.assertFalse(self.dialog()["shown"], "the dialog was opened")
            self.assertTrue(self.still_same_page())
        with self.subTest("Control+Shift+L"):
            self.key("ctrl+shift+l")
            self.wait_for(lambda: self.dialog()["shown"], message="the dialog")
            self.assertTrue(self.still_same_page())


if __name__ == "__main__":
    unittest.main()
