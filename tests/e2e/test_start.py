#!/usr/bin/python3
"""Start: the main window, the dashboard, ignored arguments, the inherited environment and a
start without a display."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.case import case, run, wait_until  # noqa: E402
from harness.images import text_bands  # noqa: E402
from harness.processes import process_environ  # noqa: E402

WEBVIEW2_VARIABLE = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"


def check_main_window_on_dashboard(program, page):
    window = program.main_window()
    assert window.name() == "Dovrel", window.name()
    assert window.size() == (1200, 800), f"client area {window.size()}, expected 1200x800"
    assert page.url == "https://dash.dovrel.com/", page.url
    assert page.top
    # The page is drawn in the window: the test dashboard's heading and paragraph show as rows
    # of text on its white page.
    wait_until(lambda: len(text_bands(window.grab(0, 0, 700, 240))) >= 2, 10,
               what="the dashboard's text to show in the window")
    assert program.alive()


@case()
def window_shows_dashboard(session):
    program, page = session.start_ready()
    check_main_window_on_dashboard(program, page)


@case()
def arguments_are_ignored(session):
    program, page = session.start_ready(
        args=["https://other-site.test/", "--help", "--version", "-x", "", "main"])
    check_main_window_on_dashboard(program, page)
    assert not session.dashboard.loads("other-site.test"), "an argument was taken as an address"


def web_process_environments(program):
    """The environments of the web engine's helper processes, which the program spawned after
    its start and which inherit its environment as it then stood."""
    def helpers():
        found = [pid for pid, name in program.children() if name.startswith("WebKit")]
        return found or None
    pids = wait_until(helpers, 20, what="the web engine's helper processes")
    environments = []
    for pid in pids:
        try:
            environments.append(process_environ(pid))
        except OSError:
            pass
    return environments


@case()
def inherited_webview2_variable_is_untouched(session):
    env = session.users.env(session.display.name)
    env[WEBVIEW2_VARIABLE] = "/opt/inherited browser folder"
    program, _ = session.start_ready(env=env)
    environments = web_process_environments(program)
    assert environments, "no helper process could be read"
    for environment in environments:
        assert environment.get(WEBVIEW2_VARIABLE) == "/opt/inherited browser folder", \
            environment.get(WEBVIEW2_VARIABLE)


@case()
def unset_webview2_variable_stays_unset(session):
    program, _ = session.start_ready()
    for environment in web_process_environments(program):
        assert WEBVIEW2_VARIABLE not in environment, environment.get(WEBVIEW2_VARIABLE)


@case()
def untrusted_certificate_is_not_loaded(session):
    # Without the test CA in the trust store the dashboard's certificate is not trusted: the
    # program must not show the page anyway.
    program = session.start_program(trust_test_ca=False)
    program.main_window()
    time.sleep(8)
    assert program.alive(), f"the program ended; stderr:\n{program.stderr()}"
    loads = session.dashboard.loads()
    assert not loads, f"a page with an untrusted certificate ran: {loads}"


@case(display=False)
def start_without_display_fails_with_101(session):
    program = session.start_program(env=session.users.env(None))
    status = program.wait_exit(60)
    stderr = program.stderr()
    assert status == 101, f"exit status {status}; stderr:\n{stderr}"
    assert stderr.strip(), "no report on the error stream"
    assert not session.dashboard.loads(), "the dashboard was loaded without a display"


if __name__ == "__main__":
    run()
