#!/usr/bin/env python3
"""Loopback HTTP server for the updater tests.

serve.py ROOT: serves the files below ROOT on 127.0.0.1 at a free port and
prints "<port> <pid>" once it listens. Each request appends a line
"<path>\t<Accept>\t<User-Agent>" to ROOT/requests.log. Special paths:
  /status/<code>      an empty answer with that status
  /nolength/<file>    the file without Content-Length, in pieces, then close
  /pieces/<file>      the file with Content-Length, written in four pieces
  /stall/<file>       the headers with the true Content-Length, then nothing
  /drip/<file>?gap=MS&piece=N&stall=MS
                      the file with Content-Length, N bytes (default 1) every
                      MS milliseconds; with stall, a pause of that many
                      milliseconds after the first piece
  /lie/<file>?length=N
                      the file with the header Content-Length: N, then close
  /pieces/, /drip/ and /lie/ may follow /nolength/ too: /nolength/drip/<file>
"""
import os
import sys
import time
from urllib.parse import parse_qs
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
        path, _, query = self.path.partition("?")
        params = {k: int(v[0]) for k, v in parse_qs(query).items() if v[0].isdigit()}
        if path.startswith("/status/"):
            self.send_response(int(path[len("/status/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        mode = None
        no_length = False
        if path.startswith("/nolength/"):
            no_length, path = True, path[len("/nolength"):]
        for prefix in ("/pieces/", "/stall/", "/drip/", "/lie/"):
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
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(params.get("length", len(body))))
        if mode == "/lie/":
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        try:
            self.write_body(mode, body, params)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def write_body(self, mode, body, params):
        if mode is None or mode == "/lie/":
            self.wfile.write(body)
            return
        if mode == "/stall/":
            self.wfile.flush()
            time.sleep(60)
            return
        if mode == "/drip/":
            piece = params.get("piece", 1)
            for at in range(0, len(body), piece):
                self.wfile.write(body[at:at + piece])
                self.wfile.flush()
                pause = params["stall"] if at == 0 and "stall" in params else params.get("gap", 100)
                time.sleep(pause / 1000)
            return
        step = max(1, len(body) // 4)
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            time.sleep(0.02)


ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
