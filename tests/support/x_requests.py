"""Every window that programs map on an X display, however briefly, in the order they map them.

A window that lives a fraction of a second (an installer's progress dialog) can come and go between
two searches of the window tree. xtrace, a proxy display in front of the real one, writes down every
request its clients send, so what was mapped is in its log whatever the speed of the program or of
the machine. Programs started with env reach the real display through it; other programs (xdotool)
may still talk to the real display directly.
"""
import os
import re
import subprocess
import time

CHANGE_NAME = re.compile(r"ChangeProperty .*window=(0x[0-9a-f]+) property=0x[0-9a-f]+\(\"WM_NAME\"\) "
                         r"type=0x[0-9a-f]+\(\"STRING\"\) .*data='(.*)'$")
MAP = re.compile(r"MapWindow window=(0x[0-9a-f]+)$")
SOCKETS = "/tmp/.X11-unix"


class XRequestLog:
    """xtrace in front of the display `display` (":N"), on a display number of its own, reserved by
    its lock file as an X server reserves one."""

    def __init__(self, display, env, log_path):
        self.log_path = log_path
        number = int(display.lstrip(":").split(".")[0]) + 1000
        while True:
            self.lock = f"/tmp/.X{number}-lock"
            try:
                with open(os.open(self.lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444), "w") as f:
                    f.write("%10d\n" % os.getpid())
                break
            except FileExistsError:
                number += 1
        self.socket = os.path.join(SOCKETS, f"X{number}")
        if os.path.exists(self.socket):  # left behind by an earlier proxy that was killed
            os.unlink(self.socket)
        self.display = f":{number}"
        self.env = dict(env, DISPLAY=self.display)
        self.process = subprocess.Popen(["xtrace", "--nocopyauthentication", "--keeprunning", "-d", display,
                                         "-D", self.display, "-o", log_path],
                                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise AssertionError(f"xtrace did not listen on {self.display}")
            time.sleep(0.05)

    def mark(self):
        """Where the log is now: mapped(since=mark) tells only what is mapped after it."""
        return os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0

    def mapped(self, since=0):
        """The windows mapped since the mark, as (window, title) in the order mapped; the title is
        the last one set before the window was mapped."""
        names, found = {}, []
        with open(self.log_path, "rb") as f:
            f.seek(since)
            for line in f.read().decode("latin-1").splitlines():
                if change := CHANGE_NAME.search(line):
                    names[change.group(1)] = change.group(2)
                elif map_request := MAP.search(line):
                    found.append((map_request.group(1), names.get(map_request.group(1), "")))
        return found

    def wait_mapped(self, title, since=0, timeout=60, process=None):
        """The windows mapped since the mark, as mapped() tells them, once one has that title; given
        the process that should map it, no longer than that process runs."""
        return self.wait(lambda found: title in [name for _, name in found], f"window {title!r}",
                         since, timeout, process)

    def wait(self, condition, what, since=0, timeout=60, process=None):
        """The windows mapped since the mark once condition(those windows) holds."""
        deadline = time.monotonic() + timeout
        while True:
            ended = process is not None and process.poll() is not None
            found = self.mapped(since)
            if condition(found):
                return found
            if ended or time.monotonic() > deadline:
                raise AssertionError(f"no {what} was mapped{' before the program ended' if ended else ''};"
                                     f" the windows mapped: {found}")
            time.sleep(0.1)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for path in (self.socket, self.lock):
            if os.path.exists(path):
                os.unlink(path)
