#!/usr/bin/python3
"""The page commands get_app_icon and set_app_icon as the dashboard page calls them, and the
channel around them: names, arguments, invocation keys, frames and navigations."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.case import Failure, case, run  # noqa: E402
from harness.icons import assert_window_icon, wait_window_icon  # noqa: E402

TERMINAL_FILE = b'{"icon":"terminal"}'
DEFAULT_FILE = b'{"icon":"default"}'
ARGS_PREFIX = "invalid args `name` for command `set_app_icon`: "
MISSING_NAME = ARGS_PREFIX + "command set_app_icon missing required key name"
BYTES_NAME = (ARGS_PREFIX + "command set_app_icon expected a value for key name but the IPC call "
              "used a bytes payload")
UNSETTLED_WAIT = 3.0  # how long a call that must never settle is watched


def resolved(outcome, value):
    assert outcome.get("status") == "resolved" and outcome.get("value") == value, outcome


def rejected(outcome, error):
    assert outcome.get("status") == "rejected", outcome
    assert outcome.get("kind") == "string", f"the rejection is not a plain string: {outcome}"
    assert outcome.get("error") == error, f"{outcome.get('error')!r} != {error!r}"


def require_interface(page):
    if page.shell != "object":
        raise Failure(f"the page has no call interface (window.__DOVREL__ is {page.shell})")


@case()
def get_then_set_terminal(session):
    program, page = session.start_ready()
    require_interface(page)
    window = program.main_window()
    resolved(page.invoke("get_app_icon"), "default")
    resolved(page.invoke("set_app_icon", {"name": "terminal"}), None)
    assert session.users.read_icon_file() == TERMINAL_FILE, session.users.read_icon_file()
    # The icon has changed by the time the answer arrives.
    assert_window_icon(window, "terminal")
    resolved(page.invoke("get_app_icon"), "terminal")
    # Members other than `name` are ignored, a page's `app` too.
    resolved(page.invoke("set_app_icon", {"name": "terminal", "app": "x", "other": [1]}), None)
    assert session.users.read_icon_file() == TERMINAL_FILE
    # get_app_icon answers the stored choice whatever the page sends.
    for args in ({"name": "default"}, [], 5, "default", None):
        resolved(page.invoke("get_app_icon", args), "terminal")
    resolved(page.invoke_bytes("get_app_icon", b"\x00\xff"), "terminal")


@case()
def other_names_store_default(session):
    program, page = session.start_ready()
    require_interface(page)
    window = program.main_window()
    for name in ("default", "Terminal", "foo", "", "terminal ", "TERMINAL"):
        resolved(page.invoke("set_app_icon", {"name": "terminal"}), None)
        assert_window_icon(window, "terminal")
        resolved(page.invoke("set_app_icon", {"name": name}), None)
        assert session.users.read_icon_file() == DEFAULT_FILE, (name, session.users.read_icon_file())
        assert_window_icon(window, "default")
        resolved(page.invoke("get_app_icon"), "default")


@case()
def argument_errors_change_nothing(session):
    program, page = session.start_ready()
    require_interface(page)
    window = program.main_window()
    resolved(page.invoke("set_app_icon", {"name": "terminal"}), None)
    before = os.stat(session.users.icon_file)
    missing = [{}, {"Name": "terminal"}, {"app": "terminal"}, "terminal", 5, []]
    wrong_type = [{"name": 5}, {"name": None}, {"name": True}, {"name": []}, {"name": {}},
                  {"name": ["terminal"]}, {"name": 1.5}]
    for args in missing:
        rejected(page.invoke("set_app_icon", args), MISSING_NAME)
    for args in wrong_type:
        outcome = page.invoke("set_app_icon", args)
        assert outcome.get("status") == "rejected" and outcome.get("kind") == "string", outcome
        assert outcome["error"].startswith(ARGS_PREFIX + "invalid type: "), outcome
        assert "expected" in outcome["error"], outcome
    rejected(page.invoke_bytes("set_app_icon", b'{"name":"default"}'), BYTES_NAME)
    after = os.stat(session.users.icon_file)
    assert session.users.read_icon_file() == TERMINAL_FILE
    assert (after.st_mtime_ns, after.st_ino) == (before.st_mtime_ns, before.st_ino), \
        "a rejected call rewrote icon.json"
    assert_window_icon(window, "terminal")
    resolved(page.invoke("get_app_icon"), "terminal")


@case()
def unknown_names_are_not_found(session):
    _, page = session.start_ready()
    require_interface(page)
    for name in ("Get_app_icon", "get_app_ico", "get_app_icons", "GET_APP_ICON", "set_app_icon ",
                 " get_app_icon", "set_app_Icon", "foo", "show_main_window", "get_app_icon\u0000"):
        rejected(page.invoke(name, {"name": "terminal"}), f"Command {name} not found")
    assert session.users.read_icon_file() is None


@case()
def forged_key_gets_no_answer(session):
    program, page = session.start_ready()
    require_interface(page)
    window = program.main_window()
    forged = page.send("invoke", command="set_app_icon", args={"name": "terminal"},
                       key="forged-0123456789abcdef")
    program.wait_stderr(lambda text: "set_app_icon" in text, 10,
                        what="a line naming set_app_icon on the program's error stream")
    assert page.outcome(forged, UNSETTLED_WAIT) is None, "a call with a forged key was answered"
    assert session.users.read_icon_file() is None, "a call with a forged key was carried out"
    assert_window_icon(window, "standard")
    lines = [line for line in program.stderr().splitlines() if "set_app_icon" in line]
    assert len(lines) == 1, lines
    # The page's own key still works.
    resolved(page.invoke("get_app_icon"), "default")


@case()
def cross_origin_iframe_cannot_reach_channel(session):
    program, page = session.start_ready()
    require_interface(page)
    window = program.main_window()
    mark = session.dashboard.report_count()
    page.run("add_iframe", url="https://other-site.test/page/frame")
    frame = session.dashboard.wait_page("other-site.test", top=False, after=mark, timeout=20)
    assert frame.shell == "undefined", f"the iframe has a call interface: {frame.shell}"
    probe = frame.run("probe_top", timeout=20, command="set_app_icon", args={"name": "terminal"})
    assert probe["own_interface"] == "undefined", probe
    assert probe["top_interface"].startswith("blocked"), probe
    assert probe["top_document"].startswith("blocked"), probe
    assert probe["call"]["status"] != "resolved", probe
    time.sleep(1.0)
    assert session.users.read_icon_file() is None, "the iframe changed the icon choice"
    assert_window_icon(window, "standard")
    # The top document received the frame's message and did nothing with it; its own calls work.
    state = page.run("state")
    assert any(event.startswith("message from https://other-site.test")
               for event in state["events"]), state["events"]
    resolved(page.invoke("get_app_icon"), "default")


@case()
def without_config_directory_icon_changes_but_save_fails(session):
    # No HOME and no XDG_CONFIG_HOME; the account's home from the password database is covered by
    # an empty directory inside the namespace so that nothing can land in the real one.
    import pwd
    account_home = pwd.getpwuid(os.getuid()).pw_dir
    stand_in = os.path.join(session.workdir, "account-home")
    os.makedirs(stand_in)
    mark = session.dashboard.report_count()
    program = session.start_program(config_home=False, home=False,
                                    binds=[(stand_in, account_home)])
    page = session.wait_page("dash.dovrel.com", program, after=mark)
    require_interface(page)
    window = program.main_window()
    resolved(page.invoke("get_app_icon"), "default")
    rejected(page.invoke("set_app_icon", {"name": "terminal"}), "no app config dir")
    assert_window_icon(window, "terminal")
    resolved(page.invoke("get_app_icon"), "default")
    written = [os.path.join(root, name) for base in (stand_in, session.users.root)
               for root, _, names in os.walk(base) for name in names if name == "icon.json"]
    assert not written, f"icon.json was written: {written}"
    program.stop()
    # After a restart the window shows the standard icon again.
    program = session.start_program(config_home=False, home=False,
                                    binds=[(stand_in, account_home)])
    wait_window_icon(program.main_window(), "standard")


@case()
def navigation_gets_new_key(session):
    program, page = session.start_ready()
    require_interface(page)
    stashed = page.run("stash_key")
    if stashed["key"] is None:
        raise Failure("the call interface exposes no key the page could keep")
    mark = session.dashboard.report_count()
    page.send("navigate", url="https://dash.dovrel.com/page/second")
    second = session.wait_page("dash.dovrel.com", program, after=mark, path_prefix="/page/second")
    require_interface(second)
    state = second.run("state")
    assert state["key"] != stashed["key"], "the new page got the old key"
    old = second.send("invoke", command="set_app_icon", args={"name": "terminal"},
                      key_from="stash")
    program.wait_stderr(lambda text: "set_app_icon" in text, 10,
                        what="a line naming set_app_icon on the program's error stream")
    assert second.outcome(old, UNSETTLED_WAIT) is None, "the old page's key still works"
    assert session.users.read_icon_file() is None
    resolved(second.invoke("set_app_icon", {"name": "terminal"}), None)
    assert session.users.read_icon_file() == TERMINAL_FILE


@case()
def commands_work_after_reload_and_across_hosts(session):
    program, page = session.start_ready()
    for host in ("app.dovrel.com", "dovrel.com", "evildovrel.com", "other-site.test"):
        mark = session.dashboard.report_count()
        page.send("navigate", url=f"https://{host}/")
        page = session.wait_page(host, program, after=mark)
        require_interface(page)
        resolved(page.invoke("get_app_icon"), "default")
    resolved(page.invoke("set_app_icon", {"name": "terminal"}), None)
    resolved(page.invoke("get_app_icon"), "terminal")


if __name__ == "__main__":
    run()
