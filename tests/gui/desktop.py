"""A private X desktop for GUI tests: Xvfb with openbox, driven with xdotool, seen with xwininfo/import."""
import os
import re
import subprocess

from xdisplay import XDisplay


class Desktop(XDisplay):
    """A private display with openbox (by default), and what a user does and sees on it."""

    def __init__(self, artifacts, window_manager=True, any_user=False):
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        super().__init__(window_manager=window_manager, any_user=any_user)

    # ---- looking -------------------------------------------------------------------------
    def title(self, window):
        return self.run("xdotool", "getwindowname", str(window)).stdout.rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height) of a window's client area on the screen."""
        out = self.run("xwininfo", "-id", str(window)).stdout
        field = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def frame_box(self, window):
        """(left, top, right, bottom) of a window with its frame, on the screen."""
        x, y, w, h = self.geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, x + w + right, y + h + bottom

    def shown(self, window):
        """Whether the window is on the screen: mapped, and not minimised by the window manager."""
        mapped = "IsViewable" in self.run("xwininfo", "-id", str(window)).stdout
        return mapped and "_NET_WM_STATE_HIDDEN" not in self.run("xprop", "-id", str(window), "_NET_WM_STATE").stdout

    def screenshot(self, name):
        """Saves the whole screen as artifacts/name.png and returns its pixels as rows of (r, g, b)."""
        path = os.path.join(self.artifacts, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                             timeout=30).stdout
        return Image(ppm)

    # ---- acting --------------------------------------------------------------------------
    def focus(self, window):
        self.run("xdotool", "windowactivate", "--sync", str(window))
        self.run("xdotool", "windowfocus", "--sync", str(window))

    def type_into(self, window, text):
        self.focus(window)
        self.run("xdotool", "type", "--delay", "20", text)

    def key(self, window, *keys):
        self.focus(window)
        self.run("xdotool", "key", "--delay", "50", *keys)

    def click(self, x, y):
        # No --sync: it waits for a motion that never comes when the pointer is already there.
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")


class Image:
    """A PPM (P6, 8 bits) screenshot."""

    def __init__(self, ppm):
        parts = ppm.split(maxsplit=4)
        assert parts[0] == b"P6", "not a P6 image"
        self.width, self.height = int(parts[1]), int(parts[2])
        self.data = parts[4]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def count_unlike(self, box, colour):
        """Pixels inside box = (x, y, width, height) whose colour differs from colour."""
        x0, y0, w, h = box
        return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if self.pixel(x, y) != colour)


def box_copy(desktop, window, title):
    """What a message box copies on Ctrl+C: (title, text, buttons), read back through the clipboard."""
    def read():
        desktop.key(window, "ctrl+c")
        out = desktop.run("xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING").stdout
        parts = out.split("---------------------------\n")
        if len(parts) == 5 and parts[1] == title + "\n":
            return parts
        return None
    parts = desktop.wait_for(read, "the box " + repr(title) + " to copy its text")
    return parts[1].rstrip("\n"), parts[2].rstrip("\n"), parts[3].split()
