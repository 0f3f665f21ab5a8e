"""The window comes back as it was left: size, place and maximized state
survive a restart; the state file is written once when the program quits (by
signal or by Control+Q) and never on a close request; the page's save and
restore commands work from the page while the window keeps answering; a menu
bar or a scale of 2 changes none of it.

Geometry is compared exactly: positions are the window manager's frame
(top-left of the title bar and border), sizes the X window's own, which is
the web view's area since the window has no client-side decorations and, in
the plain build, no menu bar.
"""

import contextlib
import ctypes
import os
import signal
import struct
import time
import unittest
from collections import namedtuple

import desktop_session
import harness
import tray_bus
from harness import WINDOW_HEIGHT, WINDOW_WIDTH, run_tool

SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080  # run_with_display.sh's screen
LABEL = "mivo"
SAVE = "plugin:window-state|save_window_state"
RESTORE = "plugin:window-state|restore_state"
ALL_KINDS = 63
QUIT_TIMEOUT = 15


# The state file

State = namedtuple("State", "width height x y maximized visible decorated fullscreen",
                   defaults=(False, True, True, False))

_FIELDS = struct.Struct("<ddii????")


def encode_states(states):
    """The file's bytes for {label: State}."""
    data = struct.pack("<Q", len(states))
    for label, state in states.items():
        name = label.encode("utf-8")
        data += struct.pack("<Q", len(name)) + name + _FIELDS.pack(*state)
    return data


def decode_states(data):
    """{label: State} from the file's bytes; fails on anything malformed."""
    (count,), at = struct.unpack_from("<Q", data), 8
    states = {}
    for _ in range(count):
        (length,) = struct.unpack_from("<Q", data, at)
        at += 8
        label = data[at:at + length].decode("utf-8")
        at += length
        fields = _FIELDS.unpack_from(data, at)
        flag_bytes = data[at + 24:at + 28]
        if any(b not in (0, 1) for b in flag_bytes):
            raise ValueError(f"flag bytes {flag_bytes!r} of {label!r}")
        at += _FIELDS.size
        states[label] = State(*fields)
    if at != len(data):
        raise ValueError(f"{len(data) - at} bytes after the last entry")
    return states


# Watching the state file's folder

class FolderWatch:
    """Records which files are finished in a folder (closed after writing, or
    renamed into it), through inotify."""

    IN_CLOSE_WRITE = 0x008
    IN_MOVED_TO = 0x080
    _EVENT = struct.Struct("iIII")

    def __init__(self, folder):
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self._libc.inotify_add_watch(self._fd, os.fsencode(folder),
                                        self.IN_CLOSE_WRITE | self.IN_MOVED_TO) < 0:
            os.close(self._fd)
            raise OSError(ctypes.get_errno(), f"inotify_add_watch {folder}")
        self.finished = []  # names, in order

    def collect(self):
        while True:
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                return self.finished
            at = 0
            while at < len(data):
                _, _, _, length = self._EVENT.unpack_from(data, at)
                at += self._EVENT.size
                self.finished.append(os.fsdecode(data[at:at + length].rstrip(b"\0")))
                at += length

    def close(self):
        os.close(self._fd)


@contextlib.contextmanager
def watch_folder(folder):
    watch = FolderWatch(folder)
    try:
        yield watch
    finally:
        watch.close()


# The window as the window manager shows it

Geometry = namedtuple("Geometry", "x y width height")


def geometry(window):
    """Frame position and inner size of the program's window."""
    info = window.info()
    text = run_tool("xprop", "-id", str(window.id), "_NET_FRAME_EXTENTS")
    numbers = [int(n) for n in text.partition("=")[2].replace(",", " ").split()]
    left, _, top, _ = numbers if len(numbers) == 4 else (0, 0, 0, 0)
    return Geometry(info["x"] - left, info["y"] - top, info["width"], info["height"])


def saved_as(where, **flags):
    """The entry a window at `where` should have."""
    return State(where.width, where.height, where.x, where.y, **flags)


def is_maximized(window):
    return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= window.net_wm_state()


def set_maximized(window, on):
    run_tool("wmctrl", "-i", "-r", hex(window.id), "-b",
             ("add" if on else "remove") + ",maximized_vert,maximized_horz")
    harness.wait_for(lambda: is_maximized(window) == on, message=f"maximized {on}")


class WindowStateTestCase(harness.ProgramTestCase):
    start_program = False

    @property
    def state_folder(self):
        return os.path.dirname(self.folders.window_state_file)

    def write_states(self, states):
        os.makedirs(self.state_folder, exist_ok=True)
        with open(self.folders.window_state_file, "wb") as f:
            f.write(encode_states(states))

    def read_states(self):
        with open(self.folders.window_state_file, "rb") as f:
            return decode_states(f.read())

    def start(self):
        self.launch()
        self.wait_for_url(harness.START_URL)
        self.wait_for_page_loaded()

    def wait_for_geometry(self, expected, message="the window's geometry"):
        """Waits until the window manager and the page both show `expected`:
        the page's view of it proves the program has taken it in too."""
        def reached():
            return (geometry(self.window) == expected
                    and self.js("return [screenX, screenY, innerWidth, innerHeight];") == list(expected))
        try:
            self.wait_for(reached, message=f"{message} {expected}")
        except AssertionError:
            raise AssertionError(f"{message}: expected {expected}, window has {geometry(self.window)}, "
                                 f"page sees {self.js('return [screenX, screenY, innerWidth, innerHeight];')}"
                                 ) from None

    def move_and_resize(self, target):
        run_tool("wmctrl", "-i", "-r", hex(self.window.id), "-e",
                 f"0,{target.x},{target.y},{target.width},{target.height}")
        self.wait_for_geometry(target, "moved and resized window")

    def quit_by_signal(self, number=signal.SIGTERM):
        os.kill(self.program_pid, number)
        self._wait_for_exit()

    def quit_by_keys(self):
        self.window.activate()
        self.wait_for(lambda: int(run_tool("xdotool", "getactivewindow")) == self.window.id,
                      message="the window to be active")
        run_tool("xdotool", "key", "--clearmodifiers", "ctrl+q")
        self._wait_for_exit()

    def _wait_for_exit(self):
        pid = self.program_pid
        self.wait_for(lambda: not harness.is_running(pid), QUIT_TIMEOUT, message="the program to quit")
        self.stop_program()  # the driver and the web processes

    def assert_saved_once(self, watch):
        # A staged file is finished under another name first; only the state file's own count.
        saves = [name for name in watch.collect() if name == ".window-state"]
        self.assertEqual(len(saves), 1, "times the state file was written")
        self.assertEqual(os.listdir(self.state_folder), [".window-state"], "left in the state folder")


class GeometryAcrossRunsTest(WindowStateTestCase):

    def test_size_place_and_maximized_survive_restarts(self):
        moved = Geometry(131, 97, 1000, 640)

        # First run: the configured size; a close request only minimizes and
        # writes nothing; quitting from the minimized window saves its place.
        self.start()
        first = geometry(self.window)
        self.assertEqual((first.width, first.height), (WINDOW_WIDTH, WINDOW_HEIGHT), f"first window {first}")
        self.move_and_resize(moved)
        self.window.request_close()
        self.wait_for(self.window.is_minimized, message="the window to be minimized")
        self.assertTrue(harness.is_running(self.program_pid), "the program ended on a close request")
        self.assertFalse(os.path.exists(self.folders.window_state_file), "written on a close request")
        # openbox slides the frame towards its icon for a moment: quit while it
        # does, since that passing place is not the window's own.
        with contextlib.suppress(AssertionError):
            harness.wait_for(lambda: geometry(self.window) != moved, timeout=0.5, interval=0.005)
        self.quit_by_signal()
        self.assertEqual(self.read_states(), {LABEL: saved_as(moved)})
        self.assertEqual(os.listdir(self.state_folder), [".window-state"], "left in the state folder")

        # Second run: back where it was left; quit maximized with Control+Q.
        self.start()
        self.wait_for_geometry(moved, "restored window")
        self.assertFalse(self.window.is_minimized() or is_maximized(self.window))
        set_maximized(self.window, True)
        self.assertNotEqual(geometry(self.window), moved, "maximizing changed nothing")
        with watch_folder(self.state_folder) as watch:
            self.quit_by_keys()
            self.assert_saved_once(watch)
        self.assertEqual(self.read_states(), {LABEL: saved_as(moved, maximized=True)},
                         "a maximized window keeps its size and place from before")

        # Third run: maximized, and un-maximizing gives the saved size and place.
        self.start()
        self.wait_for(lambda: is_maximized(self.window), message="the window to start maximized")
        set_maximized(self.window, False)
        self.wait_for_geometry(moved, "un-maximized window")


class QuitRightAfterWritesTest(WindowStateTestCase):
    """What changed a moment before a quit is kept: the window's place, a
    cookie and local storage set by the page 50 ms before Control+Q or
    SIGTERM are there in the next run."""

    QUIT_AFTER = 0.05

    def write_then_quit(self, value, quit):
        self.js("document.cookie = 'kept=' + arguments[0] + '; max-age=3600; path=/; secure';"
                "localStorage.setItem('kept', arguments[0]);", value)
        time.sleep(self.QUIT_AFTER)
        quit()
        self._wait_for_exit()

    def test_writes_just_before_a_quit_are_kept(self):
        def by_keys():
            run_tool("xdotool", "key", "--clearmodifiers", "ctrl+q")

        def by_signal():
            os.kill(self.program_pid, signal.SIGTERM)

        places = [Geometry(151, 117, 1000, 640), Geometry(211, 133, 960, 600)]
        for (name, quit), place in zip([("Control+Q", by_keys), ("SIGTERM", by_signal)], places):
            with self.subTest(name):
                self.start()
                self.window.activate()
                self.wait_for(lambda: int(run_tool("xdotool", "getactivewindow")) == self.window.id,
                              message="the window to be active")
                self.move_and_resize(place)
                self.write_then_quit(name, quit)

                self.start()
                self.wait_for_geometry(place, "restored window")
                self.assertIn(f"kept={name}", self.js("return document.cookie;"))
                self.assertEqual(self.js("return localStorage.getItem('kept');"), name)
                self.stop_program()


class PositionOnMonitorsTest(WindowStateTestCase):

    def test_place_outside_every_monitor_is_not_applied_and_edges_count(self):
        size = (900, 600)
        self.write_states({LABEL: State(*size, 5000, 5000)})

        # Nowhere on the screen: the saved size, the window manager's place.
        self.start()
        placed = geometry(self.window)
        self.assertEqual((placed.width, placed.height), size, f"window {placed}")
        self.assertTrue(0 <= placed.x < SCREEN_WIDTH and 0 <= placed.y < SCREEN_HEIGHT,
                        f"the window was put off the screen: {placed}")

        # The screen's top-left corner is on the screen, when saved and when restored.
        corner = Geometry(0, 0, *size)
        self.move_and_resize(corner)
        with watch_folder(self.state_folder) as watch:
            self.quit_by_signal()
            self.assert_saved_once(watch)
        self.assertEqual(self.read_states(), {LABEL: saved_as(corner)})

        self.start()
        self.wait_for_geometry(corner, "window restored to the corner")


class UnitsTest(WindowStateTestCase):
    """Saved sizes are the web view's, in logical units; places are the
    frame's, in physical pixels. Mixing them up shows as a window that grows
    by its menu bar or doubles its size at every start."""

    def test_size_and_place_units(self):
        saved = State(500, 300, 200, 100)
        moved_to = (300, 160)  # even: GTK moves a window of scale 2 in steps of 2 pixels
        cases = [
            # (case, program variable, extra environment, scale, the signal that quits it)
            ("menu bar above the web view", "SORVANI_E2E_MENU_PROGRAM", {}, 1, signal.SIGINT),
            ("scale 2", "SORVANI_E2E_PROGRAM", {"GDK_SCALE": "2"}, 2, signal.SIGHUP),
        ]
        for name, variable, env, scale, quit_signal in cases:
            with self.subTest(name):
                self.program = os.environ.get(variable)
                if not self.program:
                    self.skipTest(f"{variable} is not set")
                self.write_states({LABEL: saved})
                self.launch(**env)
                self.wait_for_url(harness.START_URL)
                self.assertEqual(self.js("return [innerWidth, innerHeight];"), [saved.width, saved.height],
                                 "web view area, logical")
                placed = geometry(self.window)
                self.assertEqual((placed.x, placed.y, placed.width), (saved.x, saved.y, saved.width * scale),
                                 f"window, physical: {placed}")

                run_tool("wmctrl", "-i", "-r", hex(self.window.id), "-e", "0,%d,%d,-1,-1" % moved_to)
                self.wait_for(lambda: (geometry(self.window)[:2] == moved_to and
                                       self.js("return [screenX, screenY];") == [v // scale for v in moved_to]),
                              message=f"the window at {moved_to}")
                self.quit_by_signal(quit_signal)
                self.assertEqual(self.read_states(), {LABEL: saved._replace(x=moved_to[0], y=moved_to[1])})


class RunningProgramTest(WindowStateTestCase):
    """The save and restore commands run on worker threads that wait for the
    main thread; each call must come back, and the window must carry out the
    requests made from there. The same run shows that a tray icon with no
    session bus and no host to show it stops nothing."""

    def call(self, command, args):
        outcome = self.invoke_from_page(command, args)
        self.assertNotEqual(outcome.get("outcome"), "pending", f"{command} {args} never answered")
        return outcome

    def test_page_commands_and_tray(self):
        self.start()
        tray_icon = os.path.join(self.folders.cache, "com.mivo.sorvani", "tray", "sorvani-tray.png")
        self.assertTrue(os.path.isfile(tray_icon), "the tray was never set up")

        saved = Geometry(200, 150, 1000, 700)
        self.move_and_resize(saved)
        self.assertEqual(self.call(SAVE, {"flags": ALL_KINDS}), {"outcome": "resolved", "value": None})
        self.assertEqual(self.read_states(), {LABEL: saved_as(saved)})
        self.assertEqual(os.listdir(self.state_folder), [".window-state"], "left in the state folder")

        self.move_and_resize(Geometry(300, 250, 800, 600))
        self.assertEqual(self.call(RESTORE, {"label": LABEL, "flags": ALL_KINDS}),
                         {"outcome": "resolved", "value": None})
        self.wait_for_geometry(saved, "window restored by the command")

        refused = [
            # (command, arguments, reason)
            (SAVE, {"flags": 64}, "Invalid state flags bits: 64"),
            (RESTORE, {"label": LABEL, "flags": 64}, "Invalid state flags bits: 64"),
            (RESTORE, {"label": "nope", "flags": ALL_KINDS}, "Couldn't find window with label: nope"),
        ]
        with watch_folder(self.state_folder) as watch:
            for command, args, reason in refused:
                with self.subTest(command=command, args=args):
                    self.assertEqual(self.call(command, args),
                                     {"outcome": "rejected", "reason": reason, "reasonType": "string"})
            self.assertEqual(watch.collect(), [], "files written by refused calls")
        self.assertEqual(geometry(self.window), saved, "a refused call moved the window")
        self.assertTrue(harness.is_running(self.program_pid))



class HiddenStartTest(WindowStateTestCase):
    """A start in the tray (--hidden, at login) that ends without the window
    ever shown keeps the saved size, place and maximized state."""

    program_args = ["--hidden"]

    def test_a_hidden_run_keeps_the_saved_state(self):
        bus = desktop_session.session_bus()
        host = tray_bus.FakeTrayHost(bus.address)
        self.addCleanup(host.stop)
        saved = {"mivo": State(900, 650, 150, 120, maximized=True)}
        self.write_states(saved)
        self.launch(**bus.program_env())
        self.wait_for_url(harness.START_URL)
        self.wait_for_page_loaded()
        self.assertEqual(harness.XWindow.all_of_process(self.program_pid), [], "a window is on screen")
        self.quit_by_signal()
        self.assertEqual(self.read_states(), {"mivo": saved["mivo"]._replace(visible=False)})


if __name__ == "__main__":
    unittest.main()
