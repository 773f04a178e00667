"""A private X display for the desktop tests and the screenshots script: Xvfb, and openbox if asked.

As a command it runs another one on a fresh display and exits with that one's exit code:

    xdisplay.py [--window-manager] [--timeout SECONDS] -- COMMAND [ARGS...]

COMMAND gets DISPLAY, a HOME and an XDG_RUNTIME_DIR of the display's own, and no Wayland or Qt
platform settings, so the programs it starts can only reach this display.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEFAULT_TIMEOUT = 20.0


class XDisplay:
    """Xvfb on a free display number (chosen by Xvfb itself), with openbox framing the windows when
    window_manager is set. spawn() starts programs on it; close() ends them and the display. With
    any_user, programs of another user (one a test switches to) may connect too."""

    def __init__(self, window_manager=False, any_user=False):
        self.any_user = any_user
        self.home = tempfile.mkdtemp(prefix="zb-xdisplay-")
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        # Under heavy load openbox now and then claims the screen but never frames a window: such a
        # display is thrown away and made anew before any program of the caller starts.
        for attempt in range(3):
            self.processes = []
            self.xvfb = None
            try:
                self._start(window_manager)
                return
            except AssertionError as failure:
                sys.stderr.write("display not ready, made anew: %s\n" % str(failure).splitlines()[0])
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
             "-noreset", *(["-ac"] if self.any_user else [])],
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

    def close(self, keep_home=False, quiet=False):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            # What the programs said, for the log of a failed test.
            for stream in (process.stdout, process.stderr):
                said = stream.read().decode(errors="replace").strip() if stream else ""
                if said and not quiet:
                    sys.stderr.write("[%s, exit %s] %s\n" % (os.path.basename(process.args[0]),
                                                               process.returncode, said))
                if stream:
                    stream.close()
        self.processes = []
        if self.xvfb:
            self.xvfb.kill()
            self.xvfb.wait()
            self.xvfb = None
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

    def frame_extents(self, window):
        """(left, right, top, bottom) of the frame that the window manager put around the window."""
        out = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS").stdout
        match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in match.groups()) if match else (0, 0, 0, 0)


def main(argv):
    parser = argparse.ArgumentParser(description="Runs a command on a private X display.")
    parser.add_argument("--window-manager", action="store_true", help="start openbox on the display first")
    parser.add_argument("--timeout", type=float, help="seconds the command may take")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    # A stop from outside still takes the display down with the command.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    display = XDisplay(window_manager=args.window_manager)
    code = None
    try:
        code = subprocess.run(command, env=display.env, timeout=args.timeout).returncode
        return code
    finally:
        # What openbox said matters only when the command failed.
        display.close(quiet=code == 0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
