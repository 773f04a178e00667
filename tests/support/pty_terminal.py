"""A terminal program on a pseudo-terminal of its own, with every byte it wrote kept, as it wrote them."""
import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

# What the terminal front end writes once each time it draws its rows in place (line wrap off).
REDRAW = b'\x1b[?7l'


class PtyTerminal:
    """One program on its own pseudo-terminal (no session's terminal, so no hang-up signal), with
    no display, in a UTF-8 locale; env adds NAME=VALUE settings."""

    def __init__(self, test, program, cwd, width=80, height=24, env=()):
        self.test = test
        master, slave = os.openpty()
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack('HHHH', height, width, 0, 0))
        environment = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        environment.update(TERM='xterm', LANG='C.UTF-8', LC_ALL='C.UTF-8')
        environment.update(setting.split('=', 1) for setting in env)
        self.process = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=slave, cwd=cwd,
                                        env=environment, start_new_session=True)
        self.slave_path = os.ttyname(slave)
        os.close(slave)
        self.master = master
        self.output = b''
        test.addCleanup(self.close)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)

    def read_some(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:  # the program has ended and the terminal is gone
                return False
        return True

    def drain(self):
        """Reads what the program has written so far (it waits meanwhile, or this never ends)."""
        while select.select([self.master], [], [], 0.05)[0]:
            if not self.read_some(0):
                return

    def wait_for(self, since, *markers, timeout=30):
        """The first of markers (bytes) that the program writes after offset since."""
        deadline = time.monotonic() + timeout
        while True:
            found = [(self.output.find(m, since), m) for m in markers if self.output.find(m, since) >= 0]
            if found:
                return min(found)[1]
            if time.monotonic() > deadline or not self.read_some(0.2) and self.process.poll() is not None:
                self.test.fail('none of %r after byte %d; the program %s; last output:\n%s' % (
                    markers, since, 'ended with %s' % self.process.poll() if self.process.poll() is not None
                    else 'hangs', self.output[-600:].decode(errors='replace')))

    def resize(self, width, height):
        # The program has no session on this terminal, so the kernel signals nobody: say it here.
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack('HHHH', height, width, 0, 0))
        self.process.send_signal(signal.SIGWINCH)

    def send(self, data):
        # Small writes, so the terminal's input queue never fills with a long answer.
        for i in range(0, len(data), 512):
            os.write(self.master, data[i:i + 512])

    def unread_input(self):
        """Bytes typed that the program has not read yet."""
        fd = os.open(self.slave_path, os.O_RDWR | os.O_NOCTTY)
        try:
            return struct.unpack('i', fcntl.ioctl(fd, termios.FIONREAD, b'\0' * 4))[0]
        finally:
            os.close(fd)
