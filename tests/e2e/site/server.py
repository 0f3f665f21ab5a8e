"""The local HTTPS site the end-to-end tests point the program at.

The wrapped origin is https://localhost:48443; https://localhost:48444 is a
second origin (same host, other port) for pages that must not reach the host;
http://localhost:48445 answers the same without TLS, for what may or may not
go from https to plain http.
Pages live in pages/*.html and are served at /<name> (/login is login.html);
"{{origin}}" (the serving one), "{{main_origin}}", "{{other_origin}}" and
"{{probe}}" (pages/_probe.js, the script-order probe) are filled in when
served. Tests add their own responses with FixtureSite.add_route, and see
what the program asked for with FixtureSite.requests.

Built-in responses besides the pages:
  /files/<name>             a file of files/, typed by its extension
  /attachment?name=&body=   the body, with Content-Disposition: attachment naming the file
  /cookie/login?next=       sets the login cookie, then redirects to next (/login)
  /cookie/files/<name>      like /files/, but 403 without the login cookie
  /status?code=             a short text answer with that HTTP status
  /app/signin?next=         the signed-in area's sign-in page (HTML)
  /app/files/<name>         a file of files/ for the signed-in; others are sent to /app/signin
  /app/edit/<name>          the area's editor for a file: a web page, whatever the name
  /idp/...                  signing in through another site: see _identity_provider
  /csp-report               takes the engine's reports of policy violations

With SORVANI_E2E_STRICT_POLICY=1 in the environment, every page is served with
the kind of Content-Security-Policy large sites send (STRICT_POLICY), with
Trusted Types; the pages' own inline scripts and sheets carry its nonce, so
only what the program adds without one is refused, and reported.

Run on its own for a look in a browser:
    /usr/bin/python3 server.py [folder for the certificate]
"""

import base64
import errno
import html
import json
import http.cookies
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES_DIR = os.path.join(HERE, "pages")
FILES_DIR = os.path.join(HERE, "files")

PORT = 48443
OTHER_PORT = 48444
PLAIN_PORT = 48445
ORIGIN = f"https://localhost:{PORT}"
OTHER_ORIGIN = f"https://localhost:{OTHER_PORT}"
PLAIN_ORIGIN = f"http://localhost:{PLAIN_PORT}"

STRICT = os.environ.get("SORVANI_E2E_STRICT_POLICY") == "1"
NONCE = "fixture-own"
# The test pages themselves need only their nonce and frames of the two origins.
STRICT_POLICY = (f"default-src 'none'; script-src 'self' 'nonce-{NONCE}'; style-src 'self' 'nonce-{NONCE}'; "
                 f"img-src 'self'; connect-src 'self'; frame-src 'self' {OTHER_ORIGIN}; "
                 "require-trusted-types-for 'script'; trusted-types 'none'; report-uri /csp-report")

LOGIN_COOKIE = "fixture_session"
LOGIN_COOKIE_VALUE = "signed-in"


def make_certificate(folder):
    """A throw-away CA and a server certificate it signs, valid for every name
    the fixture answers as. Returns (ca_file, cert_file, key_file)."""
    ca_key = os.path.join(folder, "ca.key")
    ca_file = os.path.join(folder, "ca.pem")
    key_file = os.path.join(folder, "server.key")
    csr_file = os.path.join(folder, "server.csr")
    cert_file = os.path.join(folder, "server.pem")
    ext_file = os.path.join(folder, "server.ext")

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=Sorvani fixture CA", "-keyout", ca_key, "-out", ca_file,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
            "-keyout", key_file, "-out", csr_file)
    with open(ext_file, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2\n"
                "basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr_file, "-CA", ca_file, "-CAkey", ca_key,
            "-CAcreateserial", "-days", "2", "-extfile", ext_file, "-out", cert_file)
    return ca_file, cert_file, key_file


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    content_type: str = "text/html; charset=utf-8"
    headers: list = field(default_factory=list)  # extra (name, value) pairs
    # Sends the body instead of `body`: stream(write), for slow or stalling
    # answers; Content-Length is `length`, or none (the connection closes).
    stream: object = None
    length: object = None


@dataclass
class RecordedRequest:
    port: int
    method: str
    path: str  # with the query
    headers: dict  # lower-case names
    time: float


def render_page(name, origin):
    """pages/<name>.html with its placeholders filled, or None."""
    if not name or "/" in name or name.startswith(("_", ".")):
        return None
    path = os.path.join(PAGES_DIR, name + ".html")
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(os.path.join(PAGES_DIR, "_probe.js"), encoding="utf-8") as f:
        probe = f.read()
    text = (text.replace("{{probe}}", probe)
                .replace("{{origin}}", origin)
                .replace("{{other_origin}}", OTHER_ORIGIN)
                .replace("{{main_origin}}", ORIGIN))
    if STRICT:
        text = text.replace("<script>", f'<script nonce="{NONCE}">').replace("<style>", f'<style nonce="{NONCE}">')
    return text.encode("utf-8")


def _content_type(name):
    ext = os.path.splitext(name)[1].lower()
    return {
        ".pdf": "application/pdf",
        ".csv": "text/csv; charset=utf-8",
        ".txt": "text/plain; charset=utf-8",
        ".zip": "application/zip",
        ".png": "image/png",
        ".html": "text/html; charset=utf-8",
        ".json": "application/json",
    }.get(ext, "application/octet-stream")


def _file_response(name):
    path = os.path.join(FILES_DIR, name)
    if "/" in name or name.startswith(".") or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return Response(body=f.read(), content_type=_content_type(name))


class FixtureSite:
    """Both listeners of the fixture site, on threads of this process."""

    def __init__(self, cert_dir):
        self.ca_file, cert_file, key_file = make_certificate(cert_dir)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(cert_file, key_file)
        self._routes = {}  # path without query -> callable(request handler) -> Response
        self._lock = threading.Lock()
        self._requests = []
        self._policy_reports = []
        self._servers = []
        self._threads = []

    # URLs

    @staticmethod
    def url(path):
        return ORIGIN + path

    @staticmethod
    def other_url(path):
        return OTHER_ORIGIN + path

    # Extending

    def add_route(self, path, respond):
        """respond(handler) -> Response, for requests to `path` on either port.
        handler is the BaseHTTPRequestHandler: .headers, .command, .query,
        .cookies and .read_body() are there for it."""
        with self._lock:
            self._routes[path] = respond

    def remove_route(self, path):
        with self._lock:
            self._routes.pop(path, None)

    # What the program asked for

    def requests(self, path_prefix=None):
        with self._lock:
            found = list(self._requests)
        if path_prefix is not None:
            found = [r for r in found if r.path.startswith(path_prefix)]
        return found

    def clear_requests(self):
        with self._lock:
            self._requests.clear()

    def policy_reports(self):
        """The policy violations the engine reported, as parsed JSON."""
        with self._lock:
            return list(self._policy_reports)

    def clear_policy_reports(self):
        with self._lock:
            self._policy_reports.clear()

    # Running

    def start(self):
        ports = [PORT, OTHER_PORT, PLAIN_PORT]
        listeners = [("127.0.0.1", port) for port in ports]
        # localhost may resolve to ::1 first elsewhere; answer there too when we can.
        if socket.has_ipv6:
            listeners += [("::1", port) for port in ports]
        for host, port in listeners:
            try:
                server = _make_server(self, host, port, tls=port != PLAIN_PORT)
            except OSError as error:
                if host == "::1" and error.errno != errno.EADDRINUSE:
                    continue  # no IPv6 loopback here
                self.stop()
                raise
            thread = threading.Thread(target=server.serve_forever, name=f"site {host}:{port}",
                                      kwargs={"poll_interval": 0.2}, daemon=True)
            thread.start()
            self._servers.append(server)
            self._threads.append(thread)

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        for thread in self._threads:
            thread.join(timeout=5)
        self._servers.clear()
        self._threads.clear()

    # Called by the handler

    def _record(self, handler):
        with self._lock:
            self._requests.append(RecordedRequest(
                port=handler.server.server_address[1], method=handler.command,
                path=handler.path, headers={k.lower(): v for k, v in handler.headers.items()},
                time=time.time()))

    def _respond(self, handler):
        port = handler.server.server_address[1]
        origin = {PORT: ORIGIN, OTHER_PORT: OTHER_ORIGIN}.get(port, PLAIN_ORIGIN)
        path = handler.route_path
        with self._lock:
            custom = self._routes.get(path)
        if custom is not None:
            return custom(handler)
        if path == "/":
            return Response(status=302, headers=[("Location", "/login")])
        if path == "/csp-report":
            body = handler.read_body()
            try:
                report = json.loads(body)
            except ValueError:
                report = {"unreadable": body.decode("utf-8", "replace")}
            with self._lock:
                self._policy_reports.append(report)
            return Response(status=204, content_type="text/plain")
        if path.startswith("/files/"):
            return _file_response(urllib.parse.unquote(path[len("/files/"):]))
        if path == "/attachment":
            # Content-Disposition names the file; the address does not.
            name = handler.query.get("name", ["attachment.txt"])[0]
            body = handler.query.get("body", ["attachment body\n"])[0].encode("utf-8")
            if name.isascii():
                disposition = f"attachment; filename=\"{name}\""
            else:  # header values are Latin-1 on the wire; the UTF-8 form carries the rest
                disposition = f"attachment; filename*=UTF-8''{urllib.parse.quote(name)}"
            return Response(body=body, content_type="application/octet-stream",
                            headers=[("Content-Disposition", disposition)])
        if path == "/cookie/login":
            return Response(
                status=302,
                headers=[("Set-Cookie", f"{LOGIN_COOKIE}={LOGIN_COOKIE_VALUE}; Path=/; Secure; SameSite=Lax"),
                         ("Location", handler.query.get("next", ["/login"])[0])])
        if path.startswith("/cookie/files/"):
            # Only for a signed-in client: shows whether downloads carry the site's cookies.
            if handler.cookies.get(LOGIN_COOKIE) != LOGIN_COOKIE_VALUE:
                return Response(status=403, body=b"not signed in\n", content_type="text/plain")
            return _file_response(urllib.parse.unquote(path[len("/cookie/files/"):]))
        if path.startswith("/app/"):
            return _signed_in_area(handler, path)
        if path.startswith("/idp/"):
            return _identity_provider(handler, path, origin)
        if path == "/status":
            return Response(status=int(handler.query.get("code", ["500"])[0]),
                            body=b"status page\n", content_type="text/plain")
        body = render_page(path.lstrip("/"), origin)
        if body is not None:
            return Response(body=body)
        return None


def _signed_in_area(handler, path):
    """A small web application behind a cookie sign-in, as real ones are:
    signed-out requests are redirected to its sign-in page, and some file
    addresses are pages of the application."""
    if path == "/app/signin":
        next_path = handler.query.get("next", ["/app_home"])[0]
        body = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Sign in</title></head>"
                "<body><h1 id='signin'>Sign in</h1>"
                f"<a id='signInLink' href='/cookie/login?next={urllib.parse.quote(next_path)}'>Sign in</a>"
                "</body></html>")
        return Response(body=body.encode("utf-8"))
    if handler.cookies.get(LOGIN_COOKIE) != LOGIN_COOKIE_VALUE:
        return Response(status=302, headers=[("Location", "/app/signin?next=" + urllib.parse.quote(path))])
    if path.startswith("/app/files/"):
        return _file_response(urllib.parse.unquote(path[len("/app/files/"):]))
    if path.startswith("/app/edit/"):
        name = html.escape(urllib.parse.unquote(path[len("/app/edit/"):]))
        body = (f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>Editing {name}</title></head>"
                f"<body><h1 id='editor'>Editing {name}</h1><textarea></textarea></body></html>")
        return Response(body=body.encode("utf-8"))
    return None


# Signing in through another site: an identity provider on the second origin,
# and the application on the first that signs in with it (pages/idp_app.html),
# in a pop-up window or by redirect. The provider's page is
# pages/idp_authorize.html, served from the second origin. Also redirectors of
# the application, which send its links to other sites on, and a page behind
# HTTP authentication.
#   /idp/whoami                 {"user": …} of the application's session cookie
#   /idp/start                  302 to the provider, to come back by redirect
#   /idp/approve?mode=&state=   (provider) 302 back to the application: to
#                               /idp/callback (redirect) or /idp_popup_done (pop-up)
#   /idp/callback?code=&state=  sets the session cookie, then 302 to /idp_app
#   /idp/exchange?code=         sets the session cookie for a pop-up's code
#   /idp/out?url=               302 to url, as a site's /url.php?url= does
#   /idp/out_script?url=        a page that moves on to url by script and refresh
#   /idp/go/other               302 to the second origin, its address not in the query
#   /idp/go/script              a page that moves on to the second origin by script, its address not in the query
#   /idp/out_confirm?url=       a redirector page that asks before it moves on, and stays
#   /idp/late_frame             a page that adds a frame of the second origin just after its load
#   /idp/basic                  HTTP Basic authentication: fixture / secret
IDP_SESSION = "idp_session"
IDP_STATE = "idp_state"
IDP_REDIRECT_STATE = "r-state"
IDP_USERS = {"c-popup": "alice", "c-redirect": "bob"}
IDP_BASIC_USER, IDP_BASIC_PASSWORD = "fixture", "secret"


def _identity_provider(handler, path, origin):
    query = {name: values[0] for name, values in handler.query.items()}

    def json_answer(value, headers=()):
        return Response(body=json.dumps(value).encode("utf-8"), content_type="application/json",
                        headers=list(headers))

    def redirect(location, headers=()):
        return Response(status=302, headers=[("Location", location), *headers])

    def session_cookie(user):
        return ("Set-Cookie", f"{IDP_SESSION}={user}; Path=/; Secure; HttpOnly; SameSite=Lax")

    if path == "/idp/whoami":
        return json_answer({"user": handler.cookies.get(IDP_SESSION)})
    if path == "/idp/start":
        state = urllib.parse.quote(IDP_REDIRECT_STATE)
        return redirect(f"{OTHER_ORIGIN}/idp_authorize?mode=redirect&state={state}",
                        [("Set-Cookie", f"{IDP_STATE}={IDP_REDIRECT_STATE}; Path=/; Secure; SameSite=Lax")])
    if path == "/idp/approve" and origin == OTHER_ORIGIN:
        state = urllib.parse.quote(query.get("state", ""))
        if query.get("mode") == "redirect":
            return redirect(f"{ORIGIN}/idp/callback?code=c-redirect&state={state}")
        return redirect(f"{ORIGIN}/idp_popup_done?code=c-popup&state={state}")
    if path == "/idp/callback":
        if query.get("state") != handler.cookies.get(IDP_STATE) or query.get("code") not in IDP_USERS:
            return Response(status=400, body=b"bad sign-in\n", content_type="text/plain")
        return redirect("/idp_app", [session_cookie(IDP_USERS[query["code"]])])
    if path == "/idp/exchange":
        user = IDP_USERS.get(query.get("code"))
        if user is None:
            return Response(status=400, body=b"bad code\n", content_type="text/plain")
        return json_answer({"user": user}, [session_cookie(user)])
    if path == "/idp/out":
        return redirect(query.get("url", "/"))
    if path == "/idp/out_script":
        # As phpMyAdmin's url.php: a script on load, and a refresh for pages without scripts.
        url = query.get("url", "/")
        script_url = json.dumps(url).replace("<", "\\u003c")
        body = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Leaving</title>"
                f"<meta http-equiv='Refresh' content='0;url={html.escape(url, quote=True)}'>"
                f"<script>window.onload = function () {{ window.location = {script_url}; }};</script>"
                "</head><body><p>Taking you on…</p></body></html>")
        return Response(body=body.encode("utf-8"))
    if path == "/idp/go/other":
        return redirect(f"{OTHER_ORIGIN}/second?from=opaque")
    if path == "/idp/go/script":
        return Response(body=("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Leaving</title>"
                              "<script>window.onload = function () { window.location = "
                              f"{json.dumps(OTHER_ORIGIN + '/second?from=goscript')}; }};</script>"
                              "</head><body><p>Taking you on…</p></body></html>").encode("utf-8"))
    if path == "/idp/late_frame":
        return Response(body=("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Late frame</title>"
                              "<script>window.onload = function () { setTimeout(function () {"
                              " const frame = document.createElement('iframe');"
                              f" frame.src = {json.dumps(OTHER_ORIGIN + '/second?from=frame')};"
                              " document.body.appendChild(frame); }, 100); };</script>"
                              "</head><body><p>A page with a frame</p></body></html>").encode("utf-8"))
    if path == "/idp/out_confirm":
        url = html.escape(query.get("url", "/"), quote=True)
        return Response(body=("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Leave?</title></head>"
                              f"<body><p>You are leaving for <a id='onward' href='{url}'>{url}</a>.</p>"
                              "</body></html>").encode("utf-8"))
    if path == "/idp/basic":
        expected = base64.b64encode(f"{IDP_BASIC_USER}:{IDP_BASIC_PASSWORD}".encode()).decode()
        if handler.headers.get("Authorization", "") != f"Basic {expected}":
            return Response(status=401, headers=[("WWW-Authenticate", 'Basic realm="Fixture"')],
                            body=b"<!DOCTYPE html><title>Unauthorized</title><h1 id='unauthorized'>401</h1>")
        return Response(body=b"<!DOCTYPE html><title>Behind Basic</title><h1 id='welcome'>Welcome</h1>")
    return None


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    site = None  # set per server class

    def _handle(self):
        parsed = urllib.parse.urlsplit(self.path)
        self.route_path = parsed.path
        self.query = urllib.parse.parse_qs(parsed.query)
        jar = http.cookies.SimpleCookie()
        try:
            jar.load(self.headers.get("Cookie", ""))
        except http.cookies.CookieError:
            pass
        self.cookies = {k: m.value for k, m in jar.items()}
        self.site._record(self)
        try:
            response = self.site._respond(self)
        except Exception as error:  # a broken fixture shows as a 500, not a dead thread
            response = Response(status=500, body=f"fixture error: {error!r}\n".encode(),
                                content_type="text/plain")
        if response is None:
            response = Response(status=404, body=b"not found\n", content_type="text/plain")
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        if response.stream is None:
            self.send_header("Content-Length", str(len(response.body)))
        elif response.length is not None:
            self.send_header("Content-Length", str(response.length))
        else:
            self.close_connection = True
            self.send_header("Connection", "close")
        self.send_header("Cache-Control", "no-store")
        has_policy = any(name.lower() == "content-security-policy" for name, _ in response.headers)
        if STRICT and response.content_type.startswith("text/html") and not has_policy:
            self.send_header("Content-Security-Policy", STRICT_POLICY)
        for name, value in response.headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD" and response.stream is not None:
            try:
                response.stream(self.wfile.write)
            except OSError:  # the client went away
                self.close_connection = True
        elif self.command != "HEAD":
            self.wfile.write(response.body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length else b""

    do_GET = do_POST = do_HEAD = _handle

    def log_message(self, format, *args):
        if os.environ.get("SORVANI_E2E_SITE_LOG"):
            sys.stderr.write("site: " + (format % args) + "\n")


def _make_server(site, host, port, tls=True):
    handler = type("FixtureHandler", (_Handler,), {"site": site})
    family = socket.AF_INET6 if ":" in host else socket.AF_INET

    class Server(http.server.ThreadingHTTPServer):
        address_family = family
        allow_reuse_address = True
        daemon_threads = True

        def server_bind(self):
            if family == socket.AF_INET6:
                self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            super().server_bind()

        def get_request(self):
            conn, addr = super().get_request()
            conn.settimeout(30)
            if not tls:
                return conn, addr
            return site._context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False), addr

        def finish_request(self, request, client_address):
            # The handshake runs on the request's own thread, so one stuck client
            # cannot hold up the others.
            try:
                if tls:
                    request.do_handshake()
            except (ssl.SSLError, OSError):
                return
            super().finish_request(request, client_address)

        def handle_error(self, request, client_address):
            pass  # clients that hang up mid-request are normal for a browser

    return Server((host, port), handler)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="sorvani-site-")
    site = FixtureSite(folder)
    site.start()
    print(f"serving {ORIGIN}, {OTHER_ORIGIN} and {PLAIN_ORIGIN}; CA file {site.ca_file}", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        site.stop()


if __name__ == "__main__":
    main()
