"""Every download is one request, as in a browser, in the real program: the
engine finishes what it has asked for (attachments, forms, addresses given to
a pop-up), the program's HTTP client fetches only what nothing has asked for
yet (file links the page scripts take, download_file calls), and files a page
builds come from the page. What the site sees of the HTTP client's requests:
the web view's User-Agent, Accept-Language and proxy, and a Referer that
never carries the page's address to another origin or over plain http."""

import functools
import unittest
import urllib.parse

import harness
from dl_support import ORIGIN, OTHER_ORIGIN, PLAIN_ORIGIN, RecordedSiteTestCase

LINKS = ORIGIN + "/dl_links"
SIZES = {"1k": 1024, "20m": 20 * 1024 * 1024}


@functools.lru_cache(maxsize=None)
def content(kind, size):
    """The bytes of one kind at one size: different for each, so that a
    mix-up shows."""
    block = f"{kind} {size} ".encode() + bytes(range(256))
    n = SIZES[size]
    return (block * (n // len(block) + 1))[:n]


def attachment(body, filename):
    return harness.server.Response(body=body, content_type="application/octet-stream",
                                   headers=[("Content-Disposition", f'attachment; filename="{filename}"')])


def one_time_link(body, filename):
    """The file for the first request; 410 Gone for any later one."""
    answered = []

    def respond(handler):
        if answered:
            return harness.server.Response(status=410, body=b"this link has been used\n", content_type="text/plain")
        answered.append(handler.path)
        return attachment(body, filename)
    return respond


def export_made_per_request(size, filename):
    """An export made anew for each request: the n-th answer starts with its
    number, as a fresh report with a time stamp differs."""
    made = []

    def respond(handler):
        made.append(handler.path)
        stamp = f"export number {len(made)}\n".encode()
        return attachment(stamp + content("export", size)[len(stamp):], filename)
    return respond


def add_routes(site):
    for size in SIZES:
        site.add_route(f"/kinds/attachment/{size}",
                       lambda handler, s=size: attachment(content("attachment", s), f"attachment-{s}.bin"))
        site.add_route(f"/kinds/form/{size}", lambda handler, s=size: (
            attachment(content("form", s), f"form-{s}.bin") if handler.command == "POST" and handler.read_body()
            else harness.server.Response(status=405, body=b"post the form\n", content_type="text/plain")))
        site.add_route(f"/kinds/file/{size}.zip", lambda handler, s=size: harness.server.Response(
            body=content("file", s), content_type="application/zip"))
        site.add_route(f"/kinds/command/{size}", lambda handler, s=size: harness.server.Response(
            body=content("command", s), content_type="application/octet-stream"))
        site.add_route(f"/kinds/popup/{size}",
                       lambda handler, s=size: attachment(content("popup", s), f"popup-{s}.bin"))
        site.add_route(f"/kinds/blob/{size}", lambda handler, s=size: harness.server.Response(
            body=content("blob", s), content_type="application/octet-stream"))
    site.add_route("/kinds/once", one_time_link(content("once", "20m"), "once.bin"))
    site.add_route("/kinds/export", export_made_per_request("20m", "export.bin"))
    site.add_route("/kinds/redirect", lambda handler: harness.server.Response(
        status=302, headers=[("Location", handler.query["to"][0])]))
    for name in ("other", "plain", "proxied"):
        site.add_route(f"/kinds/target/{name}", lambda handler, n=name: harness.server.Response(
            body=content(n, "1k"), content_type="application/octet-stream"))


class KindsTestCase(RecordedSiteTestCase):
    home = LINKS

    @classmethod
    def setUpClass(cls):
        add_routes(harness.fixture_site())
        super().setUpClass()

    def click(self, element_id):
        with self.program_alive():
            self.driver.find_element("id", element_id).click()

    def download_file(self, url, filename):
        outcome = self.js_async(
            "const [url, filename, done] = arguments;"
            "fixtureInvoke('download_file', {params: {url, filename}}, 15000).then(done);", url, filename)
        self.assertEqual(outcome, {"outcome": "resolved", "value": None})

    def kind_requests(self):
        """(method, path) of every request for a download kind's address."""
        return [(r.method, r.path) for r in self.site.requests("/kinds/")]


class OneRequestTest(KindsTestCase):

    def act(self, kind, size):
        """Starts a download of `kind`: one of the page's elements clicked, or
        a script. Returns the path the one request may be for."""
        if kind in ("attachment", "form", "file"):
            self.click(f"{kind}-{size}")
        elif kind == "command":
            self.download_file(f"{ORIGIN}/kinds/command/{size}", f"command-{size}.bin")
        elif kind == "popup":
            self.assertTrue(self.js("const w = window.open(''); w.location = arguments[0]; return w !== null;",
                                    f"/kinds/popup/{size}"))
        elif kind == "blob":
            # An export the page builds from what it fetched: the fetch is the one request.
            self.js_async("""
                const [url, name, done] = arguments;
                fetch(url).then((answer) => answer.arrayBuffer()).then((bytes) => {
                  const link = document.createElement("a");
                  link.href = URL.createObjectURL(new Blob([bytes]));
                  link.download = name;
                  link.click();
                  done(true);
                });""", f"/kinds/blob/{size}", f"blob-{size}.bin")
        return f"/kinds/{kind}/{size}.zip" if kind == "file" else f"/kinds/{kind}/{size}"

    def test_each_kind_is_one_request_with_the_exact_bytes(self):
        cases = [
            # (case, kind, method, saved as: a name with {size} in it)
            ("attachment link", "attachment", "GET", "attachment-{size}.bin"),
            ("file link", "file", "GET", "{size}.zip"),
            ("download_file", "command", "GET", "command-{size}.bin"),
            ("POST form attachment", "form", "POST", "form-{size}.bin"),
            ("window.open, then location", "popup", "GET", "popup-{size}.bin"),
            ("blob", "blob", "GET", "blob-{size}.bin"),
        ]
        for name, kind, method, saved_as in cases:
            for size in SIZES:
                with self.subTest(name, size=size):
                    self.fresh_start()
                    path = self.act(kind, size)
                    self.assert_saved_once(saved_as.format(size=size), content(kind, size))
                    self.assert_stayed()
                    self.assertEqual(self.kind_requests(), [(method, path)])

    def test_a_one_time_link_is_saved_whole(self):
        self.click("once")
        self.assert_saved_once("once.bin", content("once", "20m"))
        self.assert_stayed()
        self.assertEqual(self.kind_requests(), [("GET", "/kinds/once")])

    def test_an_answer_made_per_request_is_saved_as_the_click_got_it(self):
        self.click("export")
        stamp = b"export number 1\n"
        self.assert_saved_once("export.bin", stamp + content("export", "20m")[len(stamp):])
        self.assertEqual(self.kind_requests(), [("GET", "/kinds/export")])


class RequestHeadersTest(KindsTestCase):
    """What the site sees of the program's own requests."""

    # The harness runs the program with LANG=C.UTF-8, which names no language.
    accept_language = "en-US"

    def web_view_accept_language(self):
        """The Accept-Language of a request the web view makes itself."""
        self.site.clear_requests()
        self.js_async("fetch('/kinds/blob/1k').then(() => arguments[0](true));")
        [request] = self.web_view_requests("/kinds/blob/1k")
        return request.headers.get("accept-language")

    def test_the_http_clients_requests_carry_the_web_views_headers(self):
        engine_language = self.web_view_accept_language()
        self.assertEqual(engine_language, self.accept_language)
        self.site.clear_requests()
        self.download_file(ORIGIN + "/kinds/command/1k", "headers.bin")
        [ours] = self.host_requests("/kinds/command/1k")
        self.assertEqual(ours.headers.get("user-agent"), self.js("return navigator.userAgent;"))
        self.assertEqual(ours.headers.get("accept-language"), engine_language)

    def test_the_referer_never_takes_the_address_elsewhere(self):
        page = LINKS + "?secret=tok123"
        self.fresh_start(page)
        cases = [
            # (where the site's address leads, the Referer that arrives there)
            (OTHER_ORIGIN + "/kinds/target/other", ORIGIN + "/"),
            (PLAIN_ORIGIN + "/kinds/target/plain", None),
        ]
        for target, referer in cases:
            with self.subTest(target):
                self.site.clear_requests()
                name = target.rsplit("/", 1)[1] + ".bin"
                self.download_file(ORIGIN + "/kinds/redirect?to=" + urllib.parse.quote(target, safe=""), name)
                self.assertEqual(self.downloads.read(name), content(target.rsplit("/", 1)[1], "1k"))
                [first] = self.site.requests("/kinds/redirect")
                self.assertEqual(first.headers.get("referer"), page, "its own origin gets the whole address")
                [last] = self.site.requests("/kinds/target/")
                self.assertEqual(last.headers.get("referer"), referer)


class UserEnvironmentTest(RequestHeadersTest):
    """The user's languages by LANGUAGE, and a proxy the system names (from
    the environment here) for addresses the web view would send through it."""

    accept_language = "de-DE,de;q=0.90,fr;q=0.80"
    PROXY = "http://127.0.0.1:%d" % harness.server.PLAIN_PORT

    @classmethod
    def program_env(cls):
        # The plain listener answers a proxy's requests as it answers its own.
        return {"LANGUAGE": "de_DE:fr", "http_proxy": cls.PROXY, "no_proxy": "localhost,127.0.0.1,::1"}

    def test_the_http_client_goes_through_the_systems_proxy(self):
        far_away = "http://far-away.invalid/kinds/target/proxied"
        self.download_file(far_away, "proxied.bin")
        self.assertEqual(self.downloads.read("proxied.bin"), content("proxied", "1k"))
        [request] = [r for r in self.site.requests() if r.path.startswith("http://far-away.invalid/")]
        self.assertEqual((request.port, request.path), (harness.server.PLAIN_PORT, far_away))


if __name__ == "__main__":
    unittest.main()
