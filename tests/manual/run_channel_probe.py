#!/usr/bin/python3
"""Checks the page-command channel and the notification facility in a real web view.

Starts a private X server, a mock notification service on the session bus and a local HTTP
server for the probe pages, runs channel_probe on them, and checks what the pages report, what
the probe wrote to its error stream and which notifications reached the bus.

usage: dbus-run-session -- /usr/bin/python3 tests/manual/run_channel_probe.py <build-dir>
"""

import http.server
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
PAGES = HERE / "channel_probe_pages"
ROUTES = {
    "/probe.js": "probe.js",
    "/allowed/main.html": "main.html",
    "/allowed/frame.html": "frame.html",
    "/allowed/second.html": "second.html",
    "/allowed/final.html": "final.html",
    "/denied/page.html": "denied.html",
    "/allowed/nobus.html": "nobus.html",
}
TIMEOUT_S = 180

reports = []
finished = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/redirect":
            target = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = ROUTES.get(url.path)
        if name is None:
            self.send_error(404)
            return
        body = (PAGES / name).read_bytes()
        self.send_response(200)
        kind = "text/javascript" if name.endswith(".js") else "text/html; charset=utf-8"
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        report = json.loads(self.rfile.read(length))
        reports.append(report)
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        if report.get("done"):
            finished.set()


def start_x_server():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def start_notification_service(log_path):
    mock = subprocess.Popen(
        ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "-l",
         str(log_path)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        probe = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
             "org.freedesktop.Notifications"], capture_output=True, text=True, timeout=5)
        if "true" in probe.stdout:
            return mock
        time.sleep(0.1)
    mock.terminate()
    raise RuntimeError("the mock notification service did not appear on the bus")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=5)


def main():
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run me under dbus-run-session")
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/dev")
    probe_binary = build / "tests" / "manual" / "channel_probe"

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_port}"

    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        local_page = scratch / "local.html"
        local_page.write_text((PAGES / "local.html").read_text().replace("@BASE@", base))
        mock_log = scratch / "notifications.log"
        stderr_path = scratch / "probe.stderr"

        xvfb, display = start_x_server()
        mock = start_notification_service(mock_log)
        probe = None
        try:
            env = dict(os.environ, DISPLAY=display)
            with open(stderr_path, "wb") as stderr:
                probe = subprocess.Popen(
                    [str(probe_binary), base + "/allowed/main.html", base + "/allowed/*",
                     str(local_page)], env=env, stdout=subprocess.DEVNULL, stderr=stderr)
                done = finished.wait(TIMEOUT_S)
                time.sleep(0.5)
            stop(probe)
            # Again, on a page that notifies while the probe has no session bus to reach.
            finished.clear()
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + str(scratch / "no-bus-here")
            with open(scratch / "nobus.stderr", "wb") as stderr:
                probe = subprocess.Popen(
                    [str(probe_binary), base + "/allowed/nobus.html", base + "/allowed/*",
                     str(local_page)], env=env, stdout=subprocess.DEVNULL, stderr=stderr)
                done = finished.wait(TIMEOUT_S) and done
        finally:
            if probe:
                stop(probe)
            stop(mock)
            stop(xvfb)
            server.shutdown()

        errors = stderr_path.read_text(errors="replace")
        notifications = mock_log.read_text(errors="replace") if mock_log.exists() else ""

    failures = 0

    def verdict(name, ok, detail=None):
        nonlocal failures
        failures += 0 if ok else 1
        print(("ok   " if ok else "FAIL ") + name + ("" if ok or detail is None else f": {detail}"))

    verdict("the probe pages finished", done)
    for report in reports:
        print(f"-- {report['page']} ({report['url']})")
        for result in report["results"]:
            verdict(result["name"], result["ok"], result["detail"])
    print("-- outside the pages")
    for command in ("forged_wrong", "stale_key_call"):
        line = (f"dovrel: ignored a page call to `{command}` that carried a wrong invocation key")
        verdict(f"wrong-key line for {command}", line in errors, errors)
    notify_lines = [line for line in notifications.splitlines() if " Notify " in line]
    expected = ['"Dovrel" 0 "" "Hello" "World"', '"After redirect"', '"From local content"']
    for text in expected:
        verdict(f"notification on the bus: {text}", any(text in line for line in notify_lines),
                notify_lines)
    for text in ('"Refused"', "from an iframe"):
        verdict(f"no notification on the bus: {text}",
                not any(text in line for line in notify_lines), notify_lines)
    if "-v" in sys.argv:
        print("\n".join(notify_lines))
    print(f"{failures} failure(s)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
