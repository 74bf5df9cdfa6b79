"""Runs one end-to-end case: its own bus, X stack, dashboard, user directories and program.

Usage: test_x.py --program PATH --workdir DIR --case NAME
       test_x.py --list      (the names of its cases, separated by ";", for CMake)

Exit status 0 when the case passes, 1 when it fails, 77 when a tool it needs is missing (with the
reason on stdout). A failed case leaves a screenshot and the logs in its work directory.
"""

import argparse
import contextlib
import os
import shutil
import sys
import time
import traceback

from . import processes
from .dashboard import Dashboard
from .isolation import isolate
from .desktop import Display
from .notifications import NotificationService
from .processes import Failure
from .program import Program, UserDirs, require_tools
from .tls import TestCertificates

SKIP = 77
BASE_TOOLS = ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "wmctrl", "import", "openssl",
              "unshare", "mount", "ip", "dbus-run-session")

_CASES = {}


def case(tray=False, notifications=False, display=True, tools=()):
    """Registers a test case; the options say which parts of the stack it needs."""
    def register(function):
        _CASES[function.__name__] = dict(function=function, tray=tray,
                                         notifications=notifications, display=display,
                                         tools=tuple(tools))
        return function
    return register


class Session:
    """What a case gets: the running stack and helpers to start the program."""

    def __init__(self, args, workdir, options):
        self.program_path = args.program
        self.workdir = workdir
        self.options = options
        self.certificates = None
        self.dashboard = None
        self.display = None
        self.notifications = None
        self.users = UserDirs(os.path.join(workdir, "user"))
        self.programs = []
        self._stack = contextlib.ExitStack()

    def __enter__(self):
        try:
            return self._set_up()
        except BaseException:
            with contextlib.suppress(Exception):
                self.screenshot("setup-failure")
            self._stack.close()
            raise

    def _set_up(self):
        self.certificates = TestCertificates(os.path.join(self.workdir, "tls")).make()
        self.dashboard = Dashboard(self.certificates,
                                   os.path.join(self.workdir, "dashboard.log")).start()
        self._stack.callback(self.dashboard.stop)
        self.display = Display(self.workdir)
        self._stack.callback(self.display.stop)
        if self.options["display"]:
            self.display.start()
            if self.options["tray"]:
                self.display.start_tray_host()
        if self.options["notifications"]:
            self.notifications = NotificationService(self.workdir).start()
            self._stack.callback(self.notifications.stop)
        return self

    def __exit__(self, *exc):
        for program in reversed(self.programs):
            program.stop()
        self._stack.close()

    def start_program(self, args=(), env=None, binds=(), trust_test_ca=True, **env_options):
        """Starts the program with the session's user directories and display."""
        if env is None:
            env = self.users.env(self.display.name, **env_options)
        program = Program(self, self.program_path, args=args, env=env, binds=binds,
                          trust_test_ca=trust_test_ca, name=f"dovrel-{len(self.programs) + 1}")
        self.programs.append(program)
        return program

    def start_ready(self, **kwargs):
        """Starts the program and waits for its window and the dashboard's first load."""
        mark = self.dashboard.report_count()
        program = self.start_program(**kwargs)
        program.main_window(timeout=40)
        page = self.wait_page("dash.dovrel.com", program, after=mark)
        return program, page

    def wait_page(self, host, program, after=0, timeout=40.0, **kwargs):
        """The next page load from `host`, failing early when the program ends."""
        deadline = time.monotonic() + timeout
        while True:
            if not program.alive():
                raise Failure(f"the program ended with status {program.process.popen.poll()}; "
                              f"stderr:\n{program.stderr()}")
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure(f"no page load from {host} within {timeout} s")
            try:
                return self.dashboard.wait_page(host, after=after, timeout=min(1.0, remaining),
                                                **kwargs)
            except Failure:
                continue

    def screenshot(self, label):
        if self.display is not None and self.display.name:
            return self.display.screenshot(os.path.join(self.workdir, f"{label}.png"))
        return None


def _keep_only_screenshots(workdir):
    """After a pass only the screenshots a case took on purpose stay."""
    kept = False
    for name in os.listdir(workdir):
        path = os.path.join(workdir, name)
        if name.endswith(".png") and os.path.isfile(path):
            kept = True
            print(f"screenshot kept: {path}")
        elif os.path.isdir(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            os.remove(path)
    if not kept:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(_CASES))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    if args.case not in _CASES:
        print(f"unknown case {args.case}; known: {', '.join(sorted(_CASES))}")
        return 2
    options = _CASES[args.case]
    needed = list(BASE_TOOLS) + list(options["tools"])
    if options["tray"]:
        needed.append("trayer")
    missing = require_tools(needed)
    if options["notifications"]:
        try:
            import dbusmock  # noqa: F401
            import gi  # noqa: F401
        except ImportError as error:
            missing.append(f"python module {error.name}")
    if missing:
        print(f"SKIP: missing tools: {', '.join(missing)}")
        return SKIP
    if os.geteuid() != 0:
        print("SKIP: the private namespaces and port 443 need root")
        return SKIP
    if not os.path.exists(args.program):
        print(f"FAIL: the program {args.program} does not exist")
        return 1
    isolate()

    workdir = os.path.abspath(args.workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    started = time.monotonic()
    outcome = 1
    try:
        with Session(args, workdir, options) as session:
            try:
                options["function"](session)
                outcome = 0
            except BaseException:
                print(f"FAIL: {args.case}")
                traceback.print_exc(file=sys.stdout)
                with contextlib.suppress(Exception):
                    shot = session.screenshot("failure")
                    print(f"screenshot: {shot}")
                for program in session.programs:
                    with contextlib.suppress(Exception):
                        print(f"--- {program.name} (pid {program.pid}) stderr ---")
                        print(program.stderr()[-4000:])
    except BaseException:
        print(f"FAIL: {args.case}: the test stack could not be set up or ended")
        traceback.print_exc(file=sys.stdout)
        outcome = 1
    elapsed = time.monotonic() - started
    if outcome == 0:
        print(f"PASS: {args.case} ({elapsed:.1f} s)")
        _keep_only_screenshots(workdir)
    else:
        print(f"work directory kept: {workdir}")
    sys.stdout.flush()
    return outcome


def run():
    sys.exit(main())


# Re-exported for the tests.
Failure = Failure
wait_until = processes.wait_until
