"""The X stack of a test: Xvfb on a free display, openbox, and trayer as the tray host."""

import os
import re
import select
import subprocess
import time

from .processes import Failure, Process, run_tool, wait_until

SCREEN = (1600, 1000)


class Display:
    def __init__(self, workdir):
        self.workdir = workdir
        self.name = None
        self.xvfb = None
        self.window_manager = None
        self.tray_host = None
        self._tray_logs = 0
        self.others = []

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def start(self, with_window_manager=True):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.workdir, "xvfb.log"), "wb")
        self.xvfb = Process("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                     f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp",
                                     "-noreset"],
                            stdout=log, stderr=log, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                raise Failure("Xvfb did not report its display within 15 s")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb ended before reporting its display")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        if with_window_manager:
            self.start_window_manager()
        return self

    def start_window_manager(self):
        log = open(os.path.join(self.workdir, "openbox.log"), "wb")
        self.window_manager = Process("openbox", ["openbox", "--sm-disable"], env=self.env(),
                                      stdout=log, stderr=log)
        # openbox is ready once it owns the window manager selection of screen 0.
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False), 15,
            what="openbox to manage the screen")

    def start_tray_host(self, attempts=3):
        """Starts trayer and waits for its panel. A trayer that dies or shows no panel within a
        few seconds (it can lose a race with the window manager's own start) is started again."""
        problems = []
        for _ in range(attempts):
            self._tray_logs += 1
            log_path = os.path.join(self.workdir, f"trayer-{self._tray_logs}.log")
            self.tray_host = Process("trayer", [
                "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                "160", "--height", "32", "--heighttype", "pixel", "--transparent", "false",
                "--tint", "0x404040", "--SetDockType", "true", "--expand", "true"],
                env=self.env(), stdout=open(log_path, "wb"), stderr=subprocess.STDOUT)
            try:
                wait_until(self.tray_selection_owned, 8, what="trayer to show its panel")
                return self.tray_host
            except Failure:
                status = self.tray_host.popen.poll()
                what = "showed no panel" if status is None else f"exited with {status}"
                problems.append(f"trayer {what} (log {log_path})")
                self.tray_host.stop()
        raise Failure("the tray host did not start: " + "; ".join(problems))

    def tray_selection_owned(self):
        return self.tray_panel() is not None

    def tray_panel(self):
        """trayer's viewable window named "panel", which holds the embedded icons."""
        if self.tray_host is None or not self.tray_host.alive():
            return None
        found = self.x(["xdotool", "search", "--pid", str(self.tray_host.pid), "--name",
                        "^panel$"], check=False).split()
        for wid in found:
            if self.window(int(wid)).viewable():
                return int(wid)
        return None

    def tray_plugs(self):
        """The named windows embedded in the tray panel (one per tray icon), outermost first."""
        panel = self.tray_panel()
        if panel is None:
            return []
        out = self.x(["xwininfo", "-id", str(panel), "-tree", "-int"], check=False)
        plugs = []
        for match in re.finditer(r'^\s+(\d+) "([^"]*)":', out, re.M):
            plugs.append(self.window(int(match.group(1))))
        return plugs

    def start_other_window(self, title="Another program"):
        """A plain window of another client, to take the focus away from the program."""
        script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; "
                  "w = Gtk.Window(title=%r); w.set_default_size(300, 200); "
                  "w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()" % title)
        log = open(os.path.join(self.workdir, "other-window.log"), "wb")
        process = Process("other window", ["/usr/bin/python3", "-c", script], env=self.env(),
                          stdout=log, stderr=log)
        self.others.append(process)

        def find():
            for wid in self.x(["xdotool", "search", "--pid", str(process.pid), "--name",
                               f"^{title}$"], check=False).split():
                window = self.window(int(wid))
                if window.viewable():
                    return window
            return None
        return wait_until(find, 20, what="the other client's window")

    def activate(self, window):
        self.x(["xdotool", "windowactivate", str(window.id)], check=False)
        wait_until(lambda: self.active_window() == window.id, 10,
                   what=f"{window!r} to take the focus")

    def stop(self):
        for process in self.others:
            process.stop()
        for process in (self.tray_host, self.window_manager, self.xvfb):
            if process is not None:
                process.stop()

    # X tools.
    def x(self, argv, check=True, timeout=15):
        return run_tool(argv, env=self.env(), timeout=timeout, check=check).decode(
            errors="replace")

    def screenshot(self, path):
        self.x(["import", "-window", "root", path], check=False, timeout=30)
        return path

    def grab(self, x, y, width, height):
        """The screen's pixels in a rectangle, as rows of (r, g, b)."""
        data = run_tool(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                         "+repage", "-depth", "8", "ppm:-"], env=self.env(), timeout=30)
        return parse_ppm(data)

    def window(self, wid):
        return Window(self, wid)

    def windows_of(self, pid):
        out = self.x(["xdotool", "search", "--all", "--pid", str(pid), "--name", ""],
                     check=False)
        return [Window(self, int(w)) for w in out.split()]

    def active_window(self):
        out = self.x(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out.isdigit() else None

    def move_pointer(self, x, y):
        # xdotool's --sync waits forever when the pointer is already there, so check instead.
        self.x(["xdotool", "mousemove", str(x), str(y)])
        wait_until(lambda: self.pointer() == (x, y), 5, what=f"the pointer to reach {x},{y}")

    def pointer(self):
        out = self.x(["xdotool", "getmouselocation", "--shell"], check=False)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        try:
            return int(values["X"]), int(values["Y"])
        except (KeyError, ValueError):
            return None

    def pointer_click(self, x, y, button, hold=0.03):
        """A press and a release at (x, y), sent separately, the button held `hold` seconds."""
        self.move_pointer(x, y)
        self.x(["xdotool", "mousedown", str(button)])
        time.sleep(hold)
        self.x(["xdotool", "mouseup", str(button)])

    def override_redirect_windows(self):
        """Viewable override-redirect top-level windows (popup menus, tooltips)."""
        found = []
        for wid in self.top_level_windows():
            info = self.window(wid).info(check=False)
            if info and info.get("override_redirect") and info.get("map_state") == "IsViewable":
                found.append(wid)
        return found

    def top_level_windows(self):
        out = self.x(["xwininfo", "-root", "-children", "-int"])
        return [int(m.group(1)) for m in re.finditer(r"^\s+(\d+) ", out, re.M)]


class Window:
    def __init__(self, display, wid):
        self.display = display
        self.id = wid

    def __repr__(self):
        return f"<window 0x{self.id:x}>"

    def __eq__(self, other):
        return isinstance(other, Window) and other.id == self.id

    def __hash__(self):
        return self.id

    def info(self, check=True):
        out = self.display.x(["xwininfo", "-id", str(self.id)], check=check)
        if not out:
            return None
        fields = {}
        for key, name in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"),
                          ("Width", "width"), ("Height", "height")):
            match = re.search(rf"{key}:\s+(-?\d+)", out)
            if match:
                fields[name] = int(match.group(1))
        match = re.search(r"Map State:\s+(\w+)", out)
        fields["map_state"] = match.group(1) if match else None
        match = re.search(r"Override Redirect State:\s+(\w+)", out)
        fields["override_redirect"] = bool(match and match.group(1) == "yes")
        return fields

    def exists(self):
        return bool(self.display.x(["xwininfo", "-id", str(self.id)], check=False))

    def size(self):
        info = self.info()
        return info["width"], info["height"]

    def viewable(self):
        info = self.info(check=False)
        return bool(info) and info["map_state"] == "IsViewable"

    def name(self):
        return self.display.x(["xdotool", "getwindowname", str(self.id)], check=False).strip()

    def property(self, name, fmt=None):
        argv = ["xprop", "-id", str(self.id), "-notype"]
        if fmt:
            argv += [fmt]
        return self.display.x(argv + [name], check=False).strip()

    def pid(self):
        match = re.search(r"=\s*(\d+)", self.property("_NET_WM_PID"))
        return int(match.group(1)) if match else None

    def wm_class(self):
        return re.findall(r'"([^"]*)"', self.property("WM_CLASS"))

    def net_wm_state(self):
        return set(re.findall(r"_NET_WM_STATE_\w+", self.property("_NET_WM_STATE")))

    def wm_state(self):
        match = re.search(r"window state:\s+(\w+)", self.property("WM_STATE"))
        return match.group(1) if match else None

    def parent(self):
        out = self.display.x(["xwininfo", "-children", "-int", "-id", str(self.id)], check=False)
        match = re.search(r"Parent window id:\s+(\d+)", out)
        return int(match.group(1)) if match else None

    def ancestors(self):
        chain, wid = [], self.parent()
        while wid:
            chain.append(wid)
            wid = Window(self.display, wid).parent()
        return chain

    def icons(self):
        """The images of _NET_WM_ICON as (width, height, ARGB values), in property order."""
        out = self.property("_NET_WM_ICON", "32c")
        if "=" not in out:
            return []
        values = [int(v) for v in out.split("=", 1)[1].replace("\n", " ").split(",")
                  if v.strip()]
        images, index = [], 0
        while index + 2 <= len(values):
            width, height = values[index], values[index + 1]
            pixels = values[index + 2:index + 2 + width * height]
            images.append((width, height, pixels))
            index += 2 + width * height
        return images

    def icon_sizes(self):
        return [(w, h) for (w, h, _) in self.icons()]

    def close_request(self):
        """A close request as a window manager sends it on the title bar's close button."""
        self.display.x(["wmctrl", "-i", "-c", hex(self.id)])

    def minimize(self):
        self.display.x(["xdotool", "windowminimize", str(self.id)])

    def center(self):
        info = self.info()
        return info["x"] + info["width"] // 2, info["y"] + info["height"] // 2

    def grab(self, x=0, y=0, width=None, height=None):
        """The window's pixels, or those of a rectangle of it, as rows of (r, g, b)."""
        info = self.info()
        width = info["width"] - x if width is None else min(width, info["width"] - x)
        height = info["height"] - y if height is None else min(height, info["height"] - y)
        return self.display.grab(info["x"] + x, info["y"] + y, width, height)


def parse_ppm(data):
    """Rows of (r, g, b) from a binary PPM (P6, maxval 255)."""
    fields, index = [], 0
    while len(fields) < 4:
        while data[index:index + 1].isspace():
            index += 1
        if data[index:index + 1] == b"#":
            index = data.index(b"\n", index) + 1
            continue
        start = index
        while not data[index:index + 1].isspace():
            index += 1
        fields.append(data[start:index])
    index += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise Failure("unexpected screenshot format")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[index:index + width * height * 3]
    return [[tuple(pixels[(row * width + col) * 3:(row * width + col) * 3 + 3])
             for col in range(width)] for row in range(height)]
