#!/usr/bin/python3
"""Web notifications from the dashboard reach the desktop's notification service; from hosts
outside the maker's domain they are refused and nothing reaches the bus."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.case import case, run  # noqa: E402

TITLE = "Build finished"
BODY = "Dashboard job #42 passed"
NOTIFY_KEY = "plugin:notification|notify"
REFUSED = f"Command {NOTIFY_KEY} not allowed by ACL"
QUIET = 2.0  # how long the bus is watched for a notification that must not come


def visit(session, program, page, host, path="/"):
    mark = session.dashboard.report_count()
    page.send("navigate", url=f"https://{host}{path}")
    return session.wait_page(host, program, after=mark)


def notify(page, title=TITLE, body=BODY):
    outcome = page.run("notify", title=title, body=body)
    assert outcome.get("type") == "function", f"the page has no Notification: {outcome}"
    return outcome


def assert_notified(session, count, title=TITLE, body=BODY):
    calls = session.notifications.wait_notify(count)
    assert len(calls) == count, calls
    last = calls[-1]
    assert (last["app_name"], last["summary"], last["body"]) == ("Dovrel", title, body), last
    return calls


def assert_rejected(outcome, error):
    assert outcome.get("status") == "rejected", outcome
    assert outcome.get("error") == error, f"{outcome.get('error')!r} != {error!r}"


@case(notifications=True)
def dashboard_notification_reaches_bus(session):
    program, page = session.start_ready()
    outcome = notify(page)
    assert outcome.get("created"), outcome
    assert_notified(session, 1)
    # A second one comes through too, with its own text.
    notify(page, "Deploy done", "Release 1.0.0 is live")
    assert_notified(session, 2, "Deploy done", "Release 1.0.0 is live")


@case(notifications=True)
def maker_host_notification_reaches_bus(session):
    program, page = session.start_ready()
    page = visit(session, program, page, "app.dovrel.com", "/page/builds")
    notify(page)
    assert_notified(session, 1)
    outcome = page.invoke("get_app_icon")
    assert outcome == {"status": "resolved", "value": "default"}, outcome


@case(notifications=True)
def other_sites_are_refused(session):
    program, page = session.start_ready()
    for host in ("dovrel.com", "evildovrel.com", "other-site.test"):
        page = visit(session, program, page, host)
        notify(page)
        assert_rejected(page.invoke(NOTIFY_KEY, {"options": {"title": TITLE, "body": BODY}}),
                        REFUSED)
        # The shell's own commands are answered on every origin.
        outcome = page.invoke("get_app_icon")
        assert outcome == {"status": "resolved", "value": "default"}, (host, outcome)
    time.sleep(QUIET)
    assert session.notifications.notify_calls() == [], session.notifications.notify_calls()
    # Back on the dashboard the same call goes through, so the bus was listening all along.
    page = visit(session, program, page, "dash.dovrel.com", "/page/back")
    notify(page)
    assert_notified(session, 1)


@case(notifications=True)
def unanswered_notification_command_is_not_found(session):
    program, page = session.start_ready()
    assert_rejected(page.invoke("plugin:notification|batch", {}), "Command batch not found")
    page = visit(session, program, page, "dovrel.com")
    assert_rejected(page.invoke("plugin:notification|batch", {}),
                    "Command plugin:notification|batch not allowed by ACL")
    time.sleep(QUIET / 2)
    assert session.notifications.notify_calls() == []


if __name__ == "__main__":
    run()
