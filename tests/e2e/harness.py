"""Runs the real program for end-to-end tests.

Each test gets a fresh home (HOME and every XDG folder in a temp dir), its
own WebKitWebDriver, and a Selenium session that makes the driver start the
program with --automation. The fixture site (site/server.py) runs on threads
of the test process, started on first use and stopped at exit. Every wait has
a time limit, so a hung program fails its test instead of hanging the run.

Needs a display with a window manager: run under run_with_display.sh. Run
with /usr/bin/python3, which is where Selenium is installed. CTest does both
(`ctest -L e2e`); by hand, from tests/e2e:

    SORVANI_E2E_PROGRAM=<build>/tests/e2e/sorvani-e2e \
      bash run_with_display.sh /usr/bin/python3 -m unittest -v test_startup.py

SORVANI_E2E_SITE_LOG=1 prints every request the fixture site answers.
"""

import atexit
import contextlib
import errno
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.remote.remote_connection import RemoteConnection

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "site"))

import server  # noqa: E402  (the fixture site, beside this file)

LINUX_USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
                    "(KHTML, like Gecko) Chrome/108.0.0.0 Safari/537.36")
START_URL = server.ORIGIN + "/login"
WINDOW_WIDTH, WINDOW_HEIGHT = 1200, 780
DATA_FOLDER_NAME = "Sorvani"

# Time limits, in seconds.
SESSION_TIMEOUT = 60  # WebKitWebDriver starting the program and the first page
COMMAND_TIMEOUT = 60  # any one WebDriver request
PAGE_LOAD_TIMEOUT = 30
SCRIPT_TIMEOUT = 20
WAIT_TIMEOUT = 15  # default for wait_for
TOOL_TIMEOUT = 10  # xprop, wmctrl and friends

RemoteConnection.set_timeout(COMMAND_TIMEOUT)


class ProgramGone(AssertionError):
    """The program ended while a test still needed it."""


# Waiting

def wait_for(condition, timeout=WAIT_TIMEOUT, interval=0.1, message="condition"):
    """Calls condition() until it returns something truthy and returns that;
    fails the test after `timeout` seconds. Exceptions from condition count as
    not yet (the last one is shown on failure), except ProgramGone, which
    nothing will cure."""
    deadline = time.monotonic() + timeout
    last_error = None
    last_value = None
    while True:
        try:
            last_value = condition()
            if last_value:
                return last_value
        except ProgramGone:
            raise
        except Exception as error:  # noqa: BLE001 - retried until the deadline
            last_error = error
        if time.monotonic() >= deadline:
            detail = f"; last error: {last_error!r}" if last_error else f"; last value: {last_value!r}"
            raise AssertionError(f"timed out after {timeout} s waiting for {message}{detail}")
        time.sleep(interval)


def run_tool(*args, timeout=TOOL_TIMEOUT, check=True):
    """Runs a small command-line tool and returns its stdout."""
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} exited {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The fixture site, one per test process

_site = None
_site_dir = None


PORT_WAIT = 300  # another run on this machine may hold the site's ports for a while


def fixture_site():
    """The running fixture site, started on first use. The program's start
    address fixes the port, so a second run on the same machine waits here
    until the first one lets go of it."""
    global _site, _site_dir
    if _site is None:
        _site_dir = tempfile.mkdtemp(prefix="sorvani-e2e-site-")
        site = server.FixtureSite(_site_dir)
        deadline = time.monotonic() + PORT_WAIT
        waited = False
        while True:
            try:
                site.start()
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                if not waited:
                    sys.stderr.write(f"waiting for port {server.PORT}: another run holds it\n")
                    waited = True
                time.sleep(1)
        _site = site
        atexit.register(_stop_site)
    return _site


def _stop_site():
    global _site
    if _site is not None:
        _site.stop()
        _site = None
    shutil.rmtree(_site_dir, ignore_errors=True)


# Processes

def _children_of(pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The name field may hold spaces and parentheses; the parent id follows the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 1 and int(fields[1]) == pid:
            children.append(int(entry))
    return children


def descendants_of(pid):
    found, todo = [], [pid]
    while todo:
        for child in _children_of(todo.pop()):
            found.append(child)
            todo.append(child)
    return found


def process_exe(pid):
    try:
        return os.path.realpath(f"/proc/{pid}/exe")
    except OSError:
        return None


def is_running(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:].split()[0] != "Z"


def kill_processes(pids, grace=5):
    """SIGTERM, then SIGKILL for whatever is left after `grace` seconds."""
    pids = [p for p in pids if is_running(p)]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and any(is_running(p) for p in pids):
        time.sleep(0.1)
    for pid in pids:
        if is_running(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


# The user's folders

class UserFolders:
    """A fresh home: HOME, the XDG folders and a downloads folder, all in one
    temp dir, so nothing a test does reaches the real user's files."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="sorvani-e2e-home-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.state = os.path.join(self.home, ".local", "state")
        self.runtime = os.path.join(self.root, "runtime")
        self.downloads = os.path.join(self.home, "Downloads")
        for folder in (self.config, self.data, self.cache, self.state, self.downloads):
            os.makedirs(folder)
        os.makedirs(self.runtime, mode=0o700)

    @property
    def data_folder(self):
        """Where the program keeps its data folder."""
        return os.path.join(self.config, DATA_FOLDER_NAME)

    @property
    def window_state_file(self):
        return os.path.join(self.config, "com.mivo.sorvani", ".window-state")

    def set_downloads_folder(self, path):
        """Names `path` as the XDG downloads folder (user-dirs.dirs)."""
        with open(os.path.join(self.config, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{path}"\n')
        self.downloads = path

    def env(self, **extra):
        """The environment for the program: this home, the fixture's CA, and
        nothing that could reach a desktop session outside the test; `extra`
        overrides, and a None there removes the variable."""
        env = dict(os.environ)
        for name in list(env):
            if name.startswith("XDG_") or name in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
                del env[name]
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_STATE_HOME": self.state,
            "XDG_RUNTIME_DIR": self.runtime,
            # No session bus: the application stays a single, non-unique instance.
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/no-session-bus",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LANG": "C.UTF-8",
        })
        if _site is not None:
            env["SORVANI_TEST_CA_FILE"] = _site.ca_file
        for name, value in extra.items():  # None removes the variable
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def copy_program(program, folder):
    """A copy of the test program `program` in `folder`, laid out as in the
    build tree, with the module it gives the web process; returns its path."""
    built = os.path.realpath(program)
    build_root = os.path.dirname(os.path.dirname(os.path.dirname(built)))  # <build>/tests/e2e/<program>
    copy = os.path.join(folder, os.path.relpath(built, build_root))
    modules = os.path.join(folder, "web-process")
    os.makedirs(os.path.dirname(copy))
    os.makedirs(modules)
    shutil.copy2(built, copy)
    shutil.copy2(os.path.join(build_root, "web-process", "sorvani-web-process.so"), modules)
    return copy


# The program's X window

class XWindow:
    """The program's top-level X window, looked at with the usual X tools."""

    def __init__(self, window_id):
        self.id = window_id

    @staticmethod
    def of_process(pid, timeout=WAIT_TIMEOUT):
        """The window the window manager manages for process `pid`."""
        def find():
            found = XWindow.all_of_process(pid)
            return found[0].id if found else None
        return XWindow(wait_for(find, timeout, message=f"an X window of process {pid}"))

    @staticmethod
    def all_of_process(pid):
        """Every window the window manager manages for process `pid` now, in
        the order it lists them (oldest first)."""
        found = []
        for line in run_tool("wmctrl", "-lp").splitlines():
            fields = line.split(None, 3)
            if len(fields) >= 3 and fields[2] == str(pid):
                found.append(XWindow(int(fields[0], 16)))
        return found

    def transient_for(self):
        """The id of the window this one is transient for (WM_TRANSIENT_FOR), or None."""
        text = run_tool("xprop", "-id", str(self.id), "WM_TRANSIENT_FOR")
        match = re.search(r"window id # (0x[0-9a-f]+)", text)
        return int(match.group(1), 16) if match else None

    def info(self):
        """xwininfo's fields: width, height, x, y (absolute) and map state."""
        text = run_tool("xwininfo", "-id", str(self.id))

        def field(name):
            match = re.search(rf"^\s*{re.escape(name)}:\s*(\S+)", text, re.MULTILINE)
            return match.group(1) if match else None
        return {
            "width": int(field("Width")),
            "height": int(field("Height")),
            "x": int(field("Absolute upper-left X")),
            "y": int(field("Absolute upper-left Y")),
            "map_state": field("Map State"),
        }

    def frame_extents(self):
        """_GTK_FRAME_EXTENTS (left, right, top, bottom): the shadow that
        client-side decorations draw inside the X window; zeros without them."""
        text = run_tool("xprop", "-id", str(self.id), "_GTK_FRAME_EXTENTS")
        numbers = re.findall(r"\d+", text.partition("=")[2])
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)

    def net_wm_state(self):
        """The atoms of _NET_WM_STATE, e.g. {"_NET_WM_STATE_HIDDEN"}."""
        text = run_tool("xprop", "-id", str(self.id), "_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_\w+", text))

    def wm_state(self):
        """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn", or None when unset."""
        text = run_tool("xprop", "-id", str(self.id), "WM_STATE")
        match = re.search(r"window state:\s*(\w+)", text)
        return match.group(1) if match else None

    def is_minimized(self):
        return ("_NET_WM_STATE_HIDDEN" in self.net_wm_state()
                or self.wm_state() == "Iconic"
                or self.info()["map_state"] != "IsViewable")

    def name(self):
        """The title as the window manager sees it: (_NET_WM_NAME, WM_NAME),
        each None when the property is not set."""
        def read(prop):
            text = run_tool("xprop", "-id", str(self.id), prop)
            if "not found" in text or "no such atom" in text:
                return None
            value = text.partition("=")[2].strip()
            return json.loads(value) if value.startswith('"') else value
        return read("_NET_WM_NAME"), read("WM_NAME")

    def request_close(self):
        """Asks the window manager to close the window (_NET_CLOSE_WINDOW), as
        the title bar's close button does."""
        run_tool("wmctrl", "-i", "-c", hex(self.id))

    def activate(self):
        run_tool("wmctrl", "-i", "-a", hex(self.id))


# WebDriver

class _ProgramOptions(ArgOptions):
    """Capabilities for our program: no browserName, since the program names
    itself to the automation session."""

    @property
    def default_capabilities(self):
        return {}


class WebDriverServer:
    """One WebKitWebDriver process, in a process group of its own."""

    def __init__(self, env, log_path):
        self.port = free_port()
        self.log_path = log_path
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=env,
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.url = f"http://127.0.0.1:{self.port}"
        wait_for(self._ready, SESSION_TIMEOUT, message="WebKitWebDriver to listen")

    def _ready(self):
        if self.process.poll() is not None:
            raise AssertionError(f"WebKitWebDriver exited with {self.process.returncode}")
        try:
            with urllib.request.urlopen(self.url + "/status", timeout=2) as reply:
                return reply.status == 200
        except OSError:
            return False

    def stop(self):
        """Ends the driver and everything it started (the program and its web
        processes), by process id."""
        leftovers = descendants_of(self.process.pid)
        kill_processes([self.process.pid] + leftovers)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        self._log.close()

    def log_tail(self, lines=60):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])


def _call_with_timeout(function, timeout):
    """Runs function on a thread; gives up waiting after `timeout` seconds."""
    outcome = {}

    def run():
        try:
            outcome["value"] = function()
        except BaseException as error:  # noqa: BLE001 - handed back to the caller
            outcome["error"] = error
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(timeout)
    if thread.is_alive():
        raise TimeoutError(f"gave up after {timeout} s")
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("value")


class ProgramTestCase(unittest.TestCase):
    """Base class: each test runs the program in a fresh home.

    Set `program_variable` to the environment variable that names the program
    (SORVANI_E2E_PROGRAM by default), and `program_args` to what it is started
    with besides --automation. Override prepare_home() to put files in
    the home before the program starts; set `start_program = False` to start it
    yourself with launch()."""

    program_variable = "SORVANI_E2E_PROGRAM"
    start_program = True
    program_args = ()  # besides --automation

    driver = None
    webdriver_server = None
    program_pid = None
    _window = None
    _launches = 0

    @classmethod
    def program_path(cls):
        path = os.environ.get(cls.program_variable)
        if not path:
            raise unittest.SkipTest(f"{cls.program_variable} is not set (run through CTest)")
        if not os.access(path, os.X_OK):
            raise AssertionError(f"{cls.program_variable}={path} is not an executable file")
        return path

    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display: run under run_with_display.sh")
        self.program = self.program_path()
        self.site = fixture_site()
        self.site.clear_requests()
        self.folders = UserFolders()
        self.addCleanup(self._clean_up)
        self.watch_policy_reports()
        self.prepare_home(self.folders)
        if self.start_program:
            self.launch()

    def prepare_home(self, folders):
        """Hook: runs before the program starts."""

    def watch_policy_reports(self):
        """Under the site's strict policy, the test fails if the engine reported
        any violation of it while the test ran: the site's own pages cause none."""
        self.site.clear_policy_reports()
        if server.STRICT:
            self.addCleanup(lambda: self.assertEqual(self.site.policy_reports(), [], "policy violations"))

    def launch(self, **extra_env):
        """Starts WebKitWebDriver, which starts the program; returns when the
        session is up and the program's window is on screen."""
        self._launches += 1
        self.webdriver_server = WebDriverServer(
            self.folders.env(**extra_env),
            os.path.join(self.folders.root, f"program-{self._launches}.log"))
        options = _ProgramOptions()
        options.set_capability("webkitgtk:browserOptions",
                               {"binary": self.program, "args": ["--automation", *self.program_args]})
        try:
            self.driver = _call_with_timeout(
                lambda: webdriver.Remote(command_executor=self.webdriver_server.url, options=options),
                SESSION_TIMEOUT)
        except (TimeoutError, WebDriverException) as error:
            raise AssertionError(f"no WebDriver session with {self.program}: {error}\n"
                                 f"--- program output:\n{self.webdriver_server.log_tail()}") from None
        self.driver.set_page_load_timeout(PAGE_LOAD_TIMEOUT)
        self.driver.set_script_timeout(SCRIPT_TIMEOUT)
        self.program_pid = wait_for(self._find_program_pid, message="the program's process")

    def _find_program_pid(self):
        wanted = os.path.realpath(self.program)
        for pid in descendants_of(self.webdriver_server.process.pid):
            if process_exe(pid) == wanted:
                return pid
        return None

    @property
    def window(self):
        """The program's X window (found on first use)."""
        if self._window is None:
            self._window = XWindow.of_process(self.program_pid)
        return self._window

    def _has_failed(self):
        result = getattr(self._outcome, "result", None)
        if result is None:
            return False
        return any(test is self or getattr(test, "test_case", None) is self
                   for test, _ in result.failures + result.errors)

    def stop_program(self):
        """Ends the session, the driver and the program; shows the program's
        output when the test has failed. launch() may be called again."""
        if self.driver is not None:
            try:
                _call_with_timeout(self.driver.quit, 20)
            except Exception:  # noqa: BLE001 - the processes are killed below anyway
                pass
            self.driver = None
        if self.webdriver_server is not None:
            self.webdriver_server.stop()
            if self._has_failed():
                sys.stderr.write(f"\n--- program output ({self.id()}):\n"
                                 f"{self.webdriver_server.log_tail()}\n")
            self.webdriver_server = None
        self.program_pid = None
        self._window = None

    def _clean_up(self):
        self.stop_program()
        self.folders.remove()

    # Page helpers

    def js(self, script, *args):
        with self.program_alive():
            return self.driver.execute_script(script, *args)

    def js_async(self, script, *args):
        """Runs script with a callback as its last argument; returns what it is called with."""
        with self.program_alive():
            return self.driver.execute_async_script(script, *args)

    @contextlib.contextmanager
    def program_alive(self):
        """Turns a WebDriver error into a plain failure when the cause is that
        the program is gone (WebKitWebDriver's own message says little)."""
        try:
            yield
        except WebDriverException as error:
            if self.program_pid is not None and not is_running(self.program_pid):
                raise ProgramGone(
                    f"the program (pid {self.program_pid}) is no longer running; "
                    f"WebDriver said: {error.msg or type(error).__name__}") from None
            raise

    def page_log(self):
        """The fixture page's record of what had run when (see site/pages/_probe.js)."""
        return self.js("return window.fixtureLog || null;")

    def invoke_from_page(self, command, args):
        """Calls the page bridge from the current fixture page; returns what
        came of it (see fixtureInvoke in site/pages/_probe.js)."""
        return self.js_async(
            "var done = arguments[arguments.length - 1];"
            "window.fixtureInvoke(arguments[0], arguments[1]).then(done);",
            command, args)

    def wait_for(self, condition, timeout=WAIT_TIMEOUT, message="condition"):
        return wait_for(condition, timeout, message=message)

    # What open_page() loads when given no address, and the script expression
    # that is true once a page is ready for the test (page scripts, recorders).
    default_page = None
    page_ready = "typeof showUrlModal === 'function'"

    def open_page(self, url=None):
        """Loads `url` (the class's page by default) and waits until it is
        ready; marks the page so that still_same_page() tells whether it was
        left or loaded again since."""
        url = url or self.default_page
        self.go(url)
        self.wait_for_url(url)
        self.wait_for_page_ready()
        self.js("window.e2eSamePage = true;")
        self.page_opened()

    def wait_for_page_ready(self):
        """Waits until the page has loaded and is ready (see page_ready): keys
        pressed before its scripts are in would go unhandled."""
        self.wait_for_page_loaded()
        self.wait_for(lambda: self.js(f"return !!({self.page_ready});"), message="the page scripts")

    def page_opened(self):
        """Hook: runs once a page opened by open_page() is ready."""

    def still_same_page(self):
        return self.js("return window.e2eSamePage === true;")

    def go(self, url):
        """Loads url in the main window and waits for it."""
        with self.program_alive():
            self.driver.get(url)

    def current_url(self):
        with self.program_alive():
            return self.driver.current_url

    def wait_for_url(self, url, timeout=PAGE_LOAD_TIMEOUT):
        return wait_for(lambda: self.current_url() == url, timeout, message=f"the page {url}")

    def wait_for_page_loaded(self, timeout=PAGE_LOAD_TIMEOUT):
        return wait_for(lambda: self.js("return document.readyState;") == "complete", timeout,
                        message="the page to finish loading")
