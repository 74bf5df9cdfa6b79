#!/usr/bin/python3
"""The main window behind the tray icon: close hides, the tray icon and its menu bring the window
back without reloading the page, "Quit" ends the program, a new tray host gets the icon back."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import tray  # noqa: E402
from harness.case import Failure, case, run, wait_until  # noqa: E402

SETTLE = 1.0  # how long a window that must stay as it is gets to change anyway


def hide_by_close_request(program):
    window = program.main_window()
    window.close_request()
    wait_until(lambda: not window.viewable(), 10, what="the main window to hide on close")
    return window


def assert_shown_and_focused(program, timeout=10):
    window = program.main_window()
    wait_until(window.viewable, timeout, what="the main window to be shown")
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in window.net_wm_state(), timeout,
               what="the main window to leave the minimised state")
    wait_until(lambda: program.display.active_window() == window.id, timeout,
               what="the main window to take the focus")
    assert window.size() == (1200, 800), window.size()


def assert_same_page(session, page):
    """The page that reported first is still the one loaded: same load, kept running, and no
    second load of the dashboard."""
    state = page.run("state")
    assert state["load"] == page.load, state
    loads = session.dashboard.loads("dash.dovrel.com")
    assert len(loads) == 1, f"the dashboard loaded {len(loads)} times"
    return state


def assert_stays_hidden(window, settle=SETTLE):
    time.sleep(settle)
    if window.viewable():
        raise Failure("the main window was shown")


@case(tray=True)
def close_request_hides_window(session):
    program, page = session.start_ready()
    icon = program.tray_icon()
    window = hide_by_close_request(program)
    time.sleep(SETTLE)
    assert program.alive(), "a close request ended the program"
    assert window.exists(), "the main window was destroyed instead of hidden"
    assert not window.viewable()
    assert program.tray_icons(), "the tray icon went away with the window"
    assert icon in program.tray_icons()


@case(tray=True)
def left_release_shows_window_without_reload(session):
    program, page = session.start_ready()
    before = page.run("state")
    window = hide_by_close_request(program)
    # Middle and right releases never show the window; a left press alone does nothing.
    tray.click_tray(program, 2)
    assert_stays_hidden(window)
    tray.press_tray(program, 1)
    try:
        assert_stays_hidden(window)
    finally:
        tray.release_tray(program, 1)
    assert_shown_and_focused(program)
    state = assert_same_page(session, page)
    assert state["counter"] > before["counter"], "the page stopped running"
    tray.assert_no_menu(program, settle=0.3)


@case(tray=True)
def left_release_restores_minimised_window(session):
    program, page = session.start_ready()
    window = program.main_window()
    window.minimize()
    wait_until(lambda: window.wm_state() == "Iconic" or not window.viewable(), 10,
               what="the main window to be minimised")
    tray.click_tray(program, 1)
    assert_shown_and_focused(program)
    assert window.wm_state() == "Normal", window.wm_state()
    assert_same_page(session, page)


@case(tray=True)
def left_release_focuses_visible_window(session):
    program, page = session.start_ready()
    window = program.main_window()
    other = session.display.start_other_window()
    session.display.activate(other)
    assert window.viewable()
    tray.click_tray(program, 1)
    assert_shown_and_focused(program)
    assert_same_page(session, page)


@case(tray=True)
def right_press_opens_menu_open_above_quit(session):
    program, page = session.start_ready()
    window = hide_by_close_request(program)
    menu = tray.open_tray_menu(program)
    session.screenshot("tray-menu")
    assert len(menu.items) == 2, f"the menu shows {len(menu.items)} rows of text: {menu.items}"
    top_width, bottom_width = menu.item_texts_widths()
    # "Open Dovrel" (11 letters) above "Quit" (4 letters).
    assert top_width > 1.8 * bottom_width, (top_width, bottom_width)
    assert not window.viewable(), "opening the menu showed the window"
    menu.close()
    assert_stays_hidden(window, settle=0.3)
    # The upper item is "Open Dovrel": it brings the window back with the same page.
    menu = tray.open_tray_menu(program)
    menu.click_item(0)
    assert_shown_and_focused(program)
    assert_same_page(session, page)
    assert program.alive()


@case(tray=True)
def quit_ends_with_status_zero_and_removes_icon(session):
    program, page = session.start_ready()
    program.tray_icon()
    menu = tray.open_tray_menu(program)
    menu.click_item(1)
    status = program.wait_exit(15)
    assert status == 0, f"exit status {status}; stderr:\n{program.stderr()}"
    wait_until(lambda: not session.display.tray_plugs(), 5,
               what="the tray icon to leave the tray")
    assert session.display.tray_host.alive(), "the tray host went down with the program"


@case(tray=True)
def quit_while_hidden_ends_with_status_zero(session):
    program, page = session.start_ready()
    hide_by_close_request(program)
    menu = tray.open_tray_menu(program)
    menu.click_item(1)
    status = program.wait_exit(15)
    assert status == 0, f"exit status {status}; stderr:\n{program.stderr()}"


@case(tray=True)
def tray_host_restart_brings_icon_back(session):
    program, page = session.start_ready()
    program.tray_icon()
    session.display.tray_host.stop()
    time.sleep(SETTLE)
    assert program.alive(), f"the program ended with the tray host; stderr:\n{program.stderr()}"
    session.display.start_tray_host()
    program.tray_icon(timeout=20)
    assert program.alive()
    # The new icon works: it brings a hidden window back.
    hide_by_close_request(program)
    tray.click_tray(program, 1)
    assert_shown_and_focused(program)
    assert_same_page(session, page)


if __name__ == "__main__":
    run()
