"""Start at login, quietly. The tray menu's "Start at login" puts the
program's XDG autostart entry in place and takes it away, and shows the
entry's real state, also when something else changes it; the entry starts
the program with --hidden, which keeps the window in the tray (minimized
where no tray shows it) while the page loads. The tray is driven over its
D-Bus menu on the test bus, as a desktop's tray drives it."""

import os
import subprocess
import time
import unittest

from gi.repository import GLib

import desktop_session
import harness
import tray_bus

LABEL = "Start at login"
FOREIGN_LABEL = "Start at login (set up elsewhere)"
NOTHING_HAPPENS_WAIT = 1.0
LAUNCH_TIMEOUT = 20  # a bound for a second launch's process, not a measure of speed

# A folder name that needs every kind of quoting an Exec line has.
NASTY_FOLDER = "opt/it's \"Sorvani\" $HOME `id` 100% a\\b ;&|*?#()<>~"


class StartAtLoginTest(harness.ProgramTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        self.bus = desktop_session.session_bus()
        self.tray = tray_bus.Tray(self.bus.address)

    @property
    def entry(self):
        return os.path.join(self.folders.config, "autostart", "com.mivo.sorvani.desktop")

    def item(self):
        """(label, toggle-state, enabled) of the menu's item, under either label."""
        items = self.tray.items()
        for label in (LABEL, FOREIGN_LABEL):
            if label in items:
                properties = items[label][1]
                return label, int(properties.get("toggle-state", 0)), bool(properties.get("enabled", True))
        return None

    def wait_for_item(self, expected):
        return self.wait_for(lambda: self.item() == expected,
                             message=f"the tray's item to be {expected} (it is {self.item()})")

    def entry_command(self):
        """The entry's command line as a desktop runs it: the string value
        read, the field codes expanded ("%%" is "%"), then the quoting undone."""
        key_file = GLib.KeyFile()
        key_file.load_from_file(self.entry, GLib.KeyFileFlags.NONE)
        line = key_file.get_string("Desktop Entry", "Exec")
        return GLib.shell_parse_argv(line.replace("%%", "%"))[1]

    def test_the_item_writes_and_removes_the_entry_and_shows_its_state(self):
        self.program = harness.copy_program(self.program, os.path.join(self.folders.root, NASTY_FOLDER))
        self.launch(**self.bus.program_env())
        self.wait_for_item((LABEL, 0, True))

        self.tray.click(LABEL)
        self.wait_for_item((LABEL, 1, True))
        self.assertEqual(self.entry_command(), [self.program, "--hidden"])
        self.assertEqual(os.listdir(os.path.dirname(self.entry)), ["com.mivo.sorvani.desktop"])
        with open(self.entry) as f:
            ours = f.read()
        self.tray.click(LABEL)
        self.wait_for_item((LABEL, 0, True))
        self.assertFalse(os.path.lexists(self.entry))

        # What others do to the file shows at once, and another tool's entry
        # (a copy of the menu entry, as a startup-applications tool makes) is
        # neither read as the program's nor changed.
        with open(self.entry, "w") as f:
            f.write(ours)
        self.wait_for_item((LABEL, 1, True))
        foreign = "[Desktop Entry]\nType=Application\nName=Sorvani\nExec=sorvani\n"
        with open(self.entry, "w") as f:
            f.write(foreign)
        self.wait_for_item((FOREIGN_LABEL, 0, False))
        self.tray.click(FOREIGN_LABEL)
        time.sleep(NOTHING_HAPPENS_WAIT)
        with open(self.entry) as f:
            self.assertEqual(f.read(), foreign)
        self.assertEqual(self.item(), (FOREIGN_LABEL, 0, False))
        os.remove(self.entry)
        self.wait_for_item((LABEL, 0, True))

    def second_launch(self, *args):
        done = subprocess.run([self.program, *args], env=self.folders.env(**self.bus.program_env()),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=LAUNCH_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_hidden_start_stays_in_the_tray_while_the_page_works(self):
        host = tray_bus.FakeTrayHost(self.bus.address)
        self.addCleanup(host.stop)
        self.program_args = ["--hidden"]
        self.launch(**self.bus.program_env())
        self.wait_for_url(harness.START_URL)
        self.js("document.title = '(3) Inbox';")
        self.wait_for(lambda: self.tray.label() == "3", message="the page's count beside the tray icon")
        self.assertEqual(harness.XWindow.all_of_process(self.program_pid), [], "a window is on screen")

        # Another hidden start (at login, with the program running) leaves it
        # hidden; the tray's Show brings it.
        self.second_launch("--hidden")
        time.sleep(NOTHING_HAPPENS_WAIT)
        self.assertEqual(harness.XWindow.all_of_process(self.program_pid), [], "a window is on screen")
        self.tray.click("Show")
        self.wait_for(lambda: harness.XWindow.all_of_process(self.program_pid), message="the window")
        self.wait_for(lambda: not self.window.is_minimized(), message="the window to show")

        # Closed, it goes to the tray; a plain launch brings it back.
        self.window.request_close()
        self.wait_for(self.window.is_minimized, message="the window to be minimized")
        self.second_launch("--hidden")
        time.sleep(NOTHING_HAPPENS_WAIT)
        self.assertTrue(self.window.is_minimized(), "a hidden start showed the window")
        self.second_launch()
        self.wait_for(lambda: not self.window.is_minimized(), message="the window to come back")

    def test_a_hidden_start_with_no_tray_to_show_it_is_minimized(self):
        self.program_args = ["--hidden"]
        self.launch(**self.bus.program_env())
        self.wait_for_url(harness.START_URL)
        self.wait_for(lambda: harness.XWindow.all_of_process(self.program_pid), message="the window")
        self.wait_for(self.window.is_minimized, message="the window to be minimized")


if __name__ == "__main__":
    unittest.main()
