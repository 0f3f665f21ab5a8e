#!/usr/bin/python3
"""HTTP and HTTPS test server for the download tests and benchmark.

Listens on free ports of 127.0.0.1 and prints "HTTP_PORT HTTPS_PORT" once both
listen. Exits when its standard input closes, so it never outlives the test.

Routes:
  /bytes/N              200, N bytes of the pattern byte[i] = i % 251
  /status/CODE          that status, with a small HTML page unless 204 or 304
  /empty                200 with an empty body
  /redirect/N           302 to /redirect/N-1; /redirect/0 answers "arrived"
  /redirect-to?url=U    302 to U
  /cut                  promises 100000 bytes, sends 1000, closes
  /stall?id=X&bytes=N   N pattern bytes (default 1000): half, then waits for
                        /release?id=X (at most 60 s), then the rest
  /release?id=X         lets /stall?id=X finish
  /echo-headers         the request's header lines as the body
"""

import argparse
import http.server
import os
import ssl
import sys
import threading
import urllib.parse

CHUNK = 251 * 4096  # whole periods, so every chunk starts at pattern offset 0
PATTERN = bytes(i % 251 for i in range(CHUNK))

stall_events = {}
stall_lock = threading.Lock()


def stall_event(name):
    with stall_lock:
        return stall_events.setdefault(name, threading.Event())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, code, length, extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def pattern(self, start, count):
        view = memoryview(PATTERN)
        while count > 0:
            offset = start % 251
            n = min(count, CHUNK - offset)
            self.wfile.write(view[offset:offset + n])
            start += n
            count -= n

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        route = parts[0]
        try:
            if route == "bytes":
                n = int(parts[1])
                self.head(200, n, [("Content-Type", "application/octet-stream")])
                self.pattern(0, n)
            elif route == "status":
                code = int(parts[1])
                if code in (204, 304):
                    self.head(code, None)
                else:
                    body = f"<html><body>status {code}</body></html>".encode()
                    self.head(code, len(body), [("Content-Type", "text/html")])
                    self.wfile.write(body)
            elif route == "empty":
                self.head(200, 0)
            elif route == "redirect":
                n = int(parts[1])
                if n > 0:
                    self.head(302, 0, [("Location", f"/redirect/{n - 1}")])
                else:
                    self.head(200, 7)
                    self.wfile.write(b"arrived")
            elif route == "redirect-to":
                self.head(302, 0, [("Location", query["url"][0])])
            elif route == "cut":
                self.head(200, 100000)
                self.pattern(0, 1000)
                self.wfile.flush()
                self.close_connection = True
            elif route == "stall":
                n = int(query.get("bytes", ["1000"])[0])
                half = n // 2
                self.head(200, n)
                self.pattern(0, half)
                self.wfile.flush()
                stall_event(query["id"][0]).wait(60)
                self.pattern(half, n - half)
            elif route == "release":
                stall_event(query["id"][0]).set()
                self.head(200, 2)
                self.wfile.write(b"ok")
            elif route in ("page", "attached-page"):
                # A web page where a file may have been asked for: a sign-in wall, an editor.
                body = b"<!DOCTYPE html><html><body>a page</body></html>"
                extra = [("Content-Type", "text/html; charset=utf-8")]
                if route == "attached-page":
                    extra.append(("Content-Disposition", 'attachment; filename="page.html"'))
                self.head(200, len(body), extra)
                self.wfile.write(body)
            elif route == "echo-headers":
                body = str(self.headers).encode()
                self.head(200, len(body))
                self.wfile.write(body)
            else:
                self.head(404, 0)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)

    for server in (plain, secure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(plain.server_address[1], secure.server_address[1], flush=True)

    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
