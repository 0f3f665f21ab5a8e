"""The downloads panel below the page: read and clicked through the
accessibility tree on a session bus of the test's own, with a fake
notification service and a fake file manager on that bus and a recording
default application in the test's XDG folders."""

import os
import re
import subprocess
import threading
import time
import unittest
import urllib.parse

import desktop_session
import harness
from class_program import ClassProgramTestCase
from dl_support import FAILURE, ORIGIN, START, SUCCESS, Downloads, PageRecords, RecordingHandler, serve_recorders

CANCELLED = "Download cancelled"
# How long an ended row stays with the pointer elsewhere.
LINGER_SECONDS = 10
CHUNK = 64 * 1024
# Ends the stalling answers still waiting when a test is over.
release_stalls = threading.Event()


def slow(handler):
    """/panel/slow?chunks=N&delay=S: N chunks of 64 KiB, S seconds apart,
    with the length announced."""
    chunks = int(handler.query.get("chunks", ["8"])[0])
    delay = float(handler.query.get("delay", ["0.3"])[0])

    def send(write):
        for _ in range(chunks):
            write(b"s" * CHUNK)
            time.sleep(delay)
    return harness.server.Response(content_type="text/plain", stream=send, length=chunks * CHUNK)


def stall(handler):
    """/panel/stall: one chunk, then nothing until the test is over; with
    ?length=0 no length is announced, with ?attach=1 it is an attachment."""
    announce = handler.query.get("length", ["1"])[0] != "0"
    headers = []
    if handler.query.get("attach", ["0"])[0] == "1":
        headers.append(("Content-Disposition", 'attachment; filename="stalled.txt"'))

    def send(write):
        write(b"x" * CHUNK)
        release_stalls.wait(60)
    return harness.server.Response(content_type="application/octet-stream", stream=send, headers=headers,
                                   length=16 * CHUNK if announce else None)


class FileManager:
    """A fake org.freedesktop.FileManager1 that records ShowItems."""

    def __init__(self, bus):
        import dbus
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
             "org.freedesktop.FileManager1"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._bus = dbus.bus.BusConnection(bus.address)
        harness.wait_for(lambda: self._bus.name_has_owner("org.freedesktop.FileManager1"),
                         message="the fake file manager on the bus")
        obj = self._bus.get_object("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1")
        self.mock = dbus.Interface(obj, "org.freedesktop.DBus.Mock")
        self.mock.AddMethod("", "ShowItems", "ass", "", "")

    def shown(self):
        return [[str(u) for u in args[0]] for _, name, args in self.mock.GetCalls() if name == "ShowItems"]

    def stop(self):
        harness.kill_processes([self.process.pid])
        self._bus.close()


class RecordingOpener(RecordingHandler):
    """The default application for text files and folders."""

    def __init__(self, folders):
        super().__init__(folders, "opener", ["text/plain", "application/octet-stream", "inode/directory"])

    def wait_for(self, path):
        # GIO hands a local file to %u as its path.
        harness.wait_for(lambda: path in self.opened(), message=f"{path} opened (opened: {self.opened()})")


def uri_of(path):
    return "file://" + urllib.parse.quote(path)


class DownloadsPanelTest(desktop_session.OnTheTestBus, ClassProgramTestCase):

    @classmethod
    def setUpClass(cls):
        site = harness.fixture_site()
        serve_recorders(site)
        site.add_route("/panel/slow", slow)
        site.add_route("/panel/stall", stall)
        cls.addClassCleanup(release_stalls.set)
        cls.bus = desktop_session.session_bus()
        cls.notifications = desktop_session.NotificationService(cls.bus)
        cls.addClassCleanup(cls.notifications.stop)
        super().setUpClass()

    @classmethod
    def prepare_class_home(cls, folders):
        cls.opener = RecordingOpener(folders)

    page_ready = "typeof mivoToast === 'function' && window.dlRecords"

    def page_opened(self):
        self.records.clear()

    def setUp(self):
        super().setUp()
        self.downloads = Downloads(self.folders)
        self.records = PageRecords(self)
        self.open_page(ORIGIN + "/dl_host")
        desktop_session.focus(self.window)
        # Rows of the test before have gone (they stay while the pointer is
        # over them): the panel starts empty.
        desktop_session.point_away()
        self.wait_for(lambda: not self.widgets.find_all("progress bar") and not self.buttons(),
                      timeout=20, message="an empty downloads panel")

    def buttons(self):
        return [b.get_name() for b in self.widgets.find_all("push button")
                if b.get_name() in ("Cancel", "Open", "Show in folder", "Close")]

    def start_download(self, url, filename):
        """Starts download_file and returns at once; reply() reads its outcome."""
        self.js("window.panelReply = null;"
                "fixtureInvoke('download_file', {params: {url: arguments[0], filename: arguments[1]}}, 60000)"
                ".then(r => { window.panelReply = r; });", url, filename)

    def reply(self):
        return self.wait_for(lambda: self.js("return window.panelReply;"), message="the command's reply")

    def labels(self):
        # Sizes come with a no-break space before the unit.
        return [(t or "").replace("\xa0", " ") for t in self.widgets.labels()]

    def status_text(self, pattern):
        return self.wait_for(lambda: next((t for t in self.labels() if re.fullmatch(pattern, t)), None),
                             message=f"a label like {pattern} (labels: {self.labels()})")

    def test_progress_then_open_and_show_in_folder(self):
        notified = len(self.notifications.calls("Notify"))
        self.start_download(ORIGIN + "/panel/slow?chunks=12&delay=0.4", "panel slow.txt")
        bar = self.widgets.wait_for("progress bar", "panel slow.txt")
        self.assertIn("panel slow.txt", self.labels())
        self.assertIn("Cancel", self.buttons())
        self.status_text(r"[\d.]+ kB of 786\.4 kB, [\d.]+ (bytes|kB|MB)/s")
        value = self.wait_for(lambda: (lambda v: v if 0 < v < 1 else None)(desktop_session.Atspi.Value.get_current_value(bar)),
                              message="the bar part way")
        self.assertLess(value, 1)

        self.widgets.wait_for("push button", "Open")
        self.assertEqual(self.reply(), {"outcome": "resolved", "value": None})
        self.assertEqual(self.downloads.finished(), ["panel slow.txt"])
        self.assertEqual(self.widgets.find_all("progress bar"), [], "the bar of an ended download")
        self.assertIn("Done, 786.4 kB", self.labels())
        saved = os.path.join(self.downloads.path, "panel slow.txt")

        desktop_session.click(self.widgets.wait_for("push button", "Open"))
        self.opener.wait_for(saved)
        file_manager = FileManager(self.bus)
        try:
            desktop_session.click(self.widgets.wait_for("push button", "Show in folder"))
            self.wait_for(lambda: file_manager.shown(), message="ShowItems on the file manager")
            self.assertEqual(file_manager.shown(), [[uri_of(saved)]])
        finally:
            file_manager.stop()
        # No file manager on the bus: the folder itself is opened.
        desktop_session.click(self.widgets.wait_for("push button", "Show in folder"))
        self.opener.wait_for(self.downloads.path)

        # The page kept the keyboard focus, and the window its focus: no notification.
        self.assertEqual(harness.run_tool("xdotool", "getactivewindow").strip(), str(self.window.id))
        self.assertEqual(self.notifications.calls("Notify")[notified:], [])
        desktop_session.point_away()
        self.wait_for(lambda: not self.buttons(), timeout=20, message="the row to go by itself")

    def test_an_ended_row_stays_while_the_pointer_is_over_it(self):
        self.start_download(ORIGIN + "/panel/slow?chunks=2&delay=0.1", "panel hover.txt")
        desktop_session.point_at(self.widgets.wait_for("push button", "Close"))
        time.sleep(LINGER_SECONDS + 3)
        self.assertIn("Close", self.buttons(), "the row went from under the pointer")
        desktop_session.point_away()
        self.wait_for(lambda: not self.buttons(), timeout=LINGER_SECONDS + 5, message="the row to go once left")

    def test_cancel_leaves_nothing(self):
        cases = [
            # (what, how it starts, status while stalled)
            ("host command, length unknown",
             lambda: self.start_download(ORIGIN + "/panel/stall?length=0", "stalled.txt"),
             r"65\.5 kB, [\d.]+ (bytes|kB)/s"),
            ("download of the web view",
             lambda: self.js("const a = document.createElement('a'); a.href = '/panel/stall?attach=1';"
                             "document.body.appendChild(a); a.click();"),
             r"65\.5 kB of 1\.0 MB, [\d.]+ (bytes|kB)/s"),
        ]
        for what, start, status in cases:
            with self.subTest(what):
                self.downloads = Downloads(self.folders)
                self.records.clear()
                self.js("window.panelReply = null;")
                start()
                self.widgets.wait_for("progress bar", "stalled.txt")
                self.status_text(status)
                desktop_session.click(self.widgets.wait_for("push button", "Cancel"))
                self.widgets.wait_for("push button", "Close")
                self.assertIn(CANCELLED, self.labels())
                self.assertNotIn("Open", self.buttons())
                if what.startswith("host"):
                    self.assertEqual(self.reply(), {"outcome": "rejected", "reason": CANCELLED,
                                                    "reasonType": "string"})
                self.records.wait_for_toasts([START, FAILURE])
                self.assertEqual(self.downloads.wait_for_files([]), [])
                desktop_session.click(self.widgets.wait_for("push button", "Close"))
                self.wait_for(lambda: not self.buttons(), message="the closed row to go")

    def test_notifications_while_in_the_background(self):
        harness.run_tool("xdotool", "windowminimize", str(self.window.id))
        self.wait_for(lambda: harness.run_tool("xdotool", "getactivewindow", check=False).strip()
                      != str(self.window.id), message="the window in the background")
        try:
            before = len(self.notifications.calls("Notify"))
            self.start_download(ORIGIN + "/panel/slow?chunks=2&delay=0.1", "background.txt")
            self.assertEqual(self.reply()["outcome"], "resolved")
            self.start_download(ORIGIN + "/status?code=404", "missing.txt")
            self.assertEqual(self.reply()["outcome"], "rejected")
            calls = self.wait_for(lambda: (lambda c: c if len(c) >= before + 2 else None)(
                self.notifications.calls("Notify")[before:]), message="two notifications")
        finally:
            desktop_session.focus(self.window)

        done, failed = calls
        # app_name, replaces_id, icon, summary, body, actions, hints, timeout
        self.assertEqual(done[3:6], ["Download finished", "background.txt", ["default", "Open", "open", "Open"]])
        self.assertEqual(failed[3:6], ["Download failed",
                                       "missing.txt: Network Error: HTTP status 404 Not Found", []])

        # The service numbers its notifications 1, 2, ... in the order of the calls.
        self.notifications.emit("ActionInvoked", "us", before + 1, "open")
        self.opener.wait_for(os.path.join(self.downloads.path, "background.txt"))


if __name__ == "__main__":
    unittest.main()
