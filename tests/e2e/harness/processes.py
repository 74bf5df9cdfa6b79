"""Processes started by a test: each in its own process group, each ended by its id."""

import os
import signal
import subprocess
import time


class Failure(AssertionError):
    """A test expectation that did not hold."""


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Polls `predicate` until it returns a true value or `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


class Process:
    """A child in a new session, so its whole group can be ended by the child's id."""

    def __init__(self, name, argv, env=None, stdout=None, stderr=None, pass_fds=(), cwd=None):
        self.name = name
        self.argv = list(argv)
        self.popen = subprocess.Popen(
            self.argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
            pass_fds=pass_fds, cwd=cwd, start_new_session=True)
        self.pid = self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """Exit status, or a Failure when the process is still running after `timeout`."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name} (pid {self.pid}) still running after {timeout:.1f} s")

    def stop(self, grace=3.0):
        """Ends the process group: SIGTERM, then SIGKILL after `grace` seconds. Descendants that
        left the group (a sandbox may start its own session) are ended by their ids."""
        strays = [(pid, process_name(pid)) for pid in descendants(self.pid)] if self.alive() else []
        if self.alive():
            self._signal_group(signal.SIGTERM)
            try:
                self.popen.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        # The leader may be gone while members of its group live on.
        self._signal_group(signal.SIGKILL)
        try:
            self.popen.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
        for pid, name in strays:
            if process_name(pid) != name:
                continue  # gone; the id may belong to someone else by now
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass

    def _signal_group(self, sig):
        try:
            os.killpg(self.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass


def run_tool(argv, env=None, timeout=15, check=True, input_bytes=None):
    """Runs a short-lived tool with a bounded wait and gives its stdout as bytes."""
    try:
        done = subprocess.run(argv, env=env, input=input_bytes, capture_output=True,
                              timeout=timeout, start_new_session=True)
    except subprocess.TimeoutExpired:
        raise Failure(f"{argv[0]} did not finish within {timeout} s: {argv}")
    if check and done.returncode != 0:
        raise Failure(f"{' '.join(argv)} exited {done.returncode}: "
                      f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def descendants(pid):
    """The ids of all live descendants of `pid`, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


def process_environ(pid):
    """The environment a process was started with, as a dict."""
    with open(f"/proc/{pid}/environ", "rb") as environ:
        entries = environ.read().split(b"\0")
    result = {}
    for entry in entries:
        if b"=" in entry:
            key, value = entry.split(b"=", 1)
            result[key.decode(errors="replace")] = value.decode(errors="replace")
    return result
