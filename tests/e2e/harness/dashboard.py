"""The local HTTPS test dashboard on 127.0.0.1:443.

Every page of the test site is an agent (site/common.js): it reports its load, then long-polls the
server for operations that the test queues for it and reports each outcome. Tests therefore drive
the page from Python and read what the page saw, with bounded waits throughout.
"""

import http.server
import json
import os
import queue
import ssl
import threading
import time
import urllib.parse

from .processes import Failure
from .tls import HOSTS

SITE_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "site")
PORT = 443
POLL_SECONDS = 10.0

CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8"}


class Page:
    """One load of one document (top frame or iframe), as the agent reported it."""

    def __init__(self, server, report):
        self.server = server
        self.load = report["load"]
        self.url = report["url"]
        self.origin = report["origin"]
        self.host = urllib.parse.urlsplit(self.url).hostname
        self.top = report["top"]
        self.shell = report.get("shell")
        self.report = report
        self.operations = queue.Queue()

    def __repr__(self):
        return f"<page {self.url} load={self.load} top={self.top}>"

    def send(self, op, **params):
        """Queues an operation for the page; gives its id for `outcome`."""
        op_id = self.server.next_op_id()
        self.operations.put({"id": op_id, "op": op, **params})
        return op_id

    def outcome(self, op_id, timeout):
        """The page's outcome of an operation, or None when it has not come within `timeout`."""
        report = self.server.wait_report(
            lambda r: r.get("type") == "outcome" and r.get("op") == op_id, timeout,
            required=False)
        return None if report is None else report["outcome"]

    def run(self, op, timeout=15.0, **params):
        op_id = self.send(op, **params)
        result = self.outcome(op_id, timeout)
        if result is None:
            raise Failure(f"{self!r} gave no outcome of {op} {params} within {timeout} s")
        return result

    # The operations of common.js.
    def invoke(self, command, args=None, timeout=15.0, **extra):
        """Calls a page command through the page's call interface; gives the settled outcome:
        {"status": "resolved", "value": ...} or {"status": "rejected", "error": ...}."""
        params = {"command": command, **extra}
        if args is not None:
            params["args"] = args
        return self.run("invoke", timeout=timeout, **params)

    def invoke_bytes(self, command, data, timeout=15.0):
        return self.run("invoke", timeout=timeout, command=command, bytes=list(data))


class Dashboard:
    def __init__(self, certificates, log_path=None):
        self.certificates = certificates
        self.reports = []
        self.pages = {}
        self.requests = []
        self._condition = threading.Condition()
        self._op_counter = 0
        self._log_path = log_path
        self._httpd = None
        self._thread = None

    # Server life.
    def start(self):
        dashboard = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, fmt, *args):
                dashboard._log(f"{self.headers.get('Host', '?')} " + fmt % args)

            def do_GET(self):
                dashboard._handle_get(self)

            def do_POST(self):
                dashboard._handle_post(self)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.certificates.cert, self.certificates.key)
        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        self._httpd.daemon_threads = True
        self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._httpd is not None:
            self._httpd.shutdown()
            self._httpd.server_close()
            self._httpd = None

    def _log(self, line):
        if self._log_path:
            with open(self._log_path, "a") as log:
                log.write(f"{time.monotonic():.3f} {line}\n")

    # Requests.
    def _host(self, handler):
        host = (handler.headers.get("Host") or "").split(":")[0].lower()
        return host if host in HOSTS else None

    def _reply(self, handler, status, body, content_type="application/json"):
        handler.send_response(status)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        try:
            handler.wfile.write(body)
        except OSError:
            pass  # the page went away (navigation); nothing to tell it

    def _handle_get(self, handler):
        host = self._host(handler)
        path = urllib.parse.urlsplit(handler.path).path
        with self._condition:
            self.requests.append((time.monotonic(), host, handler.path))
        if host is None:
            return self._reply(handler, 404, b"unknown host", "text/plain")
        if path == "/next":
            return self._serve_next(handler)
        name = "index.html" if path == "/" or path.startswith("/page/") else path.lstrip("/")
        file_path = os.path.realpath(os.path.join(SITE_DIR, name))
        if not file_path.startswith(SITE_DIR + os.sep) or not os.path.isfile(file_path):
            return self._reply(handler, 404, b"not found", "text/plain")
        with open(file_path, "rb") as source:
            body = source.read()
        self._reply(handler, 200, body,
                    CONTENT_TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))

    def _serve_next(self, handler):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(handler.path).query)
        load = (query.get("load") or [""])[0]
        with self._condition:
            page = self.pages.get(load)
        op = None
        if page is not None:
            try:
                op = page.operations.get(timeout=POLL_SECONDS)
            except queue.Empty:
                pass
        self._reply(handler, 200, json.dumps({"op": op}).encode())

    def _handle_post(self, handler):
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else b""
        if urllib.parse.urlsplit(handler.path).path != "/report" or self._host(handler) is None:
            return self._reply(handler, 404, b"{}")
        try:
            report = json.loads(body)
        except ValueError:
            return self._reply(handler, 400, b"{}")
        report["received"] = time.monotonic()
        report["host"] = self._host(handler)
        self._log(f"report {json.dumps(report)[:400]}")
        with self._condition:
            if report.get("type") == "load":
                self.pages[report["load"]] = Page(self, report)
            self.reports.append(report)
            self._condition.notify_all()
        self._reply(handler, 200, b"{}")

    # What tests use.
    def next_op_id(self):
        with self._condition:
            self._op_counter += 1
            return self._op_counter

    def wait_report(self, predicate, timeout, required=True, start=0):
        """The first report from index `start` on that satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        with self._condition:
            while True:
                for report in self.reports[start:]:
                    if predicate(report):
                        return report
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    if required:
                        raise Failure(f"no matching report from the test dashboard within "
                                      f"{timeout} s; reports so far: {self.reports[-5:]}")
                    return None
                self._condition.wait(remaining)

    def report_count(self):
        with self._condition:
            return len(self.reports)

    def wait_page(self, host="dash.dovrel.com", top=True, timeout=30.0, after=None,
                  path_prefix=None):
        """The next page load reported from `host`; `after` is a report count to start from."""
        def matches(report):
            if report.get("type") != "load" or report.get("top") != top:
                return False
            parts = urllib.parse.urlsplit(report["url"])
            return parts.hostname == host and (path_prefix is None
                                               or parts.path.startswith(path_prefix))
        report = self.wait_report(matches, timeout, start=after or 0)
        with self._condition:
            return self.pages[report["load"]]

    def loads(self, host=None):
        with self._condition:
            return [r for r in self.reports if r.get("type") == "load"
                    and (host is None or urllib.parse.urlsplit(r["url"]).hostname == host)]
