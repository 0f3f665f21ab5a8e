"""The two download commands, called by a page of the wrapped site through
the page bridge of the real program: what the page gets back, what lands in
the downloads folder, and the toasts the main window shows."""

import os
import threading
import unittest

import harness
from class_program import ClassProgramTestCase
from dl_support import (FAILURE, ORIGIN, OTHER_ORIGIN, START, SUCCESS, Downloads, PageRecords,
                        fixture_file, serve_recorders)

RESOLVED = {"outcome": "resolved", "value": None}

# pattern(n): n bytes that run through every value, in the page and here.
PATTERN_JS = ("function pattern(n) { const a = new Uint8Array(n); for (let i = 0; i < n; i++) a[i] = (i * 7 + 3) & 255;"
              " return a; }\n"
              "function numbered(n) { const a = pattern(n);"
              " for (let i = 0; i + 1 < n; i += 4096) { a[i] = (i >> 12) & 255; a[i + 1] = (i >> 20) & 255; }"
              " return a; }")
# Large arrays go to the host in parts of this size.
PART = 4 * 1024 * 1024


def pattern(n):
    return bytes((i * 7 + 3) & 255 for i in range(n))


def numbered(n):
    """pattern(n) with each 4 KiB block's first two bytes its number, so parts
    out of order or repeated show."""
    data = bytearray((pattern(256) * (n // 256 + 1))[:n])
    for i in range(0, n - 1, 4096):
        data[i], data[i + 1] = (i >> 12) & 255, (i >> 20) & 255
    return bytes(data)


def rejected(reason):
    return {"outcome": "rejected", "reason": reason, "reasonType": "string"}


class HostCommandsTest(ClassProgramTestCase):

    @classmethod
    def setUpClass(cls):
        serve_recorders(harness.fixture_site())
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.downloads = Downloads(self.folders)
        self.records = PageRecords(self)
        self.open_page(ORIGIN + "/dl_host")

    page_ready = "typeof mivoToast === 'function' && window.dlRecords"

    def page_opened(self):
        self.records.clear()

    def call(self, command, args_js):
        """Calls the bridge with the argument object that args_js evaluates to
        in the page; returns how the call settled (see fixtureInvoke)."""
        return self.js_async(
            PATTERN_JS + "\nconst done = arguments[arguments.length - 1];"
            f"\nfixtureInvoke(arguments[0], ({args_js}), 15000).then(done);", command)

    def fresh_downloads(self):
        self.downloads = Downloads(self.folders)
        self.records.clear()

    def test_saves_exactly_the_bytes(self):
        report = fixture_file("dl_report.PDF")
        cases = [
            # (case, command, argument object in the page, saved as, bytes)
            ("URL", "download_file",
             f"{{params: {{url: '{ORIGIN}/files/dl_report.PDF', filename: 'report copy.PDF'}}}}",
             "report copy.PDF", report),
            ("URL, params as an array", "download_file",
             f"{{params: ['{ORIGIN}/files/dl_notes.txt', 'array form.txt']}}",
             "array form.txt", fixture_file("dl_notes.txt")),
            ("URL, name with folders and non-ASCII letters", "download_file",
             f"{{params: {{url: '{ORIGIN}/files/dl_report.PDF', filename: '../sub/résumé ✓.pdf'}}}}",
             "_sub_résumé ✓.pdf", report),
            ("bytes as a Uint8Array", "download_file_by_binary",
             "{params: {filename: 'typed.bin', binary: pattern(200000)}}",
             "typed.bin", pattern(200000)),
            ("bytes as a list of numbers", "download_file_by_binary",
             "{params: {filename: 'listed.bin', binary: Array.from(pattern(3000))}}",
             "listed.bin", pattern(3000)),
            ("a view into a larger array", "download_file_by_binary",
             "{params: {filename: 'view.bin', binary: pattern(1000).subarray(3, 259)}}",
             "view.bin", pattern(1000)[3:259]),
            ("another byte array under an ignored key comes first", "download_file_by_binary",
             "{params: {other: new Uint8Array([9, 9, 9]), filename: 'second attachment.bin',"
             " binary: pattern(77)}, extra: new Uint8Array(5)}",
             "second attachment.bin", pattern(77)),
            ("bytes as an array form", "download_file_by_binary",
             "{params: ['array form.bin', pattern(10)]}",
             "array form.bin", pattern(10)),
            ("bytes in four parts", "download_file_by_binary",
             f"{{params: {{filename: 'parts.bin', binary: numbered({3 * PART + 12345})}}}}",
             "parts.bin", numbered(3 * PART + 12345)),
            ("two byte arrays, one large: one body, in parts", "download_file_by_binary",
             f"{{params: {{other: new Uint8Array([9]), filename: 'flat parts.bin', binary: numbered({PART + 7})}}}}",
             "flat parts.bin", numbered(PART + 7)),
            ("bytes one over a part", "download_file_by_binary",
             f"{{params: {{filename: 'two parts.bin', binary: numbered({PART + 1})}}}}",
             "two parts.bin", numbered(PART + 1)),
            ("no bytes", "download_file_by_binary",
             "{params: {filename: 'empty.bin', binary: new Uint8Array(0)}}",
             "empty.bin", b""),
        ]
        for name, command, args_js, saved_as, content in cases:
            with self.subTest(name):
                self.fresh_downloads()
                self.assertEqual(self.call(command, args_js), RESOLVED)
                self.assertEqual(self.downloads.wait_for_files([saved_as]), [saved_as])
                self.assertEqual(self.downloads.read(saved_as), content)
                self.records.wait_for_toasts([START, SUCCESS])
        # Nothing was written beside a downloads folder.
        self.assertFalse(os.path.exists(os.path.join(self.folders.root, "sub")))

    def test_same_name_twice_gets_a_number(self):
        for command, args_js in [
            ("download_file", f"{{params: {{url: '{ORIGIN}/files/dl_notes.txt', filename: 'twice.txt'}}}}"),
            ("download_file_by_binary", "{params: {filename: 'twice.txt', binary: pattern(5)}}"),
        ]:
            self.assertEqual(self.call(command, args_js), RESOLVED)
        self.downloads.wait_for_files(["twice.txt", "twice-1.txt"])
        self.assertEqual({self.downloads.read("twice.txt"), self.downloads.read("twice-1.txt")},
                         {fixture_file("dl_notes.txt"), pattern(5)})
        self.records.wait_for_toasts([START, SUCCESS, START, SUCCESS])

    def test_failures_reject_and_save_nothing(self):
        blocked = os.path.join(self.folders.root, "a file, not a folder")
        with open(blocked, "w") as f:
            f.write("x")
        cases = [
            # (case, command, argument object, downloads folder, rejection text)
            ("404", "download_file",
             f"{{params: {{url: '{ORIGIN}/status?code=404', filename: 'missing.txt'}}}}",
             None, "Network Error: HTTP status 404 Not Found"),
            ("redirect to a 404", "download_file",
             f"{{params: {{url: '{ORIGIN}/dl_moved', filename: 'moved.txt'}}}}",
             None, None),
            ("downloads folder under a file, URL", "download_file",
             f"{{params: {{url: '{ORIGIN}/files/dl_notes.txt', filename: 'notes.txt'}}}}",
             os.path.join(blocked, "Downloads"), "Not a directory"),
            ("downloads folder under a file, bytes", "download_file_by_binary",
             "{params: {filename: 'bytes.bin', binary: pattern(10)}}",
             os.path.join(blocked, "Downloads"), "Not a directory"),
        ]
        self.site.add_route("/dl_moved", lambda handler: harness.server.Response(
            status=302, headers=[("Location", "/status?code=404")]))
        self.addCleanup(self.site.remove_route, "/dl_moved")
        for name, command, args_js, folder, reason in cases:
            with self.subTest(name):
                self.fresh_downloads()
                if folder is not None:
                    self.folders.set_downloads_folder(folder)
                result = self.call(command, args_js)
                self.assertEqual(result, rejected(reason or "Network Error: HTTP status 404 Not Found"))
                self.records.wait_for_toasts([START, FAILURE])
                self.assertEqual(self.downloads.entries(), [])

    def test_bad_arguments_are_rejected_before_any_toast(self):
        def lead_in(command):
            return f"invalid args `params` for command `{command}`: "
        cases = [
            # (command, argument object in the page, rejection text)
            ("download_file", "{}", lead_in("download_file") + "command download_file missing required key params"),
            ("download_file_by_binary", "{binary: pattern(3)}",
             lead_in("download_file_by_binary") + "command download_file_by_binary missing required key params"),
            ("download_file", "{params: {url: 'u'}}",
             lead_in("download_file") + "missing field `filename` at line 1 column 21"),
            ("download_file", "{params: {url: 'u', filename: 3}}",
             lead_in("download_file") + "invalid type: integer `3`, expected a string at line 1 column 33"),
            ("download_file_by_binary", "{params: {filename: 'f', binary: [1, 256]}}",
             lead_in("download_file_by_binary") + "invalid value: integer `256`, expected u8 at line 1 column 41"),
            ("download_file_by_binary", "{params: ['f', [1], 3]}",
             lead_in("download_file_by_binary")
             + "invalid length 3, expected struct BinaryDownloadParams with 2 elements at line 1 column 21"),
            ("Download_File", f"{{params: {{url: '{ORIGIN}/files/dl_notes.txt', filename: 'n.txt'}}}}",
             "command Download_File not found"),
            ("download_file ", f"{{params: {{url: '{ORIGIN}/files/dl_notes.txt', filename: 'n.txt'}}}}",
             "command download_file  not found"),
        ]
        for command, args_js, reason in cases:
            with self.subTest(command=command, args=args_js):
                self.assertEqual(self.call(command, args_js), rejected(reason))
        self.downloads.wait_for_files([])
        self.assertEqual(self.records.toasts(), [])
        self.assertEqual(self.site.requests("/files/"), [], "a rejected call fetched something")

    def test_other_origin_gets_no_bridge(self):
        self.open_page(OTHER_ORIGIN + "/dl_host")
        self.assertEqual(
            self.call("download_file",
                      f"{{params: {{url: '{ORIGIN}/files/dl_notes.txt', filename: 'other.txt'}}}}"),
            {"outcome": "no-bridge", "bridge": "undefined"})
        self.assertEqual(self.js("return typeof window.sorvaniTestPostRaw;"), "undefined")

        # Frames go by their own origin: the site's frame in the site's page can
        # call, another origin's frame there has no bridge.
        self.open_page(ORIGIN + "/dl_host")
        outcomes = self.js_async("""
            const done = arguments[arguments.length - 1];
            const found = {};
            window.addEventListener("message", (event) => {
                if (event.data && event.data.fixture === "bridge-probe") found[event.origin] = event.data.result.outcome;
                if (Object.keys(found).length === 2) done(found);
            });
            for (const origin of [arguments[0], arguments[1]]) {
                const frame = document.createElement("iframe");
                frame.src = origin + "/bridge_probe";
                document.body.append(frame);
            }""", ORIGIN, OTHER_ORIGIN)
        self.assertEqual(outcomes, {ORIGIN: "rejected", OTHER_ORIGIN: "no-bridge"})
        self.downloads.wait_for_files([])
        self.assertEqual(self.records.toasts(), [])
        self.assertEqual(self.site.requests("/files/"), [])

    def test_a_slow_download_does_not_hold_up_a_save(self):
        release = threading.Event()
        self.addCleanup(release.set)

        def slow(handler):
            release.wait(30)
            return harness.server.Response(body=b"slow body\n", content_type="text/plain")
        self.site.add_route("/dl_slow", slow)
        self.addCleanup(self.site.remove_route, "/dl_slow")

        self.js(f"window.slowCall = fixtureInvoke('download_file', "
                f"{{params: {{url: '{ORIGIN}/dl_slow', filename: 'slow.txt'}}}}, 30000);")
        self.wait_for(lambda: self.site.requests("/dl_slow"), message="the slow request")
        self.assertEqual(self.call("download_file_by_binary",
                                   "{params: {filename: 'quick.bin', binary: pattern(4)}}"), RESOLVED)
        self.assertEqual(self.downloads.finished(), ["quick.bin"])
        release.set()
        self.assertEqual(self.js_async("window.slowCall.then(arguments[0]);"), RESOLVED)
        self.assertEqual(self.downloads.wait_for_files(["quick.bin", "slow.txt"]), ["quick.bin", "slow.txt"])
        self.assertEqual(self.downloads.read("slow.txt"), b"slow body\n")


if __name__ == "__main__":
    unittest.main()
