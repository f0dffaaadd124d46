"""Update endpoints for the updater's integration tests: HTTPS on 127.0.0.1, a CONNECT proxy, and a
port that accepts connections and never says a word, not even to begin TLS.

Prints "<https port> <proxy port> <silent port>" and serves until its standard input closes, so it
ends with the test process that started it, however that ends. Each request is logged; GET /log
answers the log.
"""
import http.server
import json
import os
import select
import socket
import ssl
import sys
import threading
import time

MANIFESTS = {
    "valid": {
        "version": "v0.2.0",
        "notes": "Faster pages",
        "pub_date": "2020-06-22T19:25:57Z",
        "platforms": {
            "linux-x86_64": {"url": "https://example.invalid/leafdock.tar.gz", "signature": "sig-linux"},
            "windows-x86_64": {"url": "https://example.invalid/leafdock.exe", "signature": "sig-windows"},
        },
    },
    "same": {"version": "0.1.0", "url": "https://example.invalid/p", "signature": "s"},
    "nosig": {"version": "0.2.0", "url": "https://example.invalid/p"},
    "yesterday": {"version": "0.2.0", "pub_date": "yesterday", "url": "https://example.invalid/p", "signature": "s"},
}

# GET /files/<name> answers the files of this folder (the third argument), when one is given.
FILES = None
STREAM_PIECES = 4
STREAM_PIECE_BYTES = 1000
# GET /trickle promises this many bytes and sends one every TRICKLE_SECONDS.
TRICKLE_BYTES = 1000
TRICKLE_SECONDS = 2

log = []
log_lock = threading.Lock()


class Endpoint(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/log":
            with log_lock:
                self.answer(200, json.dumps(log).encode())
            return
        with log_lock:
            log.append({"path": path, "accept": self.headers.get("Accept"),
                        "userAgent": self.headers.get("User-Agent"), "extra": self.headers.get("X-Extra")})
        if path in ("/204", "/404", "/500"):
            self.answer(int(path[1:]))
        elif path == "/notjson":
            self.answer(200, b"<html>not json</html>")
        elif path == "/redirect":
            self.answer(302, headers=[("Location", "/manifest/valid")])
        elif path == "/hang":
            time.sleep(5)
            self.answer(204)
        elif path == "/stall":
            self.stall()
        elif path == "/trickle":
            self.trickle()
        elif path.startswith("/stream/"):
            self.stream(path[len("/stream/"):])
        elif path.startswith("/files/") and FILES is not None:
            name = os.path.basename(path[len("/files/"):])
            try:
                with open(os.path.join(FILES, name), "rb") as file:
                    body = file.read()
            except OSError:
                self.answer(404)
                return
            self.answer(200, body, [("Content-Type", "application/octet-stream")])
        elif path.startswith("/manifest/") and path[len("/manifest/"):] in MANIFESTS:
            self.answer(200, json.dumps(MANIFESTS[path[len("/manifest/"):]]).encode())
        else:
            self.answer(404)


    # Bodies whose framing the download has to cope with; each sends STREAM_PIECES pieces of
    # STREAM_PIECE_BYTES bytes, flushed one by one.
    def stream(self, kind):
        piece = b"p" * STREAM_PIECE_BYTES
        self.send_response(200)
        if kind == "empty":
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if kind == "length":
            self.send_header("Content-Length", str(STREAM_PIECES * len(piece)))
        elif kind == "badlength":
            self.send_header("Content-Length", "apples")
        elif kind == "plus":
            self.send_header("Content-Length", "+" + str(STREAM_PIECES * len(piece)))
        elif kind == "drop":
            self.send_header("Content-Length", str(10 * STREAM_PIECES * len(piece)))
        # "nolength" and "badlength": the body ends when the connection does.
        self.send_header("Connection", "close")
        self.end_headers()
        for _ in range(STREAM_PIECES):
            self.wfile.write(piece)
            self.wfile.flush()
            time.sleep(0.02)
        self.close_connection = True
        if kind == "drop":
            self.connection.shutdown(socket.SHUT_RDWR)

    # Reads the request and answers nothing until the client gives up.
    def stall(self):
        try:
            self.rfile.read(1)
        except OSError:
            pass
        self.close_connection = True

    # A working answer, far too slowly to be worth waiting for.
    def trickle(self):
        self.send_response(200)
        self.send_header("Content-Length", str(TRICKLE_BYTES))
        self.end_headers()
        self.close_connection = True
        try:
            for _ in range(TRICKLE_BYTES):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(TRICKLE_SECONDS)
        except OSError:
            pass


# Holds every connection it accepts, open and unanswered, until the server ends.
def serve_silently(listener):
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


class Proxy(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_CONNECT(self):
        with log_lock:
            log.append({"path": "CONNECT " + self.path})
        host, port = self.path.rsplit(":", 1)
        upstream = socket.create_connection((host, int(port)))
        self.send_response(200)
        self.end_headers()
        ends = [self.connection, upstream]
        while True:
            readable, _, _ = select.select(ends, [], [], 5)
            if not readable:
                break
            for end in readable:
                data = end.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if end is self.connection else self.connection).sendall(data)
        upstream.close()


def main():
    global FILES
    cert, key = sys.argv[1], sys.argv[2]
    FILES = sys.argv[3] if len(sys.argv) > 3 else None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Endpoint)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
    proxy.daemon_threads = True
    for serving in (server, proxy):
        threading.Thread(target=serving.serve_forever, daemon=True).start()
    silent = socket.create_server(("127.0.0.1", 0))
    threading.Thread(target=serve_silently, args=(silent,), daemon=True).start()
    print(server.server_address[1], proxy.server_address[1], silent.getsockname()[1], flush=True)
    sys.stdin.read()
    os._exit(0)


main()
