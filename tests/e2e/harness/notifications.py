"""A freedesktop notification service on the test's private session bus (python3-dbusmock), and
what it recorded."""

import os

from .processes import Failure, Process, wait_until

BUS_NAME = "org.freedesktop.Notifications"
OBJECT_PATH = "/org/freedesktop/Notifications"
MOCK_INTERFACE = "org.freedesktop.DBus.Mock"


def _gio():
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    return Gio, GLib


class NotificationService:
    def __init__(self, workdir):
        self.workdir = workdir
        self.process = None
        self._bus = None

    def start(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise Failure("no private session bus: run the test under dbus-run-session")
        log = open(os.path.join(self.workdir, "dbusmock.log"), "wb")
        self.process = Process("dbusmock", ["/usr/bin/python3", "-m", "dbusmock", "--template",
                                            "notification_daemon"], stdout=log, stderr=log)
        Gio, _ = _gio()
        self._bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        wait_until(self._owned, 20, what="dbusmock to own org.freedesktop.Notifications")
        return self

    def _owned(self):
        if not self.process.alive():
            raise Failure("dbusmock ended early; see dbusmock.log")
        reply = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", ("(s)", (BUS_NAME,)))
        return reply[0]

    def _call(self, name, path, interface, method, parameters=None):
        Gio, GLib = _gio()
        variant = GLib.Variant(*parameters) if parameters else None
        return self._bus.call_sync(name, path, interface, method, variant, None,
                                   Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def notify_calls(self):
        """Every recorded Notify call as a dict of app name, summary and body."""
        calls = self._call(BUS_NAME, OBJECT_PATH, MOCK_INTERFACE, "GetCalls")[0]
        found = []
        for _timestamp, method, args in calls:
            if method == "Notify":
                found.append({"app_name": args[0], "replaces_id": args[1], "app_icon": args[2],
                              "summary": args[3], "body": args[4], "actions": args[5],
                              "hints": args[6], "expire_timeout": args[7]})
        return found

    def wait_notify(self, count=1, timeout=15.0):
        return wait_until(lambda: len(self.notify_calls()) >= count and self.notify_calls(),
                          timeout, what=f"{count} Notify call(s) on the session bus")

    def stop(self):
        if self.process is not None:
            self.process.stop()
