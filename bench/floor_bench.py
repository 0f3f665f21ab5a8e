"""The program against the floor (a bare GTK window with a WebKitGTK view, built
from floor_view.c) on the same local HTTPS page, in interleaved rounds, each
with a fresh profile (its own HOME and XDG folders). Two floors: "floor" with
the engine's defaults, and "bare", the same view with the one engine switch
the program sets where there is no GPU (WEBKIT_DISABLE_DMABUF_RENDERER=1), so
that what the program adds over a bare view shows apart from that switch.

    start    time from exec to the page's load event, with the start-up steps
             traced (helper processes seen, first connection, requests, and
             the program's own steps, which it prints when
             SORVANI_TRACE_STARTUP is set), then the whole process tree's PSS
             and anonymous PSS once the page has settled.
             Goals: start-up and PSS at most 0.85x the floor.
    session  the web processes' anonymous memory after the first page, after
             --navs more same-site navigations, and after --idle seconds.
             Goal: growth at most 30 MiB, half of it given back after 600 s.
             Also printed: where memory settles above the first page. The
             share given back depends on whether the reading right after the
             last navigation lands before or after the engine's collection;
             the settled level does not.
    save     a page-built file of --mib MiB (a Uint8Array) handed over
             --saves times per round, from the call to the reply: in the
             program, saved through download_file_by_binary; in the floor,
             sent raw with fetch() to its floor-sink:// scheme, which only
             reads it. Goal: the program at most 1.0x the floor.
    idle     the whole process tree's CPU time over --idle-seconds, first
             with a static page shown, then with the window minimized while
             the page runs a CSS animation and a 100 ms timer. Goal: at most
             the plain floor's in the same round. --threads also prints which
             threads woke up (context switches) and ran, per process.
    relaunch the program only: with its window minimized, a second launch
             on the same session bus, from its exec to the first window
             mapped again, and to the second process's exit; --relaunches
             times per round; with --launcher, also both launches through
             the launcher, as the desktop starts the program. Goal: the
             window back within 150 ms.
    quit     SIGTERM once the page has settled, to the program's process
             gone and to its whole process tree gone. Goal: the program in
             at most 0.5 s, its last writes kept (test_window_state.py
             checks that they are). The floors take the signal's default
             action, so their figure is only the engine's processes ending.

Run by hand, from the repository root, inside a display with a session bus:

    bash tests/e2e/run_with_display.sh dbus-run-session -- /usr/bin/python3 \\
      bench/floor_bench.py start --rounds 7 \\
      --program build/h15/bench/sorvani-bench --floor build/h15/bench/floor_view

Each figure is printed per round, then as min / median / max over the rounds,
with the ratios of the same rounds against the floors. --before PROGRAM runs
another build of the program (the one before a change) in the same rounds.

The page tells the benchmark it has loaded by a request of its own, so
neither program needs anything added to be measured. The program is the
release configuration (tray, no menu bar) built as `sorvani-bench`, whose
address is this benchmark's site on port 48543; web_download_bench.py uses
the same site. `--rtt-ms` holds every
new connection that long before its TLS handshake, to stand for a distant
site; 0 (the default) is the local machine. The load average is printed
before and after, since the machine may be shared.
"""

import argparse
import contextlib
import ctypes
import http.server
import os
import re
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "site"))

from server import make_certificate  # noqa: E402  (the fixture site's throw-away CA)

PORT = 48543
ORIGIN = f"https://localhost:{PORT}"
MIB = 1024 * 1024

# A sign-in page of an application: markup, one stylesheet, one script that
# builds part of the page, as a real application's first page does.
STYLE = "\n".join(f".c{i} {{ margin: {i % 7}px; padding: {i % 5}px; color: #{i * 2654435761 % 0xffffff:06x}; }}"
                  for i in range(1500)).encode()
SCRIPT = ("\n".join(f"function f{i}(a, b) {{ const o = {{k: a + {i}, v: [b, {i}, 'x{i}']}}; "
                    f"return o.k * 3 + o.v.length; }}" for i in range(4000)) +
          """
function build(count) {
  const list = document.getElementById("list");
  let total = 0;
  for (let i = 0; i < count; i++) {
    const item = document.createElement("div");
    item.className = "c" + (i % 1500);
    item.textContent = "Item " + i + " " + f1(i, i);
    list.appendChild(item);
    total += f3999(i, i);
  }
  window.keep = Array.from({length: 20000}, (_, i) => ({i, s: "entry " + i}));
  return total;
}
""").encode()

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>{title}</title>
<link rel="stylesheet" href="/app.css"><script src="/app.js"></script></head>
<body><h1>{title}</h1><form><input name="login"><input name="password" type="password">
<button>Sign in</button></form><div id="list"></div>
<script>
build(1500);
window.addEventListener("load", () => {{
  fetch("/mark?at={mark}", {{method: "POST"}}).then(() => {{ {after} }});
}});
</script></body></html>
"""


DOWNLOAD_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Download</title></head>
<body><script>window.addEventListener("load", () => { location.href = "/big"; });</script></body></html>
"""


# Builds the bytes outside the timed part, then hands them over `saves` times
# and reports each time in milliseconds.
SAVE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Save</title></head>
<body><script>
window.addEventListener("load", async () => {{
  const bytes = new Uint8Array({size});
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 255;
  const times = [];
  for (let n = 0; n < {saves}; n++) {{
    await new Promise((resolve) => setTimeout(resolve, 300));
    const started = performance.now();
    if (window.sorvaniBridge) {{
      await sorvaniBridge.invoke("download_file_by_binary", {{params: {{filename: "save.bin", binary: bytes}}}});
    }} else {{
      const response = await fetch("floor-sink://sink/", {{method: "POST", body: bytes}});
      if (await response.text() !== String(bytes.length)) throw new Error("the floor did not get every byte");
    }}
    times.push(performance.now() - started);
  }}
  fetch("/mark?at=saved&ms=" + times.join(","), {{method: "POST"}});
}});
</script></body></html>
"""


# Idle: the sign-in page stays shown while its CPU is measured; then, told
# by the held /go, it goes to a page that animates and runs a 100 ms timer,
# and tells when its window hides it.
IDLE_START_AFTER = "fetch('/go').then(() => { location.href = '/anim'; });"
ANIM_STYLE = b"""
.spin { width: 80px; height: 80px; background: #36c; animation: spin 1s linear infinite; }
@keyframes spin { to { transform: rotate(360deg); } }
"""
ANIM_PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Animating</title><link rel="stylesheet" href="/anim.css"></head>
<body><div class="spin"></div><p id="ticks">0</p>
<script>
let ticks = 0;
setInterval(() => { ticks++; document.getElementById("ticks").textContent = String(ticks); }, 100);
document.addEventListener("visibilitychange", () => {
  fetch("/mark?at=" + document.visibilityState, {method: "POST"});
});
window.addEventListener("load", () => { fetch("/mark?at=animating", {method: "POST"}); });
</script></body></html>
"""


def page(path, navs, download=False, save=None, idle=False):
    if path == "/start" and download:
        return DOWNLOAD_PAGE
    if path == "/start" and save:
        return SAVE_PAGE.format(size=save[0], saves=save[1])
    if path == "/start" and not navs:
        return PAGE.format(title="Sign in", mark="loaded", after=IDLE_START_AFTER if idle else "")
    if path == "/start":
        path = "/nav/1"
    if path.startswith("/nav/"):
        n = int(path[len("/nav/"):])
        if n > navs:
            return PAGE.format(title="Done", mark="done", after="")
        # The first page waits until its memory has been read.
        go = "fetch('/go').then(next)" if n == 1 else "setTimeout(next, 150)"
        return PAGE.format(title=f"Page {n}", mark=f"nav{n}",
                           after=f"const next = () => {{ location.href = '/nav/{n + 1}'; }}; {go};")
    return None


class Site:
    def __init__(self, folder, navs, rtt_ms):
        self.ca_file, cert_file, key_file = make_certificate(folder)
        self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.context.load_cert_chain(cert_file, key_file)
        self.navs = navs
        self.rtt = rtt_ms / 1000
        self.go = threading.Event()
        self.download_size = 0  # when set, the start page downloads /big, this long
        self.save = None  # when set, (size, saves): the start page hands over a file it built
        self.idle = False  # when set, the start page waits for /go, then goes to the animating page
        self.saved_ms = []
        self.lock = threading.Lock()
        self.marks = {}
        self.counts = {}  # how often each mark was reached
        self.servers = []

    def reset(self):
        with self.lock:
            self.marks = {}
            self.counts = {}
        self.go.clear()

    def mark(self, name):
        with self.lock:
            self.marks.setdefault(name, time.monotonic())
            self.counts[name] = self.counts.get(name, 0) + 1

    def count(self, name):
        with self.lock:
            return self.counts.get(name, 0)

    def wait_mark(self, name, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if name in self.marks:
                    return self.marks[name]
            time.sleep(0.005)
        raise TimeoutError(f"no {name} within {timeout} s")

    def start(self):
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def answer(self, body, kind):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "max-age=3600" if kind != "text/html" else "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):  # noqa: N802
                site.mark("GET " + self.path)
                if self.path == "/app.css":
                    return self.answer(STYLE, "text/css")
                if self.path == "/app.js":
                    return self.answer(SCRIPT, "application/javascript")
                if self.path == "/big" and site.download_size:
                    return self.send_big(site.download_size)
                if self.path == "/anim.css":
                    return self.answer(ANIM_STYLE, "text/css")
                if self.path == "/anim" and site.idle:
                    return self.answer(ANIM_PAGE, "text/html")
                if self.path == "/go":
                    site.go.wait(900)
                    return self.answer(b"go", "text/plain")
                body = page(self.path, site.navs, bool(site.download_size), site.save, site.idle)
                if body is None:
                    self.send_error(404)
                    return
                self.answer(body.encode(), "text/html")

            def send_big(self, size):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", 'attachment; filename="big.bin"')
                self.send_header("Content-Length", str(size))
                self.end_headers()
                chunk = bytes(range(256)) * 4096  # 1 MiB
                sent = 0
                try:
                    while sent < size:
                        piece = chunk[:min(len(chunk), size - sent)]
                        self.wfile.write(piece)
                        sent += len(piece)
                except OSError:
                    pass

            def do_POST(self):  # noqa: N802
                if self.path.startswith("/mark?at=saved&ms="):
                    with site.lock:
                        site.saved_ms = [float(t) for t in self.path.split("=")[-1].split(",")]
                    site.mark("saved")
                elif self.path.startswith("/mark?at="):
                    site.mark(self.path[len("/mark?at="):])
                self.answer(b"", "text/plain")

            def log_message(self, *args):
                pass

        for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
            class Server(http.server.ThreadingHTTPServer):
                address_family = family
                allow_reuse_address = True
                daemon_threads = True

                def server_bind(self):
                    if self.address_family == socket.AF_INET6:
                        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                    super().server_bind()

                def get_request(self):
                    conn, addr = super().get_request()
                    site.mark("connection")
                    return conn, addr

                def finish_request(self, request, client_address):
                    if site.rtt:
                        time.sleep(site.rtt)
                    try:
                        tls = site.context.wrap_socket(request, server_side=True)
                    except (ssl.SSLError, OSError):
                        return
                    super().finish_request(tls, client_address)

                def handle_error(self, request, client_address):
                    pass

            try:
                server = Server((host, PORT), Handler)
            except OSError as error:
                if family == socket.AF_INET6:
                    continue
                raise SystemExit(f"port {PORT}: {error}") from None
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)


# Processes

def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def tree(pid):
    found, todo = [pid], [pid]
    while todo:
        for child in children(todo.pop()):
            found.append(child)
            todo.append(child)
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def rollup(pid):
    """Pss and Pss_Anon of one process, in bytes."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    values[parts[0].rstrip(":")] = int(parts[1]) * 1024
    except OSError:
        pass
    return values.get("Pss", 0), values.get("Pss_Anon", 0)


def ended(pid):
    """Gone, or a zombie: ended, and waiting for whoever reaps it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return True
    return stat[stat.rfind(")") + 2:].startswith("Z")


def web_processes(pid):
    return [p for p in tree(pid) if comm(p).startswith("WebKitWebProces")]


class Watcher(threading.Thread):
    """Notes when each kind of helper process first appears under the program."""

    def __init__(self, pid, t0):
        super().__init__(daemon=True)
        self.pid, self.t0, self.seen, self.stop = pid, t0, {}, threading.Event()

    def run(self):
        while not self.stop.is_set():
            for p in tree(self.pid)[1:]:
                name = comm(p)
                if name and name not in self.seen:
                    self.seen[name] = time.monotonic()
            time.sleep(0.005)


def fresh_env(home):
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", XDG_STATE_HOME=f"{home}/.local/state")
    env.pop("SORVANI_TEST_CA_FILE", None)
    env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)  # only the bare floor is given it
    env["SORVANI_TRACE_STARTUP"] = "1"
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
        env.pop(name, None)
    env["no_proxy"] = "localhost,127.0.0.1,::1"
    return env


def launch(command, env, log):
    t0 = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
    return process, t0


STEP = re.compile(r"start-up step (\S+) at ([0-9.]+) ms")


def traced_steps(log):
    """The program's own start-up steps (SORVANI_TRACE_STARTUP), on the same clock."""
    log.seek(0)
    return {m.group(1): float(m.group(2)) / 1000 for m in STEP.finditer(log.read().decode(errors="replace"))}


def finish(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    try:
        os.killpg(process.pid, signal.SIGKILL)  # helpers left behind
    except ProcessLookupError:
        pass


@contextlib.contextmanager
def fresh_run(site, command, url=None, log=subprocess.DEVNULL, trace=True):
    """Starts `command` (given `url`, for a floor) in a home of its own on the
    reset site; yields (process, its start time, its environment), then stops
    it and removes the home."""
    home = tempfile.mkdtemp(prefix="floor-bench-")
    site.reset()
    env = fresh_env(home)
    if not trace:
        env.pop("SORVANI_TRACE_STARTUP", None)
    process, t0 = launch(command + ([url] if url else []), env, log)
    try:
        yield process, t0, env
    finally:
        finish(process)
        shutil.rmtree(home, ignore_errors=True)


def start_round(site, command, url, settle):
    with tempfile.TemporaryFile() as log, fresh_run(site, command, url, log) as (process, t0, _):
        watcher = Watcher(process.pid, t0)
        watcher.start()
        try:
            return start_readings(site, process, t0, settle, log, watcher)
        finally:
            watcher.stop.set()


def start_readings(site, process, t0, settle, log, watcher):
    loaded = site.wait_mark("loaded", 60) - t0
    time.sleep(settle)
    pss = anon = 0
    by_process = {}  # PSS of the program's own process, the web and the network process
    for p in tree(process.pid):
        a, b = rollup(p)
        pss, anon = pss + a, anon + b
        kind = "ui" if p == process.pid else comm(p).replace("WebKitWebProces", "web").replace(
            "WebKitNetworkPr", "network")
        by_process[kind] = by_process.get(kind, 0) + a
    steps = {f"{name} seen": at - t0 for name, at in watcher.seen.items()}
    steps.update({step: at - t0 for step, at in traced_steps(log).items()})
    with site.lock:
        for name in ("connection", "GET /start", "GET /app.js"):
            if name in site.marks:
                steps[name] = site.marks[name] - t0
    return loaded, pss, anon, steps, by_process


def session_round(site, command, url, settle, idle):
    with fresh_run(site, command, url) as (process, _, _):
        site.wait_mark("nav1", 60)
        time.sleep(settle)
        anon = lambda: sum(rollup(p)[1] for p in web_processes(process.pid))  # noqa: E731
        first = anon()
        site.go.set()
        site.wait_mark("done", 60 + site.navs * 5)
        time.sleep(settle)
        after = anon()
        time.sleep(idle)
        idled = anon()
        return first, after, idled


def save_round(site, command, url):
    with fresh_run(site, command, url) as (process, _, _):
        site.wait_mark("saved", 120)
        with site.lock:
            return list(site.saved_ms)


# Idle

def quit_round(site, command, url, settle):
    with fresh_run(site, command, url) as (process, _, _):
        site.wait_mark("loaded", 60)
        time.sleep(settle)
        helpers = tree(process.pid)[1:]
        t0 = time.monotonic()
        process.send_signal(signal.SIGTERM)
        process.wait(30)
        gone = time.monotonic() - t0
        while not all(ended(p) for p in helpers) and time.monotonic() - t0 < 30:
            time.sleep(0.002)
        return gone, time.monotonic() - t0


def task_times(pid):
    """{(pid, tid): (process name, thread name, ns on the CPU, context switches)} of a process tree's threads."""
    found = {}
    for p in tree(pid):
        name = comm(p)
        try:
            tids = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{p}/task/{tid}/schedstat") as f:
                    ran = int(f.read().split()[0])
                with open(f"/proc/{p}/task/{tid}/comm") as f:
                    thread = f.read().strip()
                switches = 0  # each a sleep the thread was woken from
                with open(f"/proc/{p}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            switches = int(line.split()[1])
            except (OSError, ValueError, IndexError):
                continue
            found[(p, int(tid))] = (name, thread, ran, switches)
    return found


def cpu_over(pid, seconds):
    """The tree's CPU seconds over `seconds`, and per thread (process, thread, CPU s, wake-ups) busiest first."""
    before = task_times(pid)
    time.sleep(seconds)
    after = task_times(pid)
    threads = []
    for key, (name, thread, ran, switches) in after.items():
        _, _, ran0, switches0 = before.get(key, (name, thread, 0, 0))
        threads.append((name, thread, (ran - ran0) / 1e9, switches - switches0))
    threads.sort(key=lambda t: (-t[2], -t[3]))
    return sum(t[2] for t in threads), threads


def windows_of(pid):
    """The X windows the window manager manages for process `pid`."""
    found = []
    for line in subprocess.run(["wmctrl", "-lp"], capture_output=True, text=True).stdout.splitlines():
        fields = line.split(None, 3)
        if len(fields) >= 3 and fields[2] == str(pid):
            found.append(int(fields[0], 16))
    return found


def wait_window(pid, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = windows_of(pid)
        if found:
            return found[0]
        time.sleep(0.05)
    raise TimeoutError(f"no window of process {pid} within {timeout} s")


def minimize(window):
    subprocess.run(["xdotool", "windowminimize", str(window)], check=True)


def print_threads(threads, limit=12):
    for name, thread, ran, switches in threads[:limit]:
        if ran > 0 or switches > 0:
            print(f"      {name:18s} {thread:18s} {ran * 1000:7.1f} ms CPU, {switches:5d} wake-ups", flush=True)


def idle_round(site, command, url, settle, seconds, show_threads):
    """CPU seconds with the static page shown, then with the window minimized
    on the animating page, and whether that page was told it is hidden."""
    with fresh_run(site, command, url) as (process, _, _):
        site.wait_mark("loaded", 60)
        window = wait_window(process.pid)
        time.sleep(settle)
        shown, shown_threads = cpu_over(process.pid, seconds)
        site.go.set()
        site.wait_mark("animating", 60)
        minimize(window)
        time.sleep(settle)
        hidden, hidden_threads = cpu_over(process.pid, seconds)
        if show_threads:
            print("    static page shown:", flush=True)
            print_threads(shown_threads)
            print("    window minimized, page animating:", flush=True)
            print_threads(hidden_threads)
        return shown, hidden, site.count("hidden") > 0


# Relaunch

class MapState:
    """Whether an X window is mapped, asked straight of the X server: a tool
    started for each look would take longer than what is measured."""

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    VIEWABLE = 2

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        # A window gone is an answer, not the end of this process.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.handler = handler_type(lambda display, event: 0)
        self.x11.XSetErrorHandler(self.handler)
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("relaunch: cannot open the display")

    def close(self):
        self.x11.XCloseDisplay(ctypes.c_void_p(self.display))

    def viewable(self, window):
        attributes = MapState.Attributes()
        if not self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == MapState.VIEWABLE

    def wait(self, window, viewable, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.viewable(window) == viewable:
                return time.monotonic()
            time.sleep(0.001)
        raise TimeoutError(f"window {window:#x} not {'shown' if viewable else 'hidden'} within {timeout} s")


def relaunch_round(site, command, settle, relaunches, x):
    """For each relaunch, seconds from the second launch to the first window
    mapped again, and to the second process's end."""
    times = []
    with fresh_run(site, command, trace=False) as (process, _, env):
        site.wait_mark("loaded", 60)
        window = wait_window(process.pid)
        time.sleep(settle)
        for _ in range(relaunches):
            minimize(window)
            x.wait(window, False, 10)
            time.sleep(0.5)
            t0 = time.monotonic()
            second = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
            try:
                shown = x.wait(window, True, 30)
                second.wait(30)
            except (TimeoutError, subprocess.TimeoutExpired):
                finish(second)  # it did not hand over: a second instance
                raise
            ended = time.monotonic()
            times.append((shown - t0, ended - t0))
            time.sleep(settle / 2)
        return times


def spread(values, scale=1.0, unit=""):
    def figure(value):
        value *= scale
        return f"{value:.0f}" if abs(value) >= 100 else f"{value:.3g}"
    values = sorted(values)
    return f"min {figure(values[0])} / median {figure(median(values))} / max {figure(values[-1])} {unit}".rstrip()


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["start", "session", "save", "idle", "relaunch", "quit"])
    parser.add_argument("--program", required=True, help="the program built for this site (sorvani-bench)")
    parser.add_argument("--floor", required=True, help="the floor program (floor_view)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the load before memory is read")
    parser.add_argument("--navs", type=int, default=50)
    parser.add_argument("--idle", type=float, default=0.0, help="session: seconds idle before the last reading")
    parser.add_argument("--rtt-ms", type=float, default=0.0)
    parser.add_argument("--mib", type=float, default=50 * 1000 * 1000 / MIB, help="save: the file's size")
    parser.add_argument("--saves", type=int, default=5, help="save: hand-overs per round")
    parser.add_argument("--idle-seconds", type=float, default=60.0, help="idle: seconds measured in each state")
    parser.add_argument("--threads", action="store_true", help="idle: print the busiest threads")
    parser.add_argument("--relaunches", type=int, default=3, help="relaunch: second launches per round")
    parser.add_argument("--launcher", help="relaunch: the program's launcher (launcher/sorvani-bench)")
    parser.add_argument("--before", help="another build of the program, e.g. before a change, run in the same rounds")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="floor-bench-site-")
    # In a session the start page is the first of the chain of navigations.
    site = Site(folder, args.navs if args.mode == "session" else 0, args.rtt_ms)
    if args.mode == "save":
        site.save = (int(args.mib * MIB), args.saves)
    site.idle = args.mode == "idle"
    site.start()
    # The program's address is built in; the floors are given it.
    floor = os.path.abspath(args.floor)
    candidates = {"program": ([os.path.abspath(args.program)], None),
                  "floor": ([floor], ORIGIN + "/start"),
                  "bare": (["env", "WEBKIT_DISABLE_DMABUF_RENDERER=1", floor], ORIGIN + "/start")}
    if args.before:
        candidates["before"] = ([os.path.abspath(args.before)], None)
    if args.launcher:
        candidates["launcher"] = ([os.path.abspath(args.launcher)], None)
    if args.mode == "relaunch":
        return relaunch(site, {name: command for name, (command, url) in candidates.items() if url is None}, args)

    print(f"load average before: {loadavg()}; rtt {args.rtt_ms} ms; {args.rounds} rounds", flush=True)
    results = {name: [] for name in candidates}
    names = list(candidates)
    for round_number in range(args.rounds):
        # Each round in another order, so that none always goes first.
        order = names[round_number % len(names):] + names[:round_number % len(names)]
        for name in order:
            command, url = candidates[name]
            if args.mode == "save":
                times = save_round(site, command, url)
                results[name].extend(times)
                print(f"round {round_number + 1} {name:7s} " + " ".join(f"{t:.0f}" for t in times) + " ms",
                      flush=True)
            elif args.mode == "start":
                loaded, pss, anon, steps, by_process = start_round(site, command, url, args.settle)
                results[name].append((loaded, pss, anon))
                trace = ", ".join(f"{step} {at * 1000:.0f}" for step, at in sorted(steps.items(), key=lambda s: s[1]))
                shares = ", ".join(f"{kind} {size / MIB:.1f}" for kind, size in sorted(by_process.items()))
                print(f"round {round_number + 1} {name:7s} loaded {loaded * 1000:6.0f} ms  PSS {pss / MIB:6.1f} MiB"
                      f" ({shares})  anon PSS {anon / MIB:6.1f} MiB  [{trace}]", flush=True)
            elif args.mode == "idle":
                print(f"round {round_number + 1} {name:7s}", flush=True)
                shown, hidden, told = idle_round(site, command, url, args.settle, args.idle_seconds, args.threads)
                results[name].append((shown, hidden))
                print(f"round {round_number + 1} {name:7s} CPU over {args.idle_seconds:.0f} s: static page "
                      f"{shown:.3f} s, minimized and animating {hidden:.3f} s "
                      f"(the page {'was' if told else 'was NOT'} told it is hidden)", flush=True)
            elif args.mode == "quit":
                gone, tree_gone = quit_round(site, command, url, args.settle)
                results[name].append((gone, tree_gone))
                print(f"round {round_number + 1} {name:7s} SIGTERM to process gone {gone * 1000:6.0f} ms, "
                      f"to every helper gone {tree_gone * 1000:6.0f} ms", flush=True)
            else:
                first, after, idled = session_round(site, command, url, args.settle, args.idle)
                results[name].append((first, after, idled))
                print(f"round {round_number + 1} {name:7s} web anon {first / MIB:6.1f} -> {after / MIB:6.1f} MiB "
                      f"(+{(after - first) / MIB:.1f}) after {args.navs} navigations; "
                      f"after {args.idle:.0f} s idle {idled / MIB:6.1f} MiB", flush=True)
    print(f"load average after: {loadavg()}; {args.rounds} rounds")
    if args.mode in ("start", "idle", "quit"):
        figures = {"start": ((0, "start-up to loaded", "ms", 1000), (1, "tree PSS", "MiB", 1 / MIB),
                             (2, "tree anon PSS", "MiB", 1 / MIB)),
                   "idle": ((0, "CPU, static page", "s", 1), (1, "CPU, hidden, animating", "s", 1)),
                   "quit": ((0, "SIGTERM to process gone", "ms", 1000),
                            (1, "SIGTERM to tree gone", "ms", 1000))}[args.mode]
        for index, label, unit, scale in figures:
            of = {name: [r[index] for r in results[name]] for name in names}
            for name in names:
                print(f"{label:24s} {name:7s} {spread(of[name], scale, unit)}")
            # Same-round ratios: the machine's load moves all alike.
            for floor_name in ("floor", "bare", "before")[:3 if args.before else 2]:
                ratios = [p / f for p, f in zip(of["program"], of[floor_name]) if f > 0]
                if ratios:
                    print(f"{label:24s} program/{floor_name:5s} ratio {spread(ratios, 1, 'x')}")
    elif args.mode == "save":
        for floor_name in ("floor", "bare", "before")[:3 if args.before else 2]:
            p, f = median(results["program"]), median(results[floor_name])
            print(f"{args.mib:.1f} MiB handed over, median: program {p:.0f} ms, {floor_name} {f:.0f} ms, "
                  f"ratio {p / f:.2f}x")
    else:
        for name in names:
            growth = median(r[1] - r[0] for r in results[name])
            back = median(r[1] - r[2] for r in results[name])
            settled = median(r[2] - r[0] for r in results[name])
            print(f"{name:7s} median web anon growth over {args.navs} navigations {growth / MIB:6.1f} MiB; "
                  f"given back after {args.idle:.0f} s idle {back / MIB:6.1f} MiB; "
                  f"settled {settled / MIB:+.1f} MiB above the first page")
    shutil.rmtree(folder, ignore_errors=True)


def relaunch(site, programs, args):
    x = MapState()
    print(f"load average before: {loadavg()}; {args.rounds} rounds of {args.relaunches} relaunches", flush=True)
    shown = {name: [] for name in programs}
    ended = {name: [] for name in programs}
    names = list(programs)
    for round_number in range(args.rounds):
        for name in names[round_number % len(names):] + names[:round_number % len(names)]:
            times = relaunch_round(site, programs[name], args.settle, args.relaunches, x)
            shown[name].extend(t[0] for t in times)
            ended[name].extend(t[1] for t in times)
            print(f"round {round_number + 1} {name:7s} window shown after " +
                  " ".join(f"{t[0] * 1000:.0f}" for t in times) + " ms; second launch ended after " +
                  " ".join(f"{t[1] * 1000:.0f}" for t in times) + " ms", flush=True)
    print(f"load average after: {loadavg()}; {args.rounds} rounds")
    for name in names:
        print(f"{name:7s} second launch to the window shown: {spread(shown[name], 1000, 'ms')}")
        print(f"{name:7s} second launch to its end:          {spread(ended[name], 1000, 'ms')}")
    x.close()


if __name__ == "__main__":
    main()
