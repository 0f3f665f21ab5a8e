"""What the download and link tests share: a recording "system browser", a
fresh downloads folder per test, and the page's own record of toasts, bridge
calls and window.open calls (site/pages/dl_recorders.js)."""

import os
import time

import harness
from class_program import ClassProgramTestCase

ORIGIN = harness.server.ORIGIN
OTHER_ORIGIN = harness.server.OTHER_ORIGIN
PLAIN_ORIGIN = harness.server.PLAIN_ORIGIN
PAGES_DIR = harness.server.PAGES_DIR
FILES_DIR = harness.server.FILES_DIR

START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"
FAILURE = "Download failed, please check your network connection~"

# Long enough for a second file, a navigation or a launch that is going to
# happen to have happened.
SETTLE_SECONDS = 1.5


def serve_recorders(site):
    """The page-side recorder script at /dl_recorders.js."""
    with open(os.path.join(PAGES_DIR, "dl_recorders.js"), "rb") as f:
        script = f.read()
    site.add_route("/dl_recorders.js", lambda handler: harness.server.Response(
        body=script, content_type="text/javascript; charset=utf-8"))


def fixture_file(name):
    with open(os.path.join(FILES_DIR, name), "rb") as f:
        return f.read()


class RecordingHandler:
    """The desktop's default application for `types`, in the test's home: a
    desktop entry that appends each address or path it is given to a log, and
    the LD_PRELOAD and WEBKIT_DISABLE_DMABUF_RENDERER it was started with ("-"
    when unset) to another.
    GIO reads mimeapps.list and the entry straight from the XDG folders; a
    home has one handler at a time."""

    def __init__(self, folders, name, types):
        self.name = name
        self.log = os.path.join(folders.root, f"{name}-opened.log")
        self.environment_log = os.path.join(folders.root, f"{name}-environment.log")
        applications = os.path.join(folders.data, "applications")
        os.makedirs(applications, exist_ok=True)
        # GIO expands % codes anywhere in Exec, hence %%s for printf.
        with open(os.path.join(applications, f"recording-{name}.desktop"), "w") as f:
            f.write("[Desktop Entry]\n"
                    "Type=Application\n"
                    f"Name=Recording {name}\n"
                    "Exec=/bin/sh -c 'printf \"%%s|%%s\\\\n\" \"${LD_PRELOAD--}\" \"${WEBKIT_DISABLE_DMABUF_RENDERER--}\""
                    f" >> \"{self.environment_log}\";"
                    f" printf \"%%s\\\\n\" \"$1\" >> \"{self.log}\"' sh %u\n"
                    f"MimeType={';'.join(types)};\n"
                    "NoDisplay=true\n")
        with open(os.path.join(folders.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=recording-{name}.desktop\n" for t in types))

    def opened(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def environments(self):
        """(LD_PRELOAD, WEBKIT_DISABLE_DMABUF_RENDERER) as each launch was
        given them."""
        try:
            with open(self.environment_log, encoding="utf-8") as f:
                return [tuple(line.rsplit("|", 1)) for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def clear(self):
        for log in (self.log, self.environment_log):
            try:
                os.remove(log)
            except FileNotFoundError:
                pass

    def wait_for_opened(self, count=1):
        return harness.wait_for(lambda: len(self.opened()) >= count and self.opened(),
                                message=f"{count} item(s) handed to the recording {self.name}")


class RecordingBrowser(RecordingHandler):
    """The system browser: the handler for http, https and mailto."""

    def __init__(self, folders):
        super().__init__(folders, "browser",
                         ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"])


class Downloads:
    """A downloads folder of its own, named in user-dirs.dirs; the program
    reads that file anew for every download, so each test gets a clean one
    while the program keeps running."""

    _count = 0

    def __init__(self, folders):
        Downloads._count += 1
        self.path = os.path.join(folders.root, f"saved files {Downloads._count}")
        folders.set_downloads_folder(self.path)

    def entries(self):
        """Every entry, hidden ones (unfinished staging files) included."""
        try:
            return sorted(os.listdir(self.path))
        except FileNotFoundError:
            return []

    def finished(self):
        """The saved files, without staging files still being written."""
        return [name for name in self.entries() if not name.startswith(".")]

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def wait_for_files(self, names, timeout=harness.WAIT_TIMEOUT):
        """Waits until exactly `names` are there (and nothing else), then a
        little longer to be sure nothing more comes; returns the entries."""
        wanted = sorted(names)
        harness.wait_for(lambda: self.entries() == wanted, timeout,
                         message=f"exactly {wanted} in the downloads folder (now {self.entries()})")
        time.sleep(SETTLE_SECONDS)
        return self.entries()


class PageRecords:
    """Reads the recorder script's lists through WebDriver."""

    def __init__(self, test):
        self.test = test

    # Straight from session storage: also readable on pages without the recorders.
    def all(self):
        return self.test.js(
            "const load = (kind) => JSON.parse(sessionStorage.getItem('dl.' + kind) || '[]');"
            "return {toasts: load('toasts'), bridge: load('bridge'), opened: load('opened')};")

    def clear(self):
        self.test.js("for (const kind of ['toasts', 'bridge', 'opened', 'sequence'])"
                     " sessionStorage.removeItem('dl.' + kind);")

    def toasts(self):
        return [t["message"] for t in self.all()["toasts"]]

    def wait_for_toasts(self, expected, timeout=harness.WAIT_TIMEOUT):
        """Waits for `expected` toasts, then checks that nothing more came."""
        harness.wait_for(lambda: len(self.toasts()) >= len(expected), timeout,
                         message=f"toasts {expected} (now {self.toasts()})")
        time.sleep(0.3)
        self.test.assertEqual(self.toasts(), expected, "toasts in the main window")

    def bridge_calls(self, command=None):
        return [c for c in self.all()["bridge"] if command is None or c["command"] == command]

    def opened(self):
        return self.all()["opened"]


class RecordedSiteTestCase(ClassProgramTestCase):
    """One program for the class; every test starts on a fresh copy of the
    class's `home` page, with a downloads folder and a browser log of its own,
    and the page's toasts and bridge calls recorded."""

    home = None
    browser = None
    page_ready = "typeof mivoToast === 'function' && window.dlRecords && document.getElementById('pack-top-dom')"

    @classmethod
    def setUpClass(cls):
        serve_recorders(harness.fixture_site())
        super().setUpClass()

    @classmethod
    def prepare_class_home(cls, folders):
        cls.browser = RecordingBrowser(folders)

    def setUp(self):
        super().setUp()
        self.records = PageRecords(self)
        self.before_start()
        self.fresh_start()

    def before_start(self):
        """Hook: runs once per test before its first page."""

    def fresh_start(self, url=None):
        """A new downloads folder, an empty browser log and `url` (the home
        page by default) loaded anew."""
        self.downloads = Downloads(self.folders)
        self.browser.clear()
        self.open_page(url or self.home)
        self.site.clear_requests()

    def page_opened(self):
        self.records.clear()

    def settle(self):
        time.sleep(SETTLE_SECONDS)

    def assert_stayed(self, url=None):
        self.settle()
        self.assertEqual(self.current_url(), url or self.home)
        self.assertTrue(self.still_same_page(), "the page was replaced")

    def assert_went(self, goes_to, opened, stays=None):
        """What an action did: the system browser got exactly `opened`, and the
        main window stayed on `stays` (the home page) or loaded `goes_to`."""
        if opened:
            self.browser.wait_for_opened(len(opened))
        if goes_to == (stays or self.home):
            self.assert_stayed(goes_to)
        else:
            self.wait_for_url(goes_to)
            self.settle()
        self.assertEqual(self.browser.opened(), opened)

    def assert_saved_once(self, name, content):
        self.assertEqual(self.downloads.wait_for_files([name]), [name])
        self.assertEqual(self.downloads.read(name), content)
        self.records.wait_for_toasts([START, SUCCESS])

    # Both send the window's User-Agent; the engine always asks for
    # compressed answers, the program's HTTP client never does.

    def web_view_requests(self, path):
        return [r for r in self.site.requests(path) if "accept-encoding" in r.headers]

    def click_through_x(self, element_id, button):
        """A real click with `button` on the element, through the X server:
        WebDriver's pointer actions give the page a primary-button click
        whatever button is asked, and open no context menu."""
        left, top = self.js("const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                            "return [r.left + Math.min(5, r.width / 2), r.top + r.height / 2];", element_id)
        info = self.window.info()
        frame_left, _, frame_top, _ = self.window.frame_extents()
        self.window.activate()
        harness.run_tool("xdotool", "mousemove", str(info["x"] + frame_left + round(left)),
                         str(info["y"] + frame_top + round(top)), "click", str(button))

    def middle_click(self, element_id):
        self.click_through_x(element_id, 2)

    def open_in_new_window(self, element_id):
        """The link's "Open Link in New Window", from the web view's own context menu."""
        self.click_through_x(element_id, 3)
        time.sleep(0.7)  # the menu opens
        harness.run_tool("xdotool", "key", "w")

    def from_click(self, body, *args):
        """Runs `body` (a function's body, given `args`) from a real click on a
        button the test puts at the top of the page, and returns its result:
        window.open is the user's gesture there, not in WebDriver's scripts.
        The result is kept in session storage, so a navigation within the site
        that follows does not lose it."""
        # The body is part of WebDriver's own script, not eval'd in the page:
        # a page with Trusted Types refuses strings turned into code.
        self.js("""
            const [args] = arguments;
            const action = function (args) {
""" + body + """
            };
            let button = document.getElementById("e2eClick");
            if (!button) {
                button = document.createElement("button");
                button.id = "e2eClick";
                button.textContent = "act";
                button.style.cssText = "position: fixed; top: 0; right: 0; z-index: 2147483647";
                button.addEventListener("click", () => {
                    let outcome;
                    try {
                        outcome = {value: button.e2eAction(JSON.parse(button.dataset.args))};
                    } catch (error) {
                        outcome = {error: String(error)};
                    }
                    sessionStorage.setItem("e2e.click", JSON.stringify(outcome));
                });
                document.body.appendChild(button);
            }
            button.e2eAction = action;
            button.dataset.args = JSON.stringify(args);
            sessionStorage.removeItem("e2e.click");
        """, list(args))
        with self.program_alive():
            self.driver.find_element("id", "e2eClick").click()
        outcome = self.wait_for(lambda: self.js("return JSON.parse(sessionStorage.getItem('e2e.click'));"),
                                message="the click's script to run")
        if "error" in outcome:
            raise AssertionError(f"the click's script threw: {outcome['error']}")
        return outcome.get("value")

    def host_requests(self, path):
        return [r for r in self.site.requests(path) if "accept-encoding" not in r.headers]
