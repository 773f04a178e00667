"""Which front end a start finds: a Wayland display only where it answers and has a keyboard, else X
where DISPLAY answers, else the terminal, else one line on standard error and exit 1.

Usage: front_end_test.py DUOSTEP [unittest arguments]
"""
import contextlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from xdisplay import XDisplay

PROGRAM = ''
QUESTION = 'n ! の計算'
CLOSING = '計算終了'


class Compositor:
    """weston on a socket of its own in the display's runtime folder: headless, with no seat at all,
    or in a window of the X display, with that display's keyboard as its seat."""

    def __init__(self, display, name, backend):
        self.display = display
        self.socket = os.path.join(display.runtime, name)
        self.log = open(os.path.join(display.home, name + '.log'), 'w')
        self.process = subprocess.Popen(
            ['weston', '--backend=%s-backend.so' % backend, '--socket=' + name, '--idle-time=0', '--no-config',
             *(['--use-pixman', '--width=800', '--height=600'] if backend == 'x11' else [])],
            env=display.env, cwd=display.home, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        display.wait_for(lambda: os.path.exists(self.socket) or self.process.poll() is not None, 'weston to start')
        if self.process.poll() is not None:
            raise AssertionError('weston ended at start, exit %s' % self.process.returncode)

    def window(self):
        """Its own window on the X display, where the keys for its clients go."""
        def found():
            ids = self.display.run('xdotool', 'search', '--class', '^Weston Compositor$').stdout.split()
            return ids and int(ids[0])
        return self.display.wait_for(found, "weston's window")

    def close(self):
        self.process.kill()
        self.process.wait()
        self.log.close()


def silent_x_server(row):
    """An X display that takes connections and never answers, as a server that hangs does; its
    DISPLAY. It listens in the abstract namespace, where the X library looks first."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    for number in range(7000 + os.getpid() % 1000, 8000):
        if os.path.exists('/tmp/.X11-unix/X%d' % number):
            continue
        try:
            listener.bind('\0/tmp/.X11-unix/X%d' % number)
            break
        except OSError:
            continue
    listener.listen(4)
    row.callback(listener.close)
    return ':%d' % number


def stale_socket(path):
    """A socket file that nobody listens on any more, as a compositor that crashed leaves it."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.close()


def silent_socket(path):
    """A socket that takes connections and never answers; kept open until it is closed."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(4)
    return listener


def where_it_waits(pid):
    """Each thread of a program that hangs and what it waits in, for the failure's message; its
    stacks too where gdb is installed."""
    lines = []
    task = '/proc/%d/task' % pid
    for tid in sorted(os.listdir(task), key=int):
        def read(name):
            try:
                with open(os.path.join(task, tid, name)) as f:
                    return f.read().strip()
            except OSError:
                return '?'
        lines.append('thread %s %s: %s' % (tid, read('comm'), read('wchan')))
    if shutil.which('gdb'):
        lines.append(subprocess.run(['gdb', '-p', str(pid), '-batch', '-ex', 'thread apply all bt 20'],
                                    capture_output=True, text=True, timeout=60).stdout)
    return '\n'.join(lines)


class FrontEndChoice(unittest.TestCase):
    def setUp(self):
        self.display = XDisplay()
        self.addCleanup(self.display.close)
        self.workdir = tempfile.mkdtemp(prefix='zb-front-end-')
        self.addCleanup(lambda: [os.remove(os.path.join(self.workdir, n)) for n in os.listdir(self.workdir)])

    def wayland(self, kind, name, row):
        """A Wayland display of the kind asked for, at name in the runtime folder, until the row ends."""
        path = os.path.join(self.display.runtime, name)
        if kind == 'stale':
            stale_socket(path)
        elif kind == 'silent':
            row.callback(silent_socket(path).close)
        else:
            compositor = Compositor(self.display, name, kind)
            row.callback(compositor.close)
            return compositor
        return None

    def start(self, x, wayland, platform, stdin, row):
        env = dict(self.display.env, LANG='C.UTF-8', LC_ALL='C.UTF-8')
        if x == 'silent':
            env['DISPLAY'] = silent_x_server(row)
        elif x is None:
            del env['DISPLAY']
        if wayland:
            env['WAYLAND_DISPLAY'] = wayland
        if platform:
            env['QT_QPA_PLATFORM'] = platform
        process = subprocess.Popen([PROGRAM], env=env, cwd=self.workdir, stdin=subprocess.PIPE if stdin else
                                   subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        row.callback(process.wait)
        row.callback(process.kill)
        process.answers = stdin
        return process

    def wait_exit(self, process):
        """Exit code, standard output and standard error; a start that hangs fails here."""
        try:
            out, err = process.communicate(process.answers, timeout=60)
        except subprocess.TimeoutExpired:
            self.fail('the program still runs after 60 s\n' + where_it_waits(process.pid))
        return process.returncode, out.decode(errors='replace'), err.decode(errors='replace')

    def answered_on_x(self, process):
        """The window on the X display, its question and closing box answered there."""
        d = self.display
        d.wait_window('Zerbant v1.03')
        for title, key in ((QUESTION, 'Escape'), (CLOSING, 'Return')):
            window = d.wait_window(title)
            d.wait_for(lambda: d.run('xdotool', 'windowfocus', '--sync', str(window)).returncode == 0,
                       'the focus on ' + title)
            d.run('xdotool', 'key', key)
            d.wait_for(lambda: not d.windows(title) or process.poll() is not None, title + ' to close')
        return self.wait_exit(process)

    def answered_on_wayland(self, process, compositor):
        """The window inside weston, answered with Escape through weston's keyboard until the program
        ends: Escape leaves the question and closes the closing box, and does nothing in the window."""
        d = self.display
        window = compositor.window()

        def on_wayland():
            with open('/proc/%d/maps' % process.pid) as maps:
                return 'libqwayland' in maps.read()
        d.wait_for(on_wayland, "Qt's Wayland plugin in the program")
        self.assertEqual(d.windows('Zerbant v1.03'), [], 'a window on the X display')
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            d.run('xdotool', 'windowfocus', '--sync', str(window))
            d.run('xdotool', 'key', 'Escape')
            time.sleep(0.5)
        return self.wait_exit(process)

    def test_each_start_finds_a_front_end_that_answers(self):
        # (what, the X display (answers, silent or none), the Wayland display, QT_QPA_PLATFORM, standard input, front end found)
        cases = (
            ('a stale Wayland socket', None, 'stale', None, b'\n', 'terminal'),
            ('an X server that never answers', 'silent', None, None, b'\n', 'terminal'),
            ('a Wayland socket that never answers', None, 'silent', None, b'\n', 'terminal'),
            ('a compositor without a keyboard', None, 'headless', None, b'\n', 'terminal'),
            ('a compositor with a keyboard', None, 'x11', None, None, 'wayland'),
            ('a working X display beside a stale Wayland socket', 'answers', 'stale', None, None, 'x11'),
            ('Wayland asked for, but its socket is stale: X', 'answers', 'stale', 'wayland', None, 'x11'),
            ('Wayland asked for and answering, X too: Wayland', 'answers', 'x11', 'wayland', None, 'wayland'),
            ('neither display', None, None, None, b'\n', 'terminal'),
            ('no display and no terminal either', None, 'stale', None, None, 'message'),
        )
        for number, (what, x, kind, platform, stdin, found) in enumerate(cases):
            with self.subTest(what), contextlib.ExitStack() as row:
                name = 'wayland-zb-%d' % number if kind else None
                compositor = self.wayland(kind, name, row) if kind else None
                process = self.start(x, name, platform, stdin, row)
                if found == 'x11':
                    code, out, err = self.answered_on_x(process)
                elif found == 'wayland':
                    code, out, err = self.answered_on_wayland(process, compositor)
                else:
                    code, out, err = self.wait_exit(process)
                if found == 'message':
                    self.assertEqual(code, 1, err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertIn('no display', err)
                    continue
                self.assertEqual(code, 0, err)
                # The terminal front end writes the dialogue to standard output; a window writes nothing there.
                self.assertEqual(CLOSING in out, found == 'terminal', out[-300:])


if __name__ == '__main__':
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
