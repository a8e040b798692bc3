#!/usr/bin/env python3
"""Loopback HTTP server for the updater tests.

serve.py ROOT: serves the files below ROOT on 127.0.0.1 at a free port and
prints "<port> <pid>" once it listens. Each request appends a line
"<path>\t<Accept>\t<User-Agent>" to ROOT/requests.log. Special paths:
  /status/<code>      an empty answer with that status
  /nolength/<file>    the file without Content-Length, in pieces, then close
  /pieces/<file>      the file with Content-Length, written in four pieces
"""
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write("%s\t%s\t%s\n" % (self.path, self.headers.get("Accept", ""),
                                         self.headers.get("User-Agent", "")))
        path = self.path.split("?", 1)[0]
        if path.startswith("/status/"):
            self.send_response(int(path[len("/status/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        mode = None
        for prefix in ("/nolength/", "/pieces/"):
            if path.startswith(prefix):
                mode, path = prefix, "/" + path[len(prefix):]
        file = os.path.join(ROOT, path.lstrip("/"))
        if not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        if mode == "/nolength/":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode is None:
            self.wfile.write(body)
            return
        step = max(1, len(body) // 4)
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            time.sleep(0.02)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
