"""What the main window and the tray icon show as their images."""

from . import images
from .processes import Failure, wait_until


def largest_icon(window):
    icons = window.icons()
    if not icons:
        return None
    return max(icons, key=lambda icon: icon[0] * icon[1])


def describe(icon):
    return "no icon" if icon is None else f"{icon[0]}x{icon[1]} icon"


SCALED_MATCH = 24.0  # mean channel difference below which a reduced copy counts as the image

_images = {}


def _image(name):
    if name not in _images:
        _images[name] = {"standard": images.standard_icon, "terminal": images.terminal_icon,
                         "default": images.default_icon}[name]()
    return _images[name]


_classified = {}


def classify(icon):
    """What a window icon shows: "standard" (the 32x32 standard icon, exactly), "terminal" or
    "default" (the decoded 512x512 image, exactly), "scaled terminal" / "scaled default" (a
    reduced copy of that image), "other WxH" (something else, such as a theme's fallback icon), or
    "none"."""
    if icon is None:
        return "none"
    key = (icon[0], icon[1], hash(tuple(icon[2])))
    if key not in _classified:
        _classified[key] = _classify(icon)
    return _classified[key]


def _classify(icon):
    for name in ("standard", "terminal", "default"):
        image = _image(name)
        if icon[0] == image[0] and icon[1] == image[1] and icon[2] == image[2]:
            return name
    differences = {name: images.scaled_difference(icon, _image(name))
                   for name in ("terminal", "default")}
    best = min(differences, key=differences.get)
    if differences[best] < SCALED_MATCH:
        return f"scaled {best}"
    return f"other {icon[0]}x{icon[1]}"


# What each choice may show. The exact decoded image is what the program sets; a window shell
# that had to scale it (X servers cap a property at 262144 values, one short of 512x512 plus its
# header) still shows the same artwork.
ACCEPTED = {
    "standard": ("standard",),
    "terminal": ("terminal", "scaled terminal"),
    "default": ("default", "standard", "scaled default"),
}


def wait_window_icon(window, expected, timeout=10.0):
    """Waits until the main window's icon (its largest _NET_WM_ICON image) shows `expected`:
    "standard", "terminal" or "default"."""
    last = ["none"]

    def matches():
        last[0] = classify(largest_icon(window))
        return last[0] in ACCEPTED[expected]
    try:
        wait_until(matches, timeout, interval=0.2, what=f"the window icon to show {expected}")
    except Failure:
        raise Failure(f"the window icon shows {last[0]} ({describe(largest_icon(window))}), "
                      f"expected {expected}")
    return last[0]


def assert_window_icon(window, expected):
    return wait_window_icon(window, expected, timeout=0.5)


def tray_pixels(program):
    icon = program.tray_icon()
    return icon.grab()


def assert_tray_shows_standard_icon(program, panel_background):
    """The tray image is the standard icon scaled to the tray's size: its mean colour over the
    panel is nearer the standard icon's than the terminal image's."""
    pixels = tray_pixels(program)
    seen = images.mean_colour(pixels)
    standard = images.composite_mean(images.standard_icon()[2], panel_background)
    terminal = images.composite_mean(images.terminal_icon()[2], panel_background)
    if images.colour_distance(standard, terminal) < 8:
        raise Failure("the standard and terminal images look alike; cannot tell them apart")
    if images.colour_distance(seen, standard) >= images.colour_distance(seen, terminal):
        raise Failure(f"the tray icon (mean colour {seen}) looks like the terminal image "
                      f"({terminal}) rather than the standard icon ({standard})")
    return pixels
