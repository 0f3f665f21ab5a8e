"""A desktop session of a test's own for the program: a private session bus,
the program's widgets read through the accessibility tree (AT-SPI) on it, and
real clicks and keys in the X display (xdotool).

Used by the tests of what a browser adds around the page: permission bars,
desktop notifications, the find bar, printing and spell-checking."""

import atexit
import os
import subprocess

import harness

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as error:
    raise ImportError("these tests read the program's widgets through AT-SPI: they need the packages "
                      "python3-gi, gir1.2-atspi-2.0, at-spi2-core and dbus-daemon") from error


_bus = None


def session_bus():
    """The test process's private session bus, started on first use and
    stopped at exit. One for the whole process: the accessibility library
    connects to the tree's bus once and keeps that connection, so a second
    bus would leave it talking to the first one's dead tree."""
    global _bus
    if _bus is None:
        _bus = SessionBus()
        atexit.register(_bus.stop)
    return _bus


class OnTheTestBus:
    """Mixed into a test case class before its base: the program runs on the
    test process's private session bus, and self.widgets reads its widgets
    there."""

    @classmethod
    def program_env(cls):
        return session_bus().program_env()

    def setUp(self):
        super().setUp()
        self.widgets = Widgets(self.program_pid)


class SessionBus:
    """A private dbus-daemon. While it runs, this process's accessibility
    library looks for the tree on it (DBUS_SESSION_BUS_ADDRESS)."""

    def __init__(self):
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True, env=env)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.process.kill()
            raise AssertionError("dbus-daemon gave no bus address")
        self._saved = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address

    def program_env(self):
        """What the program needs to be on this bus with its accessibility bridge."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "NO_AT_BRIDGE": None}

    def stop(self):
        if self._saved is None:
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self._saved
        # The accessibility services it started go away with it.
        harness.kill_processes([self.process.pid])
        self.process.wait(timeout=10)
        self.process.stdout.close()


def allow_notifications(folders, origin):
    """Puts the user's "Allow" for `origin`'s notifications into a fresh home."""
    import json
    folder = os.path.join(folders.data, "com.mivo.sorvani")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "permissions.json"), "w") as f:
        json.dump({"decisions": [{"origin": origin, "kind": "notifications", "allowed": True}]}, f)


class WithNotifications:
    """Mixed into a test case class before its base: a fake notification
    service on the test bus for the class (cls.service), and the user's Allow
    for the notifications of `notifying_origin` in the class's home."""

    notifying_origin = harness.server.ORIGIN

    @classmethod
    def setUpClass(cls):
        cls.service = NotificationService(session_bus())
        cls.addClassCleanup(cls.service.stop)
        super().setUpClass()

    @classmethod
    def prepare_class_home(cls, folders):
        allow_notifications(folders, cls.notifying_origin)


class NotificationService:
    """A fake org.freedesktop.Notifications on the bus (python3-dbusmock's
    notification_daemon template) that records every call."""

    def __init__(self, bus, capabilities="body body-markup actions icon-static"):
        import json
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon",
             "-p", json.dumps({"capabilities": capabilities})],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        import dbus
        self._bus = dbus.bus.BusConnection(bus.address)
        self._dbus = dbus
        harness.wait_for(lambda: self._bus.name_has_owner("org.freedesktop.Notifications"),
                         message="the fake notification service on the bus")
        obj = self._bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
        self.mock = dbus.Interface(obj, "org.freedesktop.DBus.Mock")

    def calls(self, method):
        """The arguments of each call of `method` so far, as plain Python values."""
        return [[_plain(a) for a in args] for _, name, args in self.mock.GetCalls() if name == method]

    def emit(self, signal, signature, *args):
        self.mock.EmitSignal("org.freedesktop.Notifications", signal, signature, list(args))

    def stop(self):
        harness.kill_processes([self.process.pid])
        self._bus.close()


def _plain(value):
    import dbus
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Byte, int)):
        return int(value)
    if isinstance(value, (dbus.Array, list)):
        return [_plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): _plain(v) for k, v in value.items()}
    return value


class Widgets:
    """The program's widgets in the accessibility tree."""

    def __init__(self, pid):
        self.pid = pid

    def application(self):
        def find():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == self.pid:
                    return app
            return None
        return harness.wait_for(find, message="the program in the accessibility tree")

    def find_all(self, role, name=None, showing=True, root=None):
        """Nodes of `role` (and `name`, when given) under the program or
        `root`, those on screen only unless showing is False."""
        found = []

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                matches = node.get_role_name() == role and (name is None or node.get_name() == name)
                if matches and (not showing or "showing" in states(node)):
                    found.append(node)
                for i in range(node.get_child_count()):
                    walk(node.get_child_at_index(i), depth + 1)
            except gi.repository.GLib.Error:
                return  # a node that went away meanwhile
        walk(root or self.application(), 0)
        return found

    def wait_for(self, role, name=None, timeout=harness.WAIT_TIMEOUT):
        return harness.wait_for(lambda: (self.find_all(role, name) or [None])[0], timeout,
                                message=f"a {role} {name or ''} on screen")

    def labels(self):
        return [node.get_name() for node in self.find_all("label")]


def states(node):
    return {state.value_nick for state in node.get_state_set().get_states()}


def point_at(node):
    """Moves the real pointer to the middle of the node."""
    extents = node.get_extents(Atspi.CoordType.SCREEN)
    harness.run_tool("xdotool", "mousemove", str(extents.x + extents.width // 2),
                     str(extents.y + extents.height // 2))


def point_away():
    harness.run_tool("xdotool", "mousemove", "0", "0")


def click(node, button=1):
    """A real click in the middle of the node."""
    point_at(node)
    harness.run_tool("xdotool", "click", str(button))


def focus(window):
    """Makes `window` (a harness.XWindow) the active one."""
    window.activate()
    harness.wait_for(lambda: harness.run_tool("xdotool", "getactivewindow").strip() == str(window.id),
                     message="the program's window to have the focus")


def key(window, *keys):
    """Real key presses to the program's window."""
    focus(window)
    harness.run_tool("xdotool", "key", "--clearmodifiers", *keys)


def type_text(text):
    harness.run_tool("xdotool", "type", "--delay", "30", text)


def window_titles():
    """Titles of the windows the window manager manages."""
    return [line.split(None, 3)[3] if len(line.split(None, 3)) == 4 else ""
            for line in harness.run_tool("wmctrl", "-l").splitlines()]
