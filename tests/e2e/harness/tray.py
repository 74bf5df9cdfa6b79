"""Driving the tray icon and its menu the way a user does, with real pointer events."""

import time

from .images import text_bands
from .processes import Failure, wait_until

MENU_MARGIN = 3  # the menu's frame, left out when looking for item text


def press_tray(program, button):
    icon = program.tray_icon()
    x, y = icon.center()
    display = program.display
    display.move_pointer(x, y)
    display.x(["xdotool", "mousedown", str(button)])


def release_tray(program, button):
    program.display.x(["xdotool", "mouseup", str(button)])


def click_tray(program, button):
    """A press and a release on the tray icon. GTK closes a menu whose opening press is held for
    about half a second, so the button is let go at once."""
    press_tray(program, button)
    time.sleep(0.03)
    release_tray(program, button)


class Menu:
    def __init__(self, program, window):
        self.program = program
        self.window = window
        self.info = window.info()
        rows = window.grab()
        inner = [row[MENU_MARGIN:-MENU_MARGIN] for row in rows[MENU_MARGIN:-MENU_MARGIN]]
        self.rows = rows
        self.items = [(top + MENU_MARGIN, bottom + MENU_MARGIN, left + MENU_MARGIN,
                       right + MENU_MARGIN) for (top, bottom, left, right) in text_bands(inner)]

    def item_texts_widths(self):
        return [right - left + 1 for (_, _, left, right) in self.items]

    def click_item(self, index):
        top, bottom, _, _ = self.items[index]
        x = self.info["x"] + self.info["width"] // 2
        y = self.info["y"] + (top + bottom) // 2
        display = self.program.display
        display.move_pointer(x, y)
        time.sleep(0.15)  # let the item take the hover before the click
        display.x(["xdotool", "click", "1"])

    def close(self):
        self.program.display.x(["xdotool", "key", "Escape"])
        wait_until(lambda: not self.window.viewable(), 5, what="the tray menu to close")


def program_menus(program):
    found = []
    for wid in program.display.override_redirect_windows():
        window = program.display.window(wid)
        info = window.info(check=False)
        if not info or info["width"] < 20 or info["height"] < 20:
            continue
        pid = window.pid()
        if pid != program.pid and (pid is not None or not window.wm_class()):
            continue
        # Tooltips are override-redirect windows of the program too.
        if "MENU" in window.property("_NET_WM_WINDOW_TYPE"):
            found.append(window)
    return found


def open_tray_menu(program, timeout=5.0):
    """Right-clicks the tray icon and gives the menu that opened."""
    click_tray(program, 3)
    window = wait_until(lambda: (program_menus(program) or [None])[0], timeout,
                        what="the tray menu to open")
    # Wait until the menu has drawn its items.
    menu = wait_until(lambda: (lambda m: m if m.items else None)(Menu(program, window)), timeout,
                      what="the tray menu to show its items")
    return menu


def assert_no_menu(program, settle=0.8):
    time.sleep(settle)
    if program_menus(program):
        raise Failure("a menu opened")
