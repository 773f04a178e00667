"""A terminal program run as a job of its own, so that a test can hold its run at a known point.

As a command, `terminal_job.py PROGRAM [ARGS...]` becomes PROGRAM (the same process) in a process
group of its own in the terminal's foreground, beside a keeper process that hands the foreground to
the shell's group on SIGUSR1 and back on SIGUSR2, and to the shell when PROGRAM ends.

close_request_at_next_check() uses that to make Ctrl+C's close request wait for a progress check
of the run soon after the open dialog (the save dialog, or the question to stop answered Cancel) is
answered: the check after the program's first output from then on (a progress line drawn, as the
program draws one at most every 30 ms). The program forgets a close request made while a dialog is open, so the request must come
after the dialog has closed and before the run looks: the program is made to stop at the one
terminal call in between (its mode set back after the dialog, stopped as such a call from the
background is) and, started again, to wait at its next output (held by the terminal's flow control)
while SIGINT, what Ctrl+C sends, reaches it.
"""
import os
import platform
import signal
import sys
import termios

from holding import process_state, wait_state

# System call numbers, as /proc/PID/syscall shows the call a process waits in.
CALLS = {
    "x86_64": {"read": 0, "write": 1, "poll": 7, "ioctl": 16, "select": 23, "pselect6": 270, "ppoll": 271},
    "aarch64": {"ioctl": 29, "read": 63, "write": 64, "pselect6": 72, "ppoll": 73},
}[platform.machine()]
WAITING_FOR_INPUT = {CALLS[name] for name in ("read", "poll", "select", "pselect6", "ppoll") if name in CALLS}


def _stat(pid):
    """(state, parent, group, foreground group of its terminal) of a process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return fields[0], int(fields[1]), int(fields[2]), int(fields[5])


def _call(pid):
    """The number of the system call the process is in, or None."""
    with open("/proc/%d/syscall" % pid) as f:
        first = f.read().split()[:1]
    return int(first[0]) if first and first[0].lstrip("-").isdigit() else None


def _waiting_in(pid, calls):
    return process_state(pid) == "S" and _call(pid) in calls


def waiting_for_input(pid):
    """True while the process sleeps in a call that waits for input (its terminal's or a pipe's)."""
    return _waiting_in(pid, WAITING_FOR_INPUT)


def _keeper(pid):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if _stat(int(entry))[1] == pid:
                    return int(entry)
            except (OSError, IndexError):
                continue
    raise AssertionError("the program %d runs without the keeper of terminal_job.py" % pid)


def _wait(condition, what, poll):
    """Waits for condition(); poll() is the test's own check that nothing went wrong meanwhile."""
    while not condition():
        poll(what)


def close_request_at_next_check(tty, pid, answer, poll):
    """Answers the open dialog by calling answer() (keys sent to the terminal) and makes a close
    request wait for the run's next progress check. tty is the terminal's path, pid the program
    (started through this file); poll(what) waits a moment or fails the test."""
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    keeper = _keeper(pid)
    group = _stat(pid)[2]
    try:
        # Output held once the dialog waits for its answer: the answer is read, and the program
        # waits as it erases the dialog.
        _wait(lambda: _waiting_in(pid, WAITING_FOR_INPUT), "the dialog to wait for its answer", poll)
        termios.tcflow(fd, termios.TCOOFF)
        answer()
        _wait(lambda: _waiting_in(pid, {CALLS["write"]}), "the program to erase the dialog", poll)
        # In the background it may go on writing, but setting the terminal's mode back stops it.
        os.kill(keeper, signal.SIGUSR1)
        _wait(lambda: _stat(pid)[3] != group, "the terminal to leave the program's group", poll)
        termios.tcflow(fd, termios.TCOON)
        wait_state(pid, "T", "stopped at setting the terminal's mode back")
        if _call(pid) != CALLS["ioctl"]:
            raise AssertionError("the program stopped elsewhere than at setting the terminal's mode")
        # In the foreground again, with output held: the mode is set, the dialog's requests are
        # forgotten, and the program waits at its first output after.
        termios.tcflow(fd, termios.TCOOFF)
        os.kill(keeper, signal.SIGUSR2)
        _wait(lambda: _stat(pid)[3] == group, "the terminal to come back to the program's group", poll)
        os.kill(pid, signal.SIGCONT)
        _wait(lambda: termios.tcgetattr(fd)[3] & termios.ICANON and _waiting_in(pid, {CALLS["write"]}),
              "the program to wait at its first output after the dialog", poll)
        # Pending once kill returns, so its handler runs before the held write goes on and the
        # run looks.
        os.kill(pid, signal.SIGINT)
    finally:
        termios.tcflow(fd, termios.TCOON)
        os.close(fd)


def main(argv):
    """Runs argv as a job of its own on the terminal, with its keeper beside it."""
    if not argv:
        sys.exit("usage: terminal_job.py PROGRAM [ARGS...]")
    tty = os.open("/dev/tty", os.O_RDWR)
    shell = os.getpgrp()
    os.setpgid(0, 0)
    job = os.getpgrp()
    ready_read, ready_write = os.pipe()
    alive_read, alive_write = os.pipe()
    if os.fork() == 0:
        # The keeper: in a group of its own, so that neither Ctrl+C nor a stop reaches it.
        os.close(ready_read)
        os.close(alive_write)
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        signal.signal(signal.SIGHUP, lambda *_: os._exit(0))

        def hand(group):
            try:
                os.tcsetpgrp(tty, group)
            except OSError:
                pass
        signal.signal(signal.SIGUSR1, lambda *_: hand(shell))
        signal.signal(signal.SIGUSR2, lambda *_: hand(job))
        os.write(ready_write, b"!")
        os.close(ready_write)
        try:
            os.read(alive_read, 1)  # end of file when the program ends
        finally:
            hand(shell)
            os._exit(0)
    os.close(ready_write)
    os.close(alive_read)
    os.read(ready_read, 1)
    os.close(ready_read)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(tty, job)
    os.close(tty)
    # The program takes the stops of a background job as any program does.
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.set_inheritable(alive_write, True)
    os.execvp(argv[0], argv)


if __name__ == "__main__":
    main(sys.argv[1:])
