"""A private network namespace and session bus for a test or benchmark run."""

import os
import sys

ISOLATION_MARKER = "DOVREL_E2E_ISOLATED"


def isolate():
    """Runs this script again in a network namespace of its own (only a loopback device) and
    under dbus-run-session, so the test dashboard's port 443 is private to this case and no bus
    it starts outlives it. Returns in the re-run process."""
    if os.environ.get(ISOLATION_MARKER) == "1":
        return
    env = dict(os.environ)
    env[ISOLATION_MARKER] = "1"
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    # glibc's AI_ADDRCONFIG ignores 127.0.0.1 when it asks whether the machine has IPv4 at all,
    # and the web engine's resolver then gives up on every name without reading /etc/hosts; a
    # second loopback address settles that.
    os.execvpe("unshare", ["unshare", "--net", "--", "sh", "-c",
                           'ip link set lo up && ip addr add 127.0.0.2/8 dev lo && exec "$@"',
                           "sh", "dbus-run-session", "--", sys.executable, *sys.argv], env)
