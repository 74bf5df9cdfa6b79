"""The real program, started in a private mount namespace that trusts the test CA and resolves
the test host names to 127.0.0.1. Nothing outside the namespace changes, and the binary runs with
its shipped configuration."""

import os
import shutil

from .processes import Failure, Process, descendants, process_name, wait_until
from .tls import HOSTS, SYSTEM_BUNDLE

# Runs inside the new namespace as its first process, then becomes the program itself, so the id
# that the harness holds is the program's.
NAMESPACE_SCRIPT = (
    'set -e; mount --bind "$1" /etc/ssl/certs/ca-certificates.crt; '
    'mount --bind "$2" /etc/hosts; shift 2; '
    'while [ "$1" != "--" ]; do mount --bind "$1" "$2"; shift 2; done; shift; exec "$@"')

MAIN_WINDOW_MIN_SIZE = 200  # the tray icon's own window is never this large


class UserDirs:
    """A fresh home with its own configuration, data, cache and runtime directories."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(root, "config")
        self.data = os.path.join(root, "data")
        self.cache = os.path.join(root, "cache")
        self.runtime = os.path.join(root, "runtime")
        for path in (self.home, self.config, self.data, self.cache):
            os.makedirs(path, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)

    @property
    def app_config(self):
        return os.path.join(self.config, "com.dovrel.app")

    @property
    def icon_file(self):
        return os.path.join(self.app_config, "icon.json")

    def write_icon_file(self, content):
        os.makedirs(self.app_config, exist_ok=True)
        with open(self.icon_file, "wb") as out:
            out.write(content if isinstance(content, bytes) else content.encode())

    def read_icon_file(self):
        try:
            with open(self.icon_file, "rb") as source:
                return source.read()
        except FileNotFoundError:
            return None

    def env(self, display_name, config_home=True, home=True):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "WEBVIEW2_")) and key not in ("HOME", "DISPLAY",
                                                                           "WAYLAND_DISPLAY")}
        if home:
            env["HOME"] = self.home
        if config_home:
            env["XDG_CONFIG_HOME"] = self.config
        env["XDG_DATA_HOME"] = self.data
        env["XDG_CACHE_HOME"] = self.cache
        env["XDG_RUNTIME_DIR"] = self.runtime
        if display_name:
            env["DISPLAY"] = display_name
        return env


def namespace_files(workdir, certificates, trust_test_ca=True):
    hosts = os.path.join(workdir, "hosts")
    with open(hosts, "w") as out:
        out.write("127.0.0.1 localhost\n::1 localhost\n")
        out.write("127.0.0.1 " + " ".join(HOSTS) + "\n")
    return (certificates.bundle if trust_test_ca else SYSTEM_BUNDLE), hosts


def namespace_argv(workdir, certificates, argv, binds=(), trust_test_ca=True):
    """`binds`: further (source, target) pairs mounted over the target inside the namespace;
    without `trust_test_ca` the system's own bundle stays in force."""
    bundle, hosts = namespace_files(workdir, certificates, trust_test_ca)
    pairs = [path for pair in binds for path in pair]
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", NAMESPACE_SCRIPT,
            "sh", bundle, hosts, *pairs, "--", *argv]


class Program:
    def __init__(self, session, path, args=(), env=None, name="dovrel", binds=(),
                 trust_test_ca=True):
        self.session = session
        self.display = session.display
        self.name = name
        self.stderr_path = os.path.join(session.workdir, f"{name}.stderr")
        self.stdout_path = os.path.join(session.workdir, f"{name}.stdout")
        self._main_window = None
        argv = namespace_argv(session.workdir, session.certificates, [path, *args], binds,
                              trust_test_ca)
        self.process = Process(name, argv, env=env, stdout=open(self.stdout_path, "wb"),
                               stderr=open(self.stderr_path, "wb"))
        self.pid = self.process.pid

    def alive(self):
        return self.process.alive()

    def wait_exit(self, timeout):
        return self.process.wait(timeout)

    def stop(self):
        self.process.stop()

    def stderr(self):
        with open(self.stderr_path, "rb") as source:
            return source.read().decode(errors="replace")

    def wait_stderr(self, predicate, timeout, what="a line on the program's error stream"):
        return wait_until(lambda: predicate(self.stderr()), timeout, what=what)

    def children(self):
        return [(pid, process_name(pid)) for pid in descendants(self.pid)]

    # Windows.
    def main_window(self, timeout=30.0):
        """The main window: the program's large top-level window titled "Dovrel". The tray icon's
        window carries the same name, so size tells them apart."""
        if self._main_window is None:
            def find():
                if not self.alive():
                    raise Failure(f"the program ended with status {self.process.popen.poll()} "
                                  f"before its window appeared; stderr:\n{self.stderr()}")
                for window in self.display.windows_of(self.pid):
                    info = window.info(check=False)
                    if (info and info["map_state"] == "IsViewable"
                            and info["width"] >= MAIN_WINDOW_MIN_SIZE
                            and info["height"] >= MAIN_WINDOW_MIN_SIZE
                            and window.name() == "Dovrel"):
                        return window
                return None
            self._main_window = wait_until(find, timeout, interval=0.1,
                                           what="the program's main window")
        return self._main_window

    def tray_icon(self, timeout=20.0):
        """The program's window embedded in the current tray host."""
        def find():
            if not self.alive():
                raise Failure(f"the program ended before its tray icon appeared; stderr:\n"
                              f"{self.stderr()}")
            icons = self.tray_icons()
            return icons[0] if icons else None
        return wait_until(find, timeout, interval=0.1, what="the program's tray icon in trayer")

    def tray_icons(self):
        """The program's viewable windows embedded in the tray host, found without waiting."""
        found = []
        for window in self.display.tray_plugs():
            info = window.info(check=False)
            if (info and info["map_state"] == "IsViewable" and info["width"] < MAIN_WINDOW_MIN_SIZE
                    and window.pid() in (None, self.pid)):
                found.append(window)
        return found


def require_tools(tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    return missing
