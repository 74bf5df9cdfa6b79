#!/usr/bin/python3
"""Checks the GTK backend of the window shell under a private X server.

Starts Xvfb, openbox and trayer, runs window_shell_probe and drives it with xdotool, wmctrl and
xprop: window size, title and icon, focus at start, close requests, window operations from the
main thread and from another, tray icon events, the tray menu, a tray host restart, the exit
status of request_shutdown and of a failing setup. Every process it starts is ended by its id and
every wait has a time limit. Exits 77 (skipped) when a tool is missing.

    check_window_shell.py PATH/TO/window_shell_probe
"""

import http.server
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
TOOLS = ["Xvfb", "openbox", "trayer", "xdotool", "wmctrl", "xprop", "xwininfo", "xmessage", "import"]
STEP_TIMEOUT = 15.0


class Failure(Exception):
    pass


PAGES = {
    "/index.html": b"""<!doctype html><title>probe page</title>
<body style="margin:0">
<a href="/popup-by-link" target="_blank" style="display:block;height:250px;background:#0c0">new window by link</a>
<button onclick="window.open('/popup-by-script')" style="display:block;height:250px;width:100%">new window by script</button>
<a href="/second.html" style="display:block;height:250px;background:#00c">same window</a>
</body>""",
    "/second.html": b"<!doctype html><title>second</title><p>second page</p>",
}


class PageServer:
    """A local HTTP server for the main window's pages, recording every path asked for."""

    def __init__(self):
        self.requested = []
        pages, requested = PAGES, self.requested

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requested.append(self.path)
                body = pages.get(self.path)
                self.send_response(200 if body else 404)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(body or b"not here")

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/index.html"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def wait_until(what, predicate, timeout=STEP_TIMEOUT, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


class Session:
    """The X server, window manager and tray host, with the processes they run."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.processes = []
        # Process groups to end as a whole: a probe with its session bus.
        self.groups = set()
        self.display = None
        self.env = None

    def start_x(self):
        # The server picks a free display itself and tells us its number.
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                   env=os.environ.copy(), log="xvfb.log", pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise Failure("the X server did not start")
        self.display = ":" + number.decode().strip()
        home = os.path.join(self.workdir, "home")
        os.makedirs(home, exist_ok=True)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": self.workdir,
            # No accessibility bus: it would outlive the probe.
            "NO_AT_BRIDGE": "1",
        }
        # Sanitizer settings of a sanitizer build reach the probe.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.openbox = self.spawn(["openbox"], log="openbox.log")
        wait_until("openbox", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]))
        self.start_tray_host()

    def start_tray_host(self):
        self.trayer = self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                  "--height", "32", "--SetDockType", "true"], log="trayer.log")
        wait_until("the tray host", lambda: self.x(["xdotool", "search", "--class", "trayer"]).strip())

    def spawn(self, argv, env=None, log=None, **kwargs):
        if log:
            out = open(os.path.join(self.workdir, log), "ab")
            kwargs.setdefault("stdout", out)
            kwargs.setdefault("stderr", subprocess.STDOUT)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=env or self.env, **kwargs)
        self.processes.append(process)
        return process

    def x(self, argv, check=False):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise Failure(f"{argv[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def stop(self, process):
        group = process.pid in self.groups
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)
        if group:
            try:
                os.killpg(process.pid, 15)
            except ProcessLookupError:
                pass

    def close(self):
        for process in reversed(self.processes):
            self.stop(process)


class Probe:
    """window_shell_probe with its stdin for commands and its stdout as a queue of lines."""

    def __init__(self, session, binary, extra_env=None):
        env = dict(session.env)
        env.update(extra_env or {})
        argv = [binary]
        if shutil.which("dbus-run-session"):
            # A session bus of its own, which ends with the probe.
            argv = ["dbus-run-session", "--"] + argv
        # A process group of its own, so that stopping it also ends its bus and what the bus
        # started.
        self.process = session.spawn(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(session.workdir, "probe.err"), "ab"),
                                     text=True, bufsize=1, start_new_session=True)
        session.groups.add(self.process.pid)
        self.lines = []
        self.queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.queue.put(line.rstrip("\n"))
        self.queue.put(None)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def expect(self, pattern, timeout=STEP_TIMEOUT):
        """The first unread line that matches `pattern`; earlier lines are kept in self.lines."""
        deadline = time.monotonic() + timeout
        while True:
            for index, line in enumerate(self.lines):
                if re.search(pattern, line):
                    del self.lines[: index + 1]
                    return line
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure(f"no line matching {pattern!r}; unread: {self.lines[-12:]}")
            try:
                line = self.queue.get(timeout=remaining)
            except queue.Empty:
                continue
            if line is None:
                raise Failure(f"the probe ended before {pattern!r}; unread: {self.lines[-12:]}")
            self.lines.append(line)

    def drain(self, seconds=0.3):
        time.sleep(seconds)
        while not self.queue.empty():
            line = self.queue.get()
            if line is not None:
                self.lines.append(line)
        found, self.lines = self.lines, []
        return found

    def wait(self, timeout=STEP_TIMEOUT):
        return self.process.wait(timeout)


def window_by_name(session, name):
    ids = session.x(["xdotool", "search", "--name", f"^{re.escape(name)}$"]).split()
    for wid in ids:
        if "IsViewable" in session.x(["xwininfo", "-id", wid]):
            return wid
    return None


def window_info(session, wid):
    """The window's place and size, or None for a window that is gone."""
    text = session.x(["xwininfo", "-id", wid])
    values = {}
    for name, key in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                      ("width", "Width"), ("height", "Height")):
        match = re.search(rf"{key}:\s+(-?\d+)", text)
        if not match:
            return None
        values[name] = int(match.group(1))
    values["viewable"] = "IsViewable" in text
    return values


def is_viewable(session, wid):
    return "IsViewable" in session.x(["xwininfo", "-id", wid])


def active_window(session):
    match = re.search(r"window id # (0x[0-9a-f]+)", session.x(["xprop", "-root", "_NET_ACTIVE_WINDOW"]))
    return int(match.group(1), 16) if match else None


def icon_header(session, wid):
    text = session.x(["xprop", "-id", wid, "-notype", "32x", "_NET_WM_ICON"])
    values = re.findall(r"0x[0-9a-f]+", text)
    return [int(v, 16) for v in values[:3]]


def pixel(session, x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         env=session.env, capture_output=True, text=True, timeout=20).stdout
    match = re.search(r"#([0-9A-F]{6})", out)
    return match.group(1) if match else None


def tray_window(session):
    """The probe's icon, docked in the tray host: its windows of that name are also the menu,
    the tooltip and GTK's hidden leader, but only the icon carries XEmbed information and sits
    in another window than the root."""
    for wid in session.x(["xdotool", "search", "--name", "^window_shell_probe$"]).split():
        info = window_info(session, wid)
        if not info or not info["viewable"]:
            continue
        tree = session.x(["xwininfo", "-tree", "-id", wid])
        docked = "Parent window id:" in tree and "(the root window)" not in tree.split("Parent window id:")[1].split("\n")[0]
        if docked and "_XEMBED_INFO(" in session.x(["xprop", "-id", wid, "_XEMBED_INFO"]):
            return wid
    return None


def docked_tray_window(session, what):
    """The icon once it has stayed docked in the same window for a while (a replacement icon
    may follow a host's restart)."""
    def settled():
        first = tray_window(session)
        if not first:
            return None
        time.sleep(1.5)
        return first if tray_window(session) == first else None
    return wait_until(what, settled, timeout=30)


def click(session, wid, button, hold=0.05):
    session.x(["xdotool", "mousemove", "--window", wid, "8", "8"], check=True)
    time.sleep(0.2)
    session.x(["xdotool", "mousedown", str(button)], check=True)
    time.sleep(hold)
    session.x(["xdotool", "mouseup", str(button)], check=True)


def check_running_probe(session, binary):
    probe = Probe(session, binary)
    probe.expect(r"^setup main=yes webview-window=yes$")
    tray_id = probe.expect(r"^tray-id ").split()[1]
    probe.expect(r"^run ready$")

    main = wait_until("the main window", lambda: window_by_name(session, "Probe Main"))
    info = window_info(session, main)
    if (info["width"], info["height"]) != (1200, 800):
        raise Failure(f"main window client area is {info['width']}x{info['height']}, not 1200x800")
    if icon_header(session, main)[:3] != [32, 32, 0xFFFF0000]:
        raise Failure(f"main window _NET_WM_ICON starts {icon_header(session, main)}")
    wait_until("the main window to have the focus", lambda: active_window(session) == int(main))
    other = wait_until("the other window", lambda: window_by_name(session, "Probe Other"))
    if icon_header(session, other)[:2] != [32, 32]:
        raise Failure("the other window has no standard icon")
    print("ok: main window 1200x800, titled, standard icon, focused at start")

    # The tray icon and its events.
    tray = docked_tray_window(session, "the tray icon")
    tray_info = window_info(session, tray)
    if pixel(session, tray_info["x"] + tray_info["width"] // 2, tray_info["y"] + tray_info["height"] // 2) != "FF0000":
        raise Failure("the tray icon does not show the standard icon")
    probe.drain()
    click(session, tray, 1)
    probe.expect(rf"^tray {tray_id} enter at ")
    down = probe.expect(rf"^tray {tray_id} click left down at ")
    probe.expect(rf"^tray {tray_id} click left up at ")
    rect = re.search(r"rect (-?[\d.]+),(-?[\d.]+) ([\d.]+)x([\d.]+)", down).groups()
    if [float(v) for v in rect] != [tray_info["x"], tray_info["y"], tray_info["width"], tray_info["height"]]:
        raise Failure(f"tray rect {rect} is not the icon's window {tray_info}")
    click(session, tray, 2)
    probe.expect(rf"^tray {tray_id} click middle down")
    probe.expect(rf"^tray {tray_id} click middle up")
    session.x(["xdotool", "mousemove", "--window", tray, "8", "8", "click", "--repeat", "2", "--delay", "80", "1"])
    probe.expect(rf"^tray {tray_id} double_click left at ")
    session.x(["xdotool", "mousemove", "700", "500"])
    probe.expect(rf"^tray {tray_id} leave at ")
    stray = [l for l in probe.drain() if " leave " in l or " enter " in l]
    if stray:
        raise Failure(f"extra crossings: {stray}")
    print("ok: tray click, double click, enter and leave events with the icon's rectangle")

    # Left presses never open the menu; a right press does, after its event.
    def menu_window():
        for wid in session.x(["xdotool", "search", "--onlyvisible", "--class", "window_shell_probe"]).split():
            info = window_info(session, wid)
            if info and info["viewable"] and wid not in (main, other, tray) and info["height"] < 200:
                return wid
        return None
    click(session, tray, 1)
    probe.expect(rf"^tray {tray_id} click left up")
    time.sleep(0.5)
    if menu_window():
        raise Failure("a left click opened the menu")
    click(session, tray, 3)
    probe.expect(rf"^tray {tray_id} click right down")
    probe.expect(rf"^tray {tray_id} click right up")
    menu = wait_until("the tray menu", menu_window)
    menu_info = window_info(session, menu)
    # The first item, "Open Probe", sits at the top of the menu.
    session.x(["xdotool", "mousemove", str(menu_info["x"] + menu_info["width"] // 2), str(menu_info["y"] + 14)])
    time.sleep(0.3)
    session.x(["xdotool", "click", "1"])
    probe.expect(r"^menu open$")
    wait_until("the menu to close", lambda: not is_viewable(session, menu))
    print("ok: right press opens the menu, left does not; menu activation reaches the callback")

    # A close request on the main window is refused and hides it; the menu brings it back.
    session.x(["wmctrl", "-c", "Probe Main"], check=True)
    probe.expect(r"^window main close_requested$")
    wait_until("the main window to hide", lambda: not is_viewable(session, main))
    time.sleep(0.3)
    if probe.process.poll() is not None:
        raise Failure("closing the main window ended the probe")
    probe.send("show main")
    probe.expect(r"^show main ok$")
    wait_until("the main window to show", lambda: is_viewable(session, main))
    probe.send("focus main")
    probe.expect(r"^focus main ok$")
    wait_until("the main window to take the focus", lambda: active_window(session) == int(main))
    print("ok: close request hides the main window; show and focus bring it back")

    # Focus taken from another window, and a minimised window restored.
    session.x(["xdotool", "windowactivate", "--sync", other])
    wait_until("the other window to take the focus", lambda: active_window(session) == int(other))
    probe.send("focus main")
    probe.expect(r"^focus main ok$")
    wait_until("the main window to take the focus back", lambda: active_window(session) == int(main))
    session.x(["xdotool", "windowminimize", "--sync", main])
    wait_until("the main window to minimise", lambda: not is_viewable(session, main))
    probe.send("unminimize main")
    probe.expect(r"^unminimize main ok$")
    wait_until("the main window to come back", lambda: is_viewable(session, main))
    # A window of another program that the user clicked into has a fresh user time; the window
    # manager weighs an activation request against it.
    foreign = session.spawn(["xmessage", "-name", "foreign", "-geometry", "+600+300", "someone else"])
    foreign_window = wait_until("the other program's window", lambda: window_by_name(session, "foreign"))
    session.x(["xdotool", "mousemove", "--window", foreign_window, "5", "5", "click", "1"])
    wait_until("the other program to take the focus", lambda: active_window(session) == int(foreign_window))
    probe.send("focus main")
    probe.expect(r"^focus main ok$")
    wait_until("the main window to take the focus from another program", lambda: active_window(session) == int(main))
    session.stop(foreign)
    print("ok: set_focus takes the focus from another window and another program; unminimize restores")

    # A close request on another window closes it.
    session.x(["wmctrl", "-c", "Probe Other"], check=True)
    probe.expect(r"^window other close_requested$")
    probe.expect(r"^window other destroyed$")
    wait_until("the other window to go", lambda: not window_by_name(session, "Probe Other"))
    probe.send("show other")
    probe.expect(r"^no window other$")
    print("ok: a close request that nobody prevents destroys the window")

    # Operations from another thread are carried out by the loop.
    probe.send("hide-from-thread main")
    probe.expect(r"^hide-from-thread main ok$")
    wait_until("the main window to hide from a thread", lambda: not is_viewable(session, main))
    probe.send("show main")
    probe.expect(r"^show main ok$")
    wait_until("the main window to show", lambda: is_viewable(session, main))

    # A window icon changes the window, not the tray.
    probe.send("icon main")
    probe.expect(r"^icon main ok$")
    wait_until("the new window icon", lambda: icon_header(session, main)[:3] == [48, 48, 0xFF0000FF])
    if pixel(session, tray_info["x"] + tray_info["width"] // 2, tray_info["y"] + tray_info["height"] // 2) != "FF0000":
        raise Failure("setting the window icon changed the tray icon")
    # An icon too large for the X property is scaled down, not dropped.
    probe.send("icon-large main")
    probe.expect(r"^icon-large main ok$")
    wait_until("the large icon, scaled", lambda: icon_header(session, main)[:3] == [256, 256, 0xFF00FF00])
    print("ok: set_icon replaces the window icon only, scaling one too large for X; window operations work from another thread")

    # A tray host that goes away does not end the program, and the icon docks with the next one.
    session.stop(session.trayer)
    wait_until("the icon to leave the dead host", lambda: not tray_window(session))
    time.sleep(1.5)
    if probe.process.poll() is not None:
        raise Failure("the probe ended with its tray host")
    session.start_tray_host()
    tray = docked_tray_window(session, "the icon to dock again")
    probe.drain()
    click(session, tray, 1)
    probe.expect(rf"^tray {tray_id} click left up")
    print("ok: the icon survives a tray host restart and docks again")

    # Tray hosts killed at fixed moments around the icon's docking: X errors about their vanished
    # windows must not end the program.
    session.stop(session.trayer)
    for delay in (0.02, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.6):
        host = session.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "32"])
        time.sleep(delay)
        host.kill()
        host.wait(5)
        if probe.process.poll() is not None:
            raise Failure(f"the probe ended when a tray host died {delay} s after starting")
    session.start_tray_host()
    tray = docked_tray_window(session, "the icon to dock after the dying hosts")
    probe.drain()
    click(session, tray, 1)
    probe.expect(rf"^tray {tray_id} click left up")
    print("ok: tray hosts that die while the icon docks do not end the program")

    # An exit request from another thread ends the process with its status and removes the icon.
    session.x(["xdotool", "mousemove", "700", "500"])
    probe.send("shutdown-from-thread 5")
    probe.expect(r"^run exit_requested 5$")
    probe.expect(r"^run exit 5$")
    status = probe.wait()
    if status != 5:
        raise Failure(f"exit status {status}, not 5")
    wait_until("the tray icon to go", lambda: not tray_window(session))
    print("ok: request_shutdown ends the process with its status and removes the tray icon")


def check_navigation(session, binary):
    server = PageServer()
    try:
        probe = Probe(session, binary, {"PROBE_URL": server.url})
        probe.expect(r"^run ready$")
        main = wait_until("the main window", lambda: window_by_name(session, "Probe Main"))
        wait_until("the page", lambda: "/index.html" in server.requested)
        # Give the page time to render before clicking into it.
        time.sleep(1.5)
        for y in (120, 370):
            session.x(["xdotool", "mousemove", "--window", main, "300", str(y), "click", "1"])
            time.sleep(1.0)
        popups = [path for path in server.requested if path.startswith("/popup")]
        if popups:
            raise Failure(f"a new-window request was followed: {popups}")
        if len(session.x(["xdotool", "search", "--onlyvisible", "--name", "^Probe"]).split()) != 2:
            raise Failure("a new window opened")
        session.x(["xdotool", "mousemove", "--window", main, "300", "620", "click", "1"])
        wait_until("the link in the same window to be followed", lambda: "/second.html" in server.requested)
        probe.send("shutdown 0")
        if probe.wait() != 0:
            raise Failure("the navigation probe did not end with status 0")
    finally:
        server.close()
    print("ok: links and scripts that ask for a new window get none; same-window links are followed")


def check_failing_setup(session, binary):
    probe = Probe(session, binary, {"PROBE_FAIL_SETUP": "1"})
    status = probe.wait()
    errors = open(os.path.join(session.workdir, "probe.err")).read()
    if status != 101 or "setup failed: asked to fail" not in errors:
        raise Failure(f"failing setup: status {status}, errors {errors[-300:]!r}")
    print("ok: a failing setup ends with status 101 and its report")


def check_no_display(session, binary):
    env = dict(session.env)
    env["DISPLAY"] = ":1999"
    result = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    if "build failed: cannot open display: :1999" not in result.stdout:
        raise Failure(f"no display: {result.stdout!r} {result.stderr[-200:]!r}")
    print("ok: without a display the build fails with its reason")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"skipped: missing {', '.join(missing)}")
        return SKIP
    workdir = tempfile.mkdtemp(prefix="window-shell-check-")
    session = Session(workdir)
    try:
        session.start_x()
        check_no_display(session, binary)
        check_running_probe(session, binary)
        check_navigation(session, binary)
        check_failing_setup(session, binary)
    except Failure as failure:
        # What the screen held, for the one who reads the logs.
        with open(os.path.join(workdir, "windows.txt"), "w") as out:
            out.write(session.x(["xwininfo", "-root", "-tree"]))
        session.x(["import", "-window", "root", os.path.join(workdir, "screen.png")])
        print(f"FAILED: {failure} (logs in {workdir})")
        return 1
    finally:
        session.close()
    if os.environ.get("WINDOW_SHELL_CHECK_KEEP"):
        print(f"logs in {workdir}")
    else:
        shutil.rmtree(workdir, ignore_errors=True)
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
