"""Holding a program still while a test acts on it, so that what the program finds when it goes on
does not depend on how fast it or the machine is."""
import contextlib
import os
import signal
import time


def process_state(pid):
    """The state letter of /proc/PID/stat: R running, S sleeping, T stopped, ..."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_state(pid, wanted, what, timeout=30.0):
    """Waits until the process is in one of the states wanted (the bound only turns a hang into a
    failure)."""
    deadline = time.monotonic() + timeout
    while True:
        state = process_state(pid)
        if state in wanted:
            return state
        if time.monotonic() > deadline:
            raise AssertionError("the process %d never %s (state %s)" % (pid, what, state))
        time.sleep(0.01)


@contextlib.contextmanager
def stopped(pid):
    """The process stopped by SIGSTOP for the body of the with statement. Input sent to it meanwhile
    (keys, window messages) waits in order until it goes on, so it finds all of it at once."""
    os.kill(pid, signal.SIGSTOP)
    wait_state(pid, "tT", "stopped")
    try:
        yield
    finally:
        os.kill(pid, signal.SIGCONT)
