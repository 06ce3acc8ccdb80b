#!/usr/bin/env python3
"""The download server of the downloader tests and benchmark, on 127.0.0.1 only.

Listens on a free port (printed as the first line of standard output), with TLS from
--cert/--key unless --plain, and serves GET requests from a routes file (JSON, read again
on every request so that a test can change it between runs; a new "_generation" number
starts every path's request count afresh):

  { "/path": { "status": 200, "reason": "OK", "file": "name" | "body": "text",
               "cut": 0.5, "cut_times": 1, "stall": 5, "ranges": true,
               "cookie": "value", "status_times": 1 } }

"file" is relative to the routes file's folder.  "cut" sends that fraction of the body
(after a full Content-Length) and drops the connection, for the first "cut_times"
requests of the path; with "stall" it pauses that many seconds there instead and then
sends the rest.  "ranges" answers "Range: bytes=N-" with 206.  "cookie" sets a
PHPSESSID session cookie.  "status_times" answers with "status" only the first that
many requests of the path, and with 200 after.  "endless" (bytes per second) answers 200 with a body that
never ends (no Content-Length), until the client goes away.  Unknown paths get 404.  Every request is logged to --log as
one tab-separated line: path with query, Range header, Cookie header, body bytes sent.

The server ends when its standard input closes (its parent went away) or after
--lifetime seconds.
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

CHUNK = 1 << 20


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        srv = self.server
        path = urlsplit(self.path).path
        with srv.lock:
            with open(srv.routes_file) as f:
                routes = json.load(f)
            if routes.get("_generation") != srv.generation:
                srv.generation = routes.get("_generation")
                srv.hits = {}
            hits = srv.hits.get(path, 0) + 1
            srv.hits[path] = hits
        route = routes.get(path)
        sent = 0
        try:
            sent = self.answer(route, hits)
        finally:
            with srv.lock:
                srv.log.write("%s\t%s\t%s\t%d\n" % (self.path, self.headers.get("Range", ""),
                                                     self.headers.get("Cookie", ""), sent))
                srv.log.flush()

    def answer(self, route, hits):
        if route is None:
            return self.send_body(404, "Not Found", b"no such file\n")
        if route.get("endless"):
            return self.send_endless(route["endless"])
        status = route.get("status", 200)
        reason = route.get("reason", "OK" if status == 200 else "Error")
        if route.get("status_times") and hits > route["status_times"]:
            status, reason = 200, "OK"
        if "file" in route:
            name = os.path.join(os.path.dirname(self.server.routes_file), route["file"])
            size = os.path.getsize(name)
        else:
            name = None
            data = route.get("body", "").encode()
            size = len(data)
        start = 0
        rng = self.headers.get("Range", "")
        if status == 200 and route.get("ranges") and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            if start >= size:
                self.send_response(416, "Range Not Satisfiable")
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return 0
            status, reason = 206, "Partial Content"
        length = size - start
        limit = length
        if route.get("cut") is not None and hits <= route.get("cut_times", 1):
            limit = int(length * route["cut"])
        self.send_response(status, reason)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        if route.get("cookie"):
            self.send_header("Set-Cookie", "PHPSESSID=%s; path=/" % route["cookie"])
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        sent = 0
        if name is None:
            self.wfile.write(data[start:start + limit])
            sent = limit
            if route.get("stall") and limit < length:
                self.wfile.flush()
                time.sleep(route["stall"])
                self.wfile.write(data[start + limit:start + length])
                sent = length
                limit = length
        else:
            with open(name, "rb") as f:
                f.seek(start)
                while sent < limit:
                    piece = f.read(min(CHUNK, limit - sent))
                    if not piece:
                        break
                    self.wfile.write(piece)
                    sent += len(piece)
        if limit < length:
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        return sent

    def send_endless(self, rate):
        self.send_response(200, "OK")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        piece = b"x" * max(1, int(rate / 20))
        sent = 0
        try:
            while True:
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
                time.sleep(0.05)
        except (ssl.SSLError, OSError):
            return sent

    def send_body(self, status, reason, body):
        self.send_response(status, reason)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        return len(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, routes_file, log_file):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.routes_file = routes_file
        self.log = open(log_file, "a")
        self.lock = threading.Lock()
        self.hits = {}
        self.generation = None

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread; a refused one is the
        # client's business and logs nothing.
        if self.context is not None:
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        try:
            Handler(request, client_address, self)
        except (ssl.SSLError, OSError):
            pass

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()

    context = None
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    server = Server(context, args.routes, args.log)
    print(server.server_address[1], flush=True)

    def watch_parent():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
