"""A private X desktop for GUI tests: Xvfb with openbox, driven with xdotool, seen with xwininfo/import."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEFAULT_TIMEOUT = 20.0


class Desktop:
    """Starts Xvfb on a free display number (chosen by Xvfb itself) and a window manager on it."""

    def __init__(self, artifacts, window_manager=True):
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.home = tempfile.mkdtemp(prefix="zb-gui-")
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        # Under heavy load openbox now and then claims the screen but never frames a window: such a
        # desktop is thrown away and made anew before any program of the test starts.
        for attempt in range(3):
            self.processes = []
            self.xvfb = None
            try:
                self._start(window_manager)
                return
            except AssertionError as failure:
                sys.stderr.write("desktop not ready, made anew: %s\n" % str(failure).splitlines()[0])
                self.close(keep_home=True)
                if attempt == 2:
                    raise
            except BaseException:
                self.close()
                raise

    def _start(self, window_manager):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
            self.env.pop(name, None)
        self.env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime, HOME=self.home)
        if window_manager:
            self.spawn(["openbox", "--sm-disable"])
            self.wait_for(lambda: self.root_property("_NET_SUPPORTING_WM_CHECK"), "openbox to start")
            # openbox claims the screen early in its start-up: wait until it frames a window.
            probe = self.spawn(["xmessage", "-title", "zb-wm-probe", "ready"])
            window = self.wait_window("zb-wm-probe", timeout=8)
            self.wait_for(lambda: self.frame_extents(window) != (0, 0, 0, 0), "openbox to frame a window", 8)
            probe.kill()
            probe.wait()
            self.wait_gone("zb-wm-probe")

    # ---- processes -----------------------------------------------------------------------
    def spawn(self, argv, cwd=None):
        process = subprocess.Popen(argv, cwd=cwd or self.home, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        self.processes.append(process)
        return process

    def close(self, keep_home=False):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            # What the programs said, for the log of a failed test.
            for stream in (process.stdout, process.stderr):
                said = stream.read().decode(errors="replace").strip() if stream else ""
                if said:
                    sys.stderr.write("[%s, exit %s] %s\n" % (os.path.basename(process.args[0]),
                                                               process.returncode, said))
                if stream:
                    stream.close()
        if self.xvfb:
            self.xvfb.kill()
            self.xvfb.wait()
        if not keep_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=30)

    # ---- waiting -------------------------------------------------------------------------
    def wait_for(self, condition, what, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                tree = self.run("xwininfo", "-root", "-tree").stdout
                raise AssertionError("timed out waiting for " + what + "; the windows:\n" + tree)
            time.sleep(0.05)

    def windows(self, title):
        """Visible windows whose whole title is title."""
        result = self.run("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$")
        return [int(w) for w in result.stdout.split()]

    def wait_window(self, title, timeout=DEFAULT_TIMEOUT):
        next_nudge = time.monotonic() + 2
        def seen():
            nonlocal next_nudge
            found = self.windows(title)
            if not found and time.monotonic() > next_nudge:
                self.nudge()
                next_nudge += 1
            return found
        return self.wait_for(seen, "a window titled " + repr(title), timeout)[0]

    def nudge(self):
        """Wakes the window manager with an event of its own; now and then openbox sleeps on a map
        request that it has already read."""
        sys.stderr.write("window manager nudged\n")
        self.run("xprop", "-root", "-f", "_ZB_NUDGE", "32c", "-set", "_ZB_NUDGE", str(int(time.monotonic())))

    def wait_gone(self, title, timeout=DEFAULT_TIMEOUT):
        self.wait_for(lambda: not self.windows(title), "the window " + repr(title) + " to close", timeout)

    # ---- looking -------------------------------------------------------------------------
    def root_property(self, name):
        result = self.run("xprop", "-root", name)
        return result.returncode == 0 and "not found" not in result.stdout and "no such" not in result.stdout

    def title(self, window):
        return self.run("xdotool", "getwindowname", str(window)).stdout.rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height) of a window's client area on the screen."""
        out = self.run("xwininfo", "-id", str(window)).stdout
        field = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def frame_extents(self, window):
        """(left, right, top, bottom) of the frame that the window manager put around the window."""
        out = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS").stdout
        match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in match.groups()) if match else (0, 0, 0, 0)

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
