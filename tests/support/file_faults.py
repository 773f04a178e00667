"""File faults and holds for a program under test, through the preloaded file_faults library."""
import os
import time


def fault_environment(library, folder, faults=(), hold=None):
    """The environment that makes files in folder fail as faults say ("write=ENOSPC@4096",
    "rename=EIO", ...; see file_faults.cpp), and hold the program at a write if hold (a Hold) is
    given."""
    env = dict(os.environ)
    env['LD_PRELOAD'] = library
    # A sanitizer build wants its runtime first; the library only passes calls on.
    env['ASAN_OPTIONS'] = 'verify_asan_link_order=0'
    env['ZB_FAULT_FOLDER'] = os.path.realpath(folder)
    env['ZB_FAULTS'] = ','.join(faults)
    if hold is not None:
        env['ZB_HOLD'] = '%d:%s:%s' % (hold.at, hold.marker, hold.fifo)
    else:
        env.pop('ZB_HOLD', None)
    return env


class Hold:
    """A program held at its first write of a file in the fault folder once at bytes of that file
    are written: wait() returns when it is held there, release() lets it go on."""

    def __init__(self, scratch, name, at=0):
        self.at = at
        self.marker = os.path.join(scratch, name + '.held')
        self.fifo = os.path.join(scratch, name + '.release')
        os.mkfifo(self.fifo)

    def wait(self, process, timeout=120.0):
        """Until the program is held (the bound only turns a hang into a failure)."""
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.marker):
            if process.poll() is not None:
                raise AssertionError('the program ended (%s) before it was held' % process.returncode)
            if time.monotonic() > deadline:
                raise AssertionError('the program was never held')
            time.sleep(0.01)

    def release(self):
        fd = os.open(self.fifo, os.O_WRONLY)
        try:
            os.write(fd, b'x')
        finally:
            os.close(fd)
