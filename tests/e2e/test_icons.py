#!/usr/bin/python3
"""The saved icon choice at start: the window's own icon follows it, the tray keeps the standard
icon."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.case import case, run  # noqa: E402
from harness.icons import assert_tray_shows_standard_icon, wait_window_icon  # noqa: E402

TERMINAL_FILE = b'{"icon":"terminal"}'


def panel_background(session):
    """The tray panel's own colour, sampled at its left end where no icon sits."""
    panel = session.display.window(session.display.tray_panel())
    info = panel.info()
    rows = session.display.grab(info["x"] + 2, info["y"] + info["height"] // 2, 1, 1)
    return rows[0][0]


def start_and_read(session, content):
    if content is None:
        shutil.rmtree(session.users.app_config, ignore_errors=True)
    else:
        session.users.write_icon_file(content)
    program, _ = session.start_ready()
    return program, program.main_window()


@case(tray=True)
def saved_terminal_sets_window_icon_not_tray(session):
    program, window = start_and_read(session, TERMINAL_FILE)
    wait_window_icon(window, "terminal")
    background = panel_background(session)
    terminal_run_tray = assert_tray_shows_standard_icon(program, background)
    assert session.users.read_icon_file() == TERMINAL_FILE, "the start rewrote icon.json"
    program.stop()

    # Without the file both show the standard icon, and the tray looks the same as before.
    program, window = start_and_read(session, None)
    wait_window_icon(window, "standard")
    default_run_tray = assert_tray_shows_standard_icon(program, background)
    assert default_run_tray == terminal_run_tray, "the tray image followed the icon choice"
    assert session.users.read_icon_file() is None, "the start created icon.json"
    assert not os.path.exists(session.users.app_config), "the start created the config directory"


@case(tray=True)
def other_saved_contents_keep_standard_icon(session):
    # Files that read as "default": the window keeps the standard icon, the file stays as it was.
    for content in (b'{"icon":"Terminal"}', b'\xef\xbb\xbf{"icon":"terminal"}',
                    b'"terminal"', b'{"icon":"terminal"} x'):
        program, window = start_and_read(session, content)
        wait_window_icon(window, "standard")
        assert session.users.read_icon_file() == content, "the start rewrote icon.json"
        program.stop()


@case(tray=True)
def saved_terminal_with_white_space_applies(session):
    program, window = start_and_read(session, b' \n{ "icon" :\t"terminal" , "other": 1 }\r\n')
    wait_window_icon(window, "terminal")


if __name__ == "__main__":
    run()
