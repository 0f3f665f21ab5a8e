"""The program as a Wayland client, the way GNOME and KDE sessions run it.

A headless sway (wlroots' headless backend, software rendering) is the
compositor; the test reads what it knows of the program's window through
`swaymsg -t get_tree`, and what it shows through `grim`. The program is started
by WebKitWebDriver as in every other test, with GDK_BACKEND=wayland and no X
display in its environment: WebDriver only speaks to the program's automation
session, which does not care about the display, and it lets the test change
the page's title and read what the page sees. Launches handed over to a running
program and the tray go through the test's own session bus, as on a desktop.

sway refuses to run as root; as root the test runs it as the unprivileged
user `nobody`. Where sway is missing or cannot start, the tests are skipped
and say why.
"""

import atexit
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import desktop_session
import harness
import tray_bus
from test_window_state import State, decode_states, encode_states

APP_ID = "com.mivo.sorvani"
LABEL = "mivo"
OUTPUT_WIDTH, OUTPUT_HEIGHT = 1920, 1080
COMPOSITOR_TIMEOUT = 20
QUIT_TIMEOUT = 15
HAND_OVER_TIMEOUT = 20
TOOLKIT_COMPLAINTS = ("Gdk-CRITICAL", "Gdk-WARNING", "Gtk-CRITICAL", "Gtk-WARNING", "GLib-GObject-CRITICAL")
UNPRIVILEGED = 65534  # nobody, for sway when the test runs as root

# sway tiles windows and tells a tiled window it is maximized; a floating
# window keeps the size it asks for. An activation request (a second launch's
# present) brings the window to the front, as GNOME and KDE do.
SWAY_CONFIG = f"""
output HEADLESS-1 resolution {OUTPUT_WIDTH}x{OUTPUT_HEIGHT}
xwayland disable
default_border none
default_floating_border none
focus_on_window_activation focus
for_window [app_id="{APP_ID}"] floating enable
"""


class Sway:
    """A headless sway of the test's own. `socket` is the absolute path of
    its Wayland socket, which a client takes as WAYLAND_DISPLAY."""

    def __init__(self):
        if not shutil.which("sway") or not shutil.which("swaymsg"):
            raise unittest.SkipTest("sway is not installed: the Wayland compositor cannot start")
        self.root = tempfile.mkdtemp(prefix="sorvani-sway-")  # mode 0700
        as_root = os.geteuid() == 0
        if as_root:
            os.chown(self.root, UNPRIVILEGED, UNPRIVILEGED)
        with open(os.path.join(self.root, "config"), "w") as f:
            f.write(SWAY_CONFIG)
        self._log = open(os.path.join(self.root, "sway.log"), "wb")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.root,
            "XDG_RUNTIME_DIR": self.root,
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",  # no GPU
        }
        command = ["sway", "--config", os.path.join(self.root, "config")]
        if as_root:
            command = ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}", "--clear-groups"] + command
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        try:
            harness.wait_for(lambda: self.process.poll() is not None or self._up(), COMPOSITOR_TIMEOUT,
                             message="sway to start")
            if self.process.poll() is not None:
                raise AssertionError(f"sway exited with {self.process.returncode}")
        except AssertionError as error:
            log = self.log_tail()
            self.stop()
            raise unittest.SkipTest(f"the Wayland compositor (sway) cannot start here: {error}\n{log}") from None
        self.socket = self._up()

    def _up(self):
        """The Wayland socket once sway answers on its IPC socket, else None."""
        names = os.listdir(self.root)
        ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
        sockets = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        if not ipc or not sockets:
            return None
        self.ipc = os.path.join(self.root, ipc[0])
        self.swaymsg("-t", "get_version")
        return os.path.join(self.root, sockets[0])

    def swaymsg(self, *args):
        """swaymsg's answer, decoded."""
        return json.loads(harness.run_tool("swaymsg", "--socket", self.ipc, "--raw", *args))

    def command(self, text):
        replies = self.swaymsg(text)
        failed = [reply for reply in replies if not reply.get("success")]
        if failed:
            raise AssertionError(f"swaymsg {text!r}: {failed}")

    def views(self, pid=None):
        """The windows sway manages (tiled, floating and on the scratchpad),
        of process `pid` when given."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree"))
        return [v for v in found if pid is None or v["pid"] == pid]

    def press_key(self, name):
        """A key press on a virtual keyboard, to the window with the focus."""
        env = dict(os.environ, WAYLAND_DISPLAY=self.socket)
        done = subprocess.run(["wtype", "-k", name], env=env, capture_output=True, timeout=harness.TOOL_TIMEOUT)
        if done.returncode != 0:
            raise AssertionError(f"wtype exited {done.returncode}: {done.stderr.decode(errors='replace')}")

    def screenshot(self, path):
        """The output's pixels as a PPM image, taken by grim."""
        env = dict(os.environ, WAYLAND_DISPLAY=self.socket)
        done = subprocess.run(["grim", "-t", "ppm", path], env=env, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError(f"grim exited {done.returncode}: {done.stderr.decode(errors='replace')}")
        return read_ppm(path)

    def log_tail(self, lines=20):
        try:
            with open(os.path.join(self.root, "sway.log"), "rb") as f:
                return "\n".join(f.read().decode("utf-8", "replace").splitlines()[-lines:])
        except OSError:
            return ""

    def stop(self):
        harness.kill_processes([self.process.pid])
        self.process.wait(timeout=10)
        self._log.close()
        shutil.rmtree(self.root, ignore_errors=True)


def read_ppm(path):
    """(width, height, rgb bytes) of a binary PPM file."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not an 8-bit PPM image: {fields}")
    return int(fields[1]), int(fields[2]), data[at + 1:]


_sway = None


def setUpModule():
    """One compositor for the module's tests, stopped at exit; where it cannot
    start, every test is skipped with the reason."""
    global _sway
    _sway = Sway()
    atexit.register(_sway.stop)


class WaylandTestCase(harness.ProgramTestCase):
    """The program on the headless compositor, on the test's session bus,
    with no X display to fall back to."""

    start_program = False

    def setUp(self):
        self.sway = _sway
        super().setUp()
        self.bus = desktop_session.session_bus()
        # Runs before the program is stopped, while its output is there.
        self.addCleanup(self.assert_no_toolkit_complaints)

    def wayland_env(self):
        return dict(self.bus.program_env(), GDK_BACKEND="wayland", WAYLAND_DISPLAY=self.sway.socket,
                    DISPLAY=None, NO_AT_BRIDGE="1")

    def start(self):
        self.launch(**self.wayland_env())
        self.wait_for_url(harness.START_URL)
        self.wait_for_page_loaded()
        return self.view()

    def view(self, **wanted):
        """The program's one window as sway sees it, once its fields have the
        `wanted` values."""
        def find():
            views = self.sway.views(self.program_pid)
            if len(views) != 1:
                return None
            view = views[0]
            return view if all(view.get(k) == v for k, v in wanted.items()) else None
        return self.wait_for(find, message=f"the program's window on the compositor with {wanted} "
                                           f"(now {self.sway.views(self.program_pid)})")

    def quit_by_signal(self):
        pid = self.program_pid
        os.kill(pid, signal.SIGTERM)
        self.wait_for(lambda: not harness.is_running(pid), QUIT_TIMEOUT, message="the program to quit")
        self.stop_program()

    def assert_no_toolkit_complaints(self):
        """GTK and GDK say so on standard error when a call does not fit the
        display (an X-only call on Wayland among them). Every run of the test
        counts: each has its log in the home."""
        complaints = []
        for name in sorted(os.listdir(self.folders.root)):
            if name.startswith("program-") and name.endswith(".log"):
                with open(os.path.join(self.folders.root, name), "rb") as f:
                    complaints += [line for line in f.read().decode("utf-8", "replace").splitlines()
                                   if any(tag in line for tag in TOOLKIT_COMPLAINTS)]
        self.assertEqual(complaints, [], "GTK's complaints in the program's output")


class WindowOnWaylandTest(desktop_session.WithNotifications, WaylandTestCase):

    def prepare_home(self, folders):
        desktop_session.allow_notifications(folders, self.notifying_origin)

    def test_app_id_title_page_and_notifications(self):
        view = self.start()
        self.assertEqual(view["app_id"], APP_ID)
        self.assertIsNone(view.get("window_properties"), "an X window (through Xwayland)")
        self.assertEqual(view["shell"], "xdg_shell")
        self.view(name="Fixture login")  # the page's title

        with self.subTest("the title follows the page"):
            self.js("document.title = 'Inbox (3)';")
            self.view(name="Inbox (3)")
            self.js("document.title = '';")
            self.view(name="Sorvani")  # no title of its own: the program's name

        with self.subTest("the page is drawn"):
            self.js("document.documentElement.style.background = 'rgb(255, 0, 0)';"
                    "document.body.style.background = 'rgb(255, 0, 0)';"
                    "document.body.style.visibility = 'hidden';")
            rect = self.view()["rect"]

            def red_share():
                width, _, pixels = self.sway.screenshot(os.path.join(self.folders.root, "screen.ppm"))
                red = total = 0
                for y in range(rect["y"] + 40, rect["y"] + rect["height"] - 40, 20):
                    for x in range(rect["x"] + 40, rect["x"] + rect["width"] - 40, 20):
                        at = 3 * (y * width + x)
                        total += 1
                        red += pixels[at:at + 3] == b"\xff\x00\x00"
                return red / total if red / total > 0.95 else None
            self.wait_for(red_share, message="the page's red on the screen")

        with self.subTest("notifications"):
            self.go(harness.server.ORIGIN + "/notify")
            self.wait_for_page_loaded()
            self.service.mock.ClearCalls()
            self.js("window.notify('Build finished', 'on Wayland');")
            calls = self.wait_for(lambda: self.service.calls("Notify"), message="the notification at the service")
            self.assertEqual([call[3:5] for call in calls], [["Build finished", "on Wayland"]])


class CloseAndComeBackTest(WaylandTestCase):
    """The tray works on Wayland: its menu is on the bus, and its Show brings
    the window back (with no tray host on the bus, the program makes no X11
    tray icon, which GTK would complain about)."""

    def launch_again(self):
        done = subprocess.run([self.program], env=self.folders.env(**self.wayland_env()), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=HAND_OVER_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)

    def show_from_tray(self):
        tray = tray_bus.Tray(self.bus.address)
        self.wait_for(lambda: "Show" in tray.items(), timeout=30, message="the tray menu's Show on the bus")
        tray.click("Show")

    def test_closing_keeps_the_program_and_a_launch_or_the_tray_brings_the_window_back(self):
        self.start()
        self.js("window.e2eSamePage = true;")
        # The user has used the window: a compositor lets a program bring its
        # window back on the strength of the user's input to it, or of a
        # launcher's token (which sway 1.7 does not give).
        self.js("window.keys = 0; addEventListener('keydown', () => { window.keys += 1; });")

        def pressed():
            # The first press may come before the program has its keyboard.
            self.sway.press_key("Shift_L")
            return self.js("return window.keys;") > 0
        harness.wait_for(pressed, interval=0.5, message="a key press in the page")
        # The close button: the compositor asks the program to close its
        # window; the program keeps running (sway has no minimized state).
        self.sway.command(f"[pid={self.program_pid}] kill")
        time.sleep(1)
        self.assertTrue(harness.is_running(self.program_pid), "the close request ended the program")
        self.view()

        for way, bring_back in (("a second launch", self.launch_again), ("the tray's Show", self.show_from_tray)):
            with self.subTest(way):
                # The user goes elsewhere: the window is off screen.
                self.sway.command("workspace 2")
                self.view(visible=False)
                bring_back()
                self.view(visible=True, focused=True)
                self.assertEqual(len(self.sway.views()), 1, "windows on the compositor")
                self.assertTrue(self.still_same_page(), "the page was loaded again")


class WindowStateOnWaylandTest(WaylandTestCase):
    """A Wayland compositor places windows and tells nobody where: the state
    file keeps size, maximized and full screen, and forgets a place left by
    an X session instead of keeping it."""

    def state_file(self):
        return self.folders.window_state_file

    def read_states(self):
        with open(self.state_file(), "rb") as f:
            return decode_states(f.read())

    def size_on_screen(self, view):
        return view["geometry"]["width"], view["geometry"]["height"]

    def test_size_maximized_and_full_screen_survive_restarts(self):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "wb") as f:
            f.write(encode_states({LABEL: State(900, 600, 300, 200)}))

        view = self.start()
        self.assertEqual(self.size_on_screen(view), (900, 600))
        self.sway.command(f"[pid={self.program_pid}] resize set 1000 700")
        self.wait_for(lambda: self.js("return [innerWidth, innerHeight];") == [1000, 700],
                      message="the page to see the new size")
        # A close request is when the keeper takes the window's size.
        self.sway.command(f"[pid={self.program_pid}] kill")
        # A round trip through the program's main loop, so that the close is
        # handled before the next change: read together with it, the program
        # would see the window tiled already and keep no size from it.
        self.js("return 0;")
        # Tiled, the window is maximized; its own size stays what it was.
        self.sway.command(f"[pid={self.program_pid}] floating disable")
        self.wait_for(lambda: self.js("return innerWidth;") == OUTPUT_WIDTH, message="the tiled window")
        self.sway.command(f"[pid={self.program_pid}] fullscreen enable")
        self.view(fullscreen_mode=1)
        self.wait_for(lambda: self.js("return innerHeight;") == OUTPUT_HEIGHT, message="the full-screen page")
        self.quit_by_signal()
        unknown = -2**31
        self.assertEqual(self.read_states(), {LABEL: State(1000, 700, unknown, unknown, maximized=True,
                                                           fullscreen=True)})

        view = self.start()
        self.assertEqual(view["fullscreen_mode"], 1, "full screen again")
        self.sway.command(f"[pid={self.program_pid}] fullscreen disable")
        self.assertEqual(self.size_on_screen(self.view(fullscreen_mode=0)), (1000, 700))
        self.quit_by_signal()
        self.assertEqual(self.read_states()[LABEL].fullscreen, False)


if __name__ == "__main__":
    unittest.main()
