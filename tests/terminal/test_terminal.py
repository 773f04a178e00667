"""The programs in a text terminal: driven through tmux, read back from what its pane shows."""
import fcntl
import os
import re
import shlex
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import resource
import time
import unicodedata
import unittest

from builds import BUILDS, programs_from
from factorials import summary_value
from holding import process_state, stopped
from pty_terminal import PtyTerminal, REDRAW
from result_layout import ResultFileChecks
import terminal_job
from terminal_job import close_request_at_next_check, waiting_for_input
from texts import CLOSING, CLOSING_TITLE, NOT_SAVED, QUESTION, SAVE_TITLE, prompt, warning
from xdisplay import XDisplay

PROGRAMS = {}  # build name -> executable, from the command line

NO_DISPLAY = ['env', '-u', 'DISPLAY', '-u', 'WAYLAND_DISPLAY', 'LANG=C.UTF-8', 'LC_ALL=C.UTF-8']


class Pane:
    """One program in its own tmux server; after it ends, the shell shows its exit code and stty.

    env adds NAME=VALUE settings for the program; stderr is a file for its standard error. With
    shell, the program is typed at the prompt of an interactive shell, which has job control."""

    count = 0

    def __init__(self, test, program, cwd, width=80, height=30, env=(), stderr=None, shell=False):
        Pane.count += 1
        self.test = test
        self.socket = 'zbterm-%d-%d' % (os.getpid(), Pane.count)
        fd, self.modes = tempfile.mkstemp(prefix='zbterm-modes-')
        os.close(fd)
        test.addCleanup(os.remove, self.modes)
        # A job of its own, so that a run can be held at a check (terminal_job.py); a shell with
        # job control makes it one itself.
        job = [] if shell else [sys.executable, terminal_job.__file__]
        run = shlex.join(NO_DISPLAY + list(env) + job + [program])
        if stderr:
            run += ' 2>' + shlex.quote(stderr)
        script = '%s; rc=$?; stty -a > %s; echo "[exit $rc]"' % (run, shlex.quote(self.modes))
        env = dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8')
        # The shell ignores the Ctrl+C meant for the program (a trap, so the program gets the default).
        if shell:
            start = "env PS1='$ ' bash --norc --noprofile -i"
        else:
            start = 'sh -c %s' % shlex.quote('trap : INT; %s; sleep 600' % script)
        self.tmux('new-session', '-d', '-s', 'zb', '-x', str(width), '-y', str(height), '-c', cwd, start, env=env)
        test.addCleanup(self.tmux, 'kill-server', check=False)
        if shell:
            # One job with the lines after it, so that they wait for the program whether it stops or not.
            self.wait_for('$')
            self.type('(%s)' % script)
            self.keys('Enter')

    def tmux(self, *args, check=True, env=None):
        return subprocess.run(['tmux', '-u', '-f', '/dev/null', '-L', self.socket] + list(args), env=env,
                              capture_output=True, text=True, check=check).stdout

    def screen(self):
        return [row.rstrip() for row in self.tmux('capture-pane', '-p').split('\n')]

    def wait_for(self, *texts, timeout=30):
        """The screen rows once every one of texts is in them."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            shown = '\n'.join(rows)
            if all(t in shown for t in texts):
                return rows
            if time.monotonic() > deadline:
                self.test.fail('never shown: %r\nscreen:\n%s' % (texts, shown))
            time.sleep(0.05)

    def wait_until(self, check, what, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if check(rows):
                return rows
            if time.monotonic() > deadline:
                self.test.fail('never %s\nscreen:\n%s' % (what, '\n'.join(rows)))
            time.sleep(0.05)

    def type(self, text):
        self.tmux('send-keys', '-l', text)

    def keys(self, *names):
        self.tmux('send-keys', *names)

    def resize(self, width, height):
        """As a user resizes the terminal: the program gets SIGWINCH."""
        self.tmux('resize-window', '-t', 'zb', '-x', str(width), '-y', str(height))

    def cursor_visible(self):
        return self.tmux('display-message', '-p', '#{cursor_flag}').strip() == '1'

    def polling(self, timeout=30):
        """poll(what) for terminal_job: a moment's wait, or the test fails after timeout seconds."""
        deadline = time.monotonic() + timeout

        def poll(what):
            if time.monotonic() > deadline:
                self.test.fail('never %s\nscreen:\n%s' % (what, '\n'.join(self.screen())))
            time.sleep(0.01)
        return poll

    def close_at_next_check(self, key):
        """Answers the open dialog with key, and a Ctrl+C's close request waits for the run's next
        progress check, however fast the run is."""
        tty = self.tmux('display-message', '-p', '#{pane_tty}').strip()
        close_request_at_next_check(tty, self.pid(), lambda: self.keys(key), self.polling())

    def question_after_ctrl_c(self, key):
        """The save dialog answered with key and Ctrl+C at the run's first progress check: the screen
        with the question to stop, and the pass value of that check."""
        self.close_at_next_check(key)
        rows = self.wait_for('[Attention!]  警告', '計算が完了していませんが、終了してもよろしいですか？')
        return rows, progress(rows)[-1]

    def goes_on_from(self, seen):
        self.wait_until(lambda rows: '[Attention!]' not in '\n'.join(rows) and progress(rows)
                        and progress(rows)[-1] > seen, 'went on after Cancel')

    def pid(self):
        """The program's process (the child of the pane's shell)."""
        shell = self.tmux('display-message', '-p', '#{pane_pid}').strip()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            for entry in os.listdir('/proc'):
                try:
                    with open('/proc/%s/stat' % entry) as f:
                        fields = f.read().rsplit(')', 1)[1].split()
                except (OSError, IndexError):
                    continue
                if fields[1] == shell:
                    return int(entry)
            time.sleep(0.05)
        self.test.fail('no program process under the pane')

    def finish(self, code=0):
        """Waits for the end and checks that the terminal was given back as it was found."""
        rows = self.wait_until(lambda rows: any(re.fullmatch(r'\[exit \d+\]', r) for r in rows), 'ended')
        self.test.assertIn('[exit %d]' % code, rows)
        with open(self.modes) as f:
            modes = f.read().split()
        for mode in ('echo', 'icanon', 'isig', 'icrnl', 'ixon'):
            self.test.assertIn(mode, modes)
        self.test.assertTrue(self.cursor_visible())
        return rows


def written_out(text):
    """text as the terminal shows a path: each control character written out, C style."""
    named = {'\a': '\\a', '\b': '\\b', '\t': '\\t', '\n': '\\n', '\v': '\\v', '\f': '\\f', '\r': '\\r',
             '\x1b': '\\e'}
    return ''.join(named.get(c, '\\x%02X' % ord(c)) if ord(c) < 0x20 or c == '\x7f' else c for c in text)


def progress(rows):
    """The pass values of the progress lines on the screen."""
    found = [re.search(r'\[ (\d+) \]  \d+桁$', r) for r in rows]
    return [int(m.group(1)) for m in found if m]


def running(pid):
    """False once the process has ended (a zombie included)."""
    try:
        return process_state(pid) != 'Z'
    except OSError:
        return False


def input_row(rows):
    """The edit row of the open dialog."""
    return [r for r in rows if r.startswith('>')][-1]


def window_and_dialog(rows, dialog_title):
    """The screen's rows in two: the window's, then the open dialog's (from its title row on)."""
    while rows and not rows[-1]:
        rows = rows[:-1]
    starts = [i for i, r in enumerate(rows) if r.startswith(dialog_title)]
    return (rows[:starts[-1]], rows[starts[-1]:]) if starts else (rows, [])


def squeezed(rows):
    """Rows as one text without spaces: the same at any width, however its lines wrapped."""
    return ''.join(rows).replace(' ', '')


def redrawn(rows, width, reference, dialog_title, whole):
    """True when the screen shows reference (a screen of the same window and dialog) drawn again at
    width: the title bar at the top and only there, every row short of the last column, the dialog
    whole, and above it all the window's rows (whole) or the newest of them."""
    window, dialog = window_and_dialog(rows, dialog_title)
    ref_window, ref_dialog = window_and_dialog(reference, dialog_title)
    if not window or window[0] != ref_window[0] or sum(ref_window[0] in r for r in rows) != 1:
        return False
    if any(len(r.encode('cp932')) > width - 1 for r in rows):
        return False
    body, ref_body = squeezed(window[1:]), squeezed(ref_window[1:])
    return squeezed(dialog) == squeezed(ref_dialog) and (body == ref_body if whole else body and ref_body.endswith(body))


class Dialogue(ResultFileChecks, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='zbterm-')
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def start(self, build='duostep', **size):
        return Pane(self, PROGRAMS[build], self.dir, **size)

    def test_a_run_with_the_proposed_file_after_a_rejected_answer(self):
        for name, build in BUILDS.items():
            with self.subTest(build=name):
                for old in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, old))
                p = self.start(name)
                rows = p.wait_for('ｎの値を入力してください (整数ｎ：0-%d)' % build['limit'])
                # The window: its title bar, then the banner, then the dialog beneath.
                self.assertEqual(rows[:6], [' ' + build['title'], '', build['banner'], '  ' + '-' * 45,
                                            ' ' * 34 + '2008.12.27', '  ' + '-' * 45])
                p.type('10x0')
                p.keys('Enter')
                rows = p.wait_for('[Error!]  警告', warning(build['limit']))
                p.keys('Enter')
                rows = p.wait_for('n ! の計算')
                self.assertEqual(input_row(rows), '>', 'the field starts empty again')
                self.assertNotIn('[Error!]', '\n'.join(rows))
                p.type('1000')
                p.keys('Enter')
                path = os.path.join(os.path.realpath(self.dir), '1000.txt')
                rows = p.wait_for('[出力ファイルの指定]', '出力ファイル (*.txt)')
                self.assertEqual(input_row(rows), '> ' + path)
                p.keys('Enter')
                rows = p.wait_for('[計算終了]  情報', '計算結果を出力しました。')
                self.assertEqual(rows[0], ' %s - 1000!' % build['title'])
                summary = '1000! = ' + summary_value(1000)
                shown = '\n'.join(rows)
                for line in ('******  計算終了  ******', summary, '計算結果詳細を保存しました。'):
                    self.assertIn(line, shown)
                self.assertIn(CLOSING, shown)
                p.keys('Enter')
                rows = p.finish()
                # The console's last nine lines stay on the screen; the closing box is gone, and
                # the saved file's path is the program's last line.
                self.assertNotIn('[計算終了]', '\n'.join(rows))
                self.assertEqual(rows[rows.index('[exit 0]') - 2:rows.index('[exit 0]')], ['--> "%s"' % path, path])
                self.assert_result_file(path, 1000)

    def test_no_answer_at_the_first_question_ends_at_once(self):
        for key in ('Escape', 'C-d', 'C-c'):
            with self.subTest(key=key):
                p = self.start()
                p.wait_for('n ! の計算')
                p.keys(key)
                rows = p.wait_for('[計算終了]')
                box = rows[rows.index('[計算終了]  情報'):]
                self.assertEqual(box[1:4], [CLOSING, '  [ OK ]', '  (Enter で閉じる)'])
                p.keys('Enter')
                p.finish()

    def test_ctrl_c_during_a_run_asks_and_only_ok_stops_it(self):
        # Each answer in a run of its own, asked at its first progress check.
        def asked():
            p = self.start('duostep')
            p.wait_for('n ! の計算')
            p.type('2500000')
            p.keys('Enter')
            p.wait_for('[出力ファイルの指定]')
            # A file is chosen, but an aborted run must not create it.
            rows, seen = p.question_after_ctrl_c('Enter')
            return p, rows

        def went_on_to_the_end(p):
            rows = p.wait_for('[計算終了]')
            shown = '\n'.join(rows)
            self.assertNotIn('計算を中止しました', shown)
            self.assertIn('計算結果を出力しました。\n' + CLOSING, shown)
            p.keys('Enter')
            p.finish()
            os.remove(os.path.join(self.dir, '2500000.txt'))

        with self.subTest(answer='Enter'):
            p, rows = asked()
            buttons = [r for r in rows if 'OK' in r and 'キャンセル' in r][0]
            self.assertIn('[ キャンセル ]', buttons, 'Cancel is the default')
            p.keys('Enter')
            went_on_to_the_end(p)
        for answer, keys in (('Left, then Enter', ['Left', 'Enter']), ('a second Ctrl+C', ['C-c'])):
            with self.subTest(answer=answer):
                # Cancel stays the default however the question was opened; a second Ctrl+C stops.
                p, rows = asked()
                for key in keys:
                    if key == 'Enter':
                        p.wait_for('[ OK ]')
                    p.keys(key)
                rows = p.wait_for('[計算終了]')
                shown = '\n'.join(rows)
                i = rows.index('計算を中止しました')
                self.assertEqual(rows[i:i + 3], ['計算を中止しました', '', NOT_SAVED])
                self.assertIn('計算は中止されました。\n' + CLOSING, shown)
                p.keys('Enter')
                p.finish()
                self.assertEqual(os.listdir(self.dir), [])

    def test_each_key_the_stop_questions_hint_names_does_what_it_says(self):
        # The hint is read off the screen: its first row names the default, any further row goes on
        # with more keys. Keys for a choice only move it, keys for an answer close the box at once,
        # and keys the hint does not name do nothing. Each answer is given in a run of its own, asked
        # at its first progress check.
        def question():
            p = self.start('duostep')
            p.wait_for('n ! の計算')
            p.type('2500000')
            p.keys('Enter')
            p.wait_for('[出力ファイルの指定]')
            rows, seen = p.question_after_ctrl_c('Escape')
            return p, rows, seen

        def chosen(rows):
            buttons = [r for r in rows if 'OK' in r and 'キャンセル' in r][:1]
            return [b for b in ('OK', 'キャンセル') if '[ %s ]' % b in ''.join(buttons)]

        p, rows, seen = question()
        first = [i for i, r in enumerate(rows) if re.fullmatch(r'  既定: (\S+)  \((.*)\)', r)][0]
        hint = re.fullmatch(r'  既定: (\S+)  \((.*)\)', rows[first])
        self.assertEqual(chosen(rows), [hint.group(1)])
        groups = hint.group(2).split('  ')
        for row in rows[first + 1:]:
            more = re.fullmatch(r'  \((.*)\)', row)
            if not more:
                break
            groups += more.group(1).split('  ')
        # "もう一度" (once more) is no key: the key after it is the one that opened the question.
        tmux_names = {'←→': ['Left', 'Right'], 'Esc': ['Escape'], 'Ctrl+C': ['C-c'], 'もう一度': []}
        keys = {}
        for group in groups:
            names, meaning = group.split(': ')
            keys.setdefault(meaning, []).extend(k for name in names.split(' ') for k in tmux_names.get(name, [name]))
        self.assertIn('C-c', keys['OK'], 'the hint says that a second Ctrl+C stops')
        self.assertEqual(sorted(keys), sorted(['選択', '決定', 'OK', 'キャンセル']))
        self.assertEqual(keys['決定'], ['Enter'])

        named = {k.lower() for ks in keys.values() for k in ks}
        p.type(''.join(c for c in 'abcdefghijklmnopqrstuvwxyz0123456789 ' if c not in named))
        for key in keys['選択']:
            before = chosen(p.screen())
            p.keys(key)
            rows = p.wait_until(lambda rows: '[Attention!]' in '\n'.join(rows) and chosen(rows) != before,
                                'moved the choice with %s' % key)
        self.assertEqual(chosen(rows), [hint.group(1)], 'the keys for a choice move it back and forth')

        answers = [(meaning, key) for meaning in ('決定', 'キャンセル', 'OK') for key in keys[meaning]]
        for i, (meaning, key) in enumerate(answers):
            with self.subTest(key=key):
                if i > 0:
                    p, rows, seen = question()
                self.assertEqual(chosen(rows), ['キャンセル'])
                p.keys(key)
                if meaning != 'OK':
                    p.goes_on_from(seen)
                    continue
                p.wait_for('計算を中止しました', '計算は中止されました。')
                p.keys('Enter')
                p.finish()

    def test_ctrl_c_answers_as_escape_in_the_warning_the_save_dialog_and_the_closing_box(self):
        for key in ('Escape', 'C-c'):
            with self.subTest(key=key):
                p = self.start()
                p.wait_for('n ! の計算')
                p.type('x')
                p.keys('Enter')
                p.wait_for('[Error!]  警告')
                p.keys(key)
                rows = p.wait_until(lambda rows: '[Error!]' not in '\n'.join(rows) and '[n ! の計算]' in '\n'.join(rows),
                                    'asked again after the warning')
                self.assertEqual(input_row(rows), '>')
                p.type('1000')
                p.keys('Enter')
                p.wait_for('[出力ファイルの指定]')
                p.keys(key)
                # No file: the run goes on and says so.
                rows = p.wait_for('[計算終了]  情報')
                self.assertIn('******  計算終了  ******', rows)
                self.assertIn(NOT_SAVED, rows)
                p.keys(key)
                rows = p.finish()
                self.assertNotIn('[計算終了]', '\n'.join(rows))
                self.assertEqual(os.listdir(self.dir), [])

    def test_a_resize_redraws_the_whole_screen(self):
        # Held at a dialog, the terminal takes each size in turn: the screen then shows what it
        # showed before, wrapped for the new width, from the title bar at the top, with no stale row
        # and nothing pushed out of view, and the dialog goes on from there. The question to stop
        # holds a run, so that the sizes change during it. (width, height, whether all of the
        # window fits beneath its title bar)
        sizes = [(40, 12, False), (200, 60, True), (80, 24, True)]
        p = self.start('duostep', width=80, height=24)
        p.wait_for('n ! の計算')
        p.type('7')
        reference = p.wait_for('> 7')
        typed = '7'
        for (width, height, whole), digit in zip(sizes, '012'):
            with self.subTest(dialog='input box', size=(width, height)):
                p.resize(width, height)
                p.wait_until(lambda rows: redrawn(rows, width, reference, '[n ! の計算]', whole),
                             'redrawn at %dx%d' % (width, height))
                # Drawn in place again from there on.
                p.type(digit)
                reference = reference[:reference.index('> ' + typed)] + ['> ' + typed + digit]
                typed += digit
                p.wait_until(lambda rows: redrawn(rows, width, reference, '[n ! の計算]', whole),
                             'typed %s at %dx%d' % (digit, width, height))
        p.keys('C-u')
        p.type('2500000')
        p.keys('Enter')
        p.wait_for('[出力ファイルの指定]')
        reference, seen = p.question_after_ctrl_c('Escape')
        for width, height, whole in sizes:
            with self.subTest(dialog='question to stop', size=(width, height)):
                p.resize(width, height)
                rows = p.wait_until(lambda rows: redrawn(rows, width, reference, '[Attention!]', whole),
                                    'redrawn at %dx%d' % (width, height))
        self.assertEqual(rows, reference, 'back at its first size, the screen is as it was')
        # Resized again as the run goes on to its end, then held by the closing box.
        p.keys('c')
        p.resize(40, 12)
        p.wait_for('[計算終了]  情報')
        p.resize(200, 60)
        # There the title bar and the console's nine lines fit, each on a row of its own.
        reference = p.wait_until(lambda rows: len(window_and_dialog(rows, '[計算終了]')[0]) == 10,
                                 'redrawn at 200x60')
        window, dialog = window_and_dialog(reference, '[計算終了]')
        self.assertTrue(window[0].startswith(' Zerbant v1.03 - 2500000!'))
        self.assertEqual(sum('Zerbant' in r for r in reference), 1)
        self.assertIn('******  計算終了  ******', window)
        self.assertEqual(dialog[1:], [CLOSING, '  [ OK ]', '  (Enter で閉じる)'])
        for width, height, whole in sizes[:1] + sizes[2:]:
            with self.subTest(dialog='closing box', size=(width, height)):
                p.resize(width, height)
                p.wait_until(lambda rows: redrawn(rows, width, reference, '[計算終了]', whole),
                             'redrawn at %dx%d' % (width, height))
        p.keys('Enter')
        p.finish()

    def test_in_a_small_terminal_nothing_scrolls_out_of_view(self):
        # At 40x12 the window and a dialog are taller than the screen: the oldest rows beneath the
        # title bar give way, and nothing of the program's reaches the scrollback.
        p = self.start('duostep', width=40, height=12)
        # (typed, then Enter, before it; what then shows, down to its last row)
        steps = [(None, ['[n ! の計算]', '>']), ('1000', ['[出力ファイルの指定]', '1000.txt']),
                 ('', ['[計算終了]  情報', '(Enter で閉じる)'])]
        for answer, shown in steps:
            if answer is not None:
                p.type(answer)
                p.keys('Enter')
            rows = p.wait_for(*shown)
            self.assertEqual(p.tmux('display-message', '-p', '#{history_size}').strip(), '0', '\n'.join(rows))
            self.assertTrue(rows[0].startswith(' Zerbant v1.03'), rows)
            self.assertEqual(sum('Zerbant' in r for r in rows), 1, rows)
        p.keys('Enter')
        p.finish()
        self.assert_result_file(os.path.join(os.path.realpath(self.dir), '1000.txt'), 1000)

    def test_rows_drawn_for_a_wider_terminal_than_it_now_is_stay_in_place(self):
        # A terminal made narrower shows the program's next rows before its new size reaches the
        # program (tmux, for one, tells it a moment later): rows made for the old width must not
        # wrap, or each redraw lands a row lower and pushes the rows above into the scrollback. The
        # moment is held: the pane is 50 columns wide while the program is told it is still 80.
        p = self.start('duostep', width=80, height=12)
        reference = p.wait_for('n ! の計算')
        p.resize(50, 12)
        tty = os.open(p.tmux('display-message', '-p', '#{pane_tty}').strip(), os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, tty)
        size = lambda: struct.unpack('HHHH', fcntl.ioctl(tty, termios.TIOCGWINSZ, bytes(8)))
        p.wait_until(lambda rows: size()[1] == 50 and redrawn(rows, 50, reference, '[n ! の計算]', True),
                     'redrawn at 50 columns')
        scrolled = p.tmux('display-message', '-p', '#{history_size}').strip()  # tmux's own rewrap of the rows
        fcntl.ioctl(tty, termios.TIOCSWINSZ, struct.pack('HHHH', 12, 80, 0, 0))
        before = ''
        for typed in ['1', '12', '123', '12', '1', ''] * 2:
            if len(typed) > len(before):
                p.type(typed[-1])
            else:
                p.keys('BSpace')
            before = typed
            rows = p.wait_until(lambda rows: input_row(rows) == ('> ' + typed).rstrip(), 'typed %r' % typed)
            self.assertEqual(p.tmux('display-message', '-p', '#{history_size}').strip(), scrolled, '\n'.join(rows))
            self.assertEqual(rows[0], ' Zerbant v1.03', rows)
            self.assertEqual(sum('Zerbant' in r for r in rows), 1, rows)
        p.keys('Escape')
        p.wait_for('[計算終了]  情報')
        p.keys('Enter')
        p.finish()

    def test_a_latin1_terminal_shows_full_width_letters_plain_and_one_question_mark_for_what_it_lacks(self):
        locales = tempfile.mkdtemp(prefix='zbterm-locales-')
        self.addCleanup(shutil.rmtree, locales, ignore_errors=True)
        subprocess.run(['localedef', '-i', 'en_US', '-f', 'ISO-8859-1', os.path.join(locales, 'en_US.ISO-8859-1')],
                       check=True, capture_output=True)

        def shown(text):
            """Each character as Latin-1 has it, else as its compatibility form (ＬＴ as LT) where
            Latin-1 has that, else "?"."""
            def one(c):
                for form in (c, unicodedata.normalize('NFKC', c)):
                    try:
                        form.encode('latin-1')
                        return form
                    except UnicodeEncodeError:
                        pass
                return '?'
            return ''.join(one(c) for c in text)

        p = self.start('duostep', env=['LOCPATH=' + locales, 'LANG=en_US.ISO-8859-1', 'LC_ALL=en_US.ISO-8859-1'])
        rows = p.wait_for(shown('[n ! の計算]'))
        for line in ('[n ! の計算]   Enter: OK  Esc: 取消', 'ｎの値を入力してください (整数ｎ：0-2500000)'):
            self.assertIn(shown(line), rows)
        p.type('1000')
        p.keys('Enter')
        rows = p.wait_for(shown('[出力ファイルの指定]'))
        for line in (' 1000! の計算を行います｜', '  概算桁数 = 2568 桁', '保存するファイル (Enter: 保存  Esc: 取消'):
            self.assertIn(shown(line), '\n'.join(rows))
        p.keys('Escape')
        rows = p.wait_for(shown('[計算終了]  情報'))
        for line in ('******  計算終了  ******', NOT_SAVED, CLOSING):
            self.assertIn(shown(line), rows)
        # The four time lines, told apart by their labels.
        labels = [r.split(' = ')[0] for r in rows if r.endswith(')') and ' = ' in r]
        self.assertEqual(labels, [shown(label) for label in ('所要時間', 'ＬＴ時間', 'ＥＭ時間', 'ＱＰ時間')])
        self.assertEqual(labels[1:], ['LT??', 'EM??', 'QP??'])
        p.keys('Enter')
        p.finish()

    def test_the_input_line_moves_and_edits_as_readline_does(self):
        # Each case from an empty field: (keys, tmux names or text to type, in turn; the row then,
        # with | where the cursor stands). Typed text goes in at the cursor.
        cases = [(['12345', 'Left', 'Left', '9'], '> 1239|45'),
                 (['12345', 'Home', '9', 'End', '8'], '> 9123458|'),
                 (['12345', 'C-a', 'Right', 'Delete', 'C-e', 'BSpace'], '> 134|'),
                 (['12345', 'Left', 'Left', 'BSpace', 'C-u'], '> |45'),
                 (['あいう', 'Left', 'Left', 'Delete', 'Left', 'Left', 'え'], '> え|あう'),
                 (['12', 'Left', 'Left', 'Left', 'Right', 'Right', 'Right', 'Right', '3'], '> 123|'),
                 (['99', 'Home', '1', 'Delete', 'Right', '000'], '> 19000|')]
        p = self.start('duostep')
        p.wait_for('n ! の計算')
        for keys, expected in cases:
            with self.subTest(keys=keys):
                for key in keys:
                    if key[0] in '0123456789あいうえ':
                        p.type(key)
                    else:
                        p.keys(key)
                row = expected.replace('|', '')
                rows = p.wait_until(lambda rows: input_row(rows) == row, 'shown %r' % expected)
                cursor = int(p.tmux('display-message', '-p', '#{cursor_x}'))
                self.assertEqual(len(expected[:expected.index('|')].encode('cp932')), cursor, rows)
            if keys != cases[-1][0]:
                p.keys('End', 'C-u')
                p.wait_until(lambda rows: input_row(rows) == '>', 'cleared')
        # The answer is the line as edited.
        p.keys('Enter')
        p.wait_for(' 19000! の計算を行います｜', '[出力ファイルの指定]')
        # In the save dialog the keys that move end the selection, and the path is edited where
        # the cursor stands: here 19000.txt becomes ab.txt.
        p.keys('End', 'Left', 'Left', 'Left', 'Left', 'BSpace', 'BSpace', 'BSpace', 'BSpace', 'BSpace')
        p.type('ab')
        path = os.path.join(os.path.realpath(self.dir), 'ab.txt')
        p.wait_until(lambda rows: input_row(rows) == '> ' + path, 'edited to ab.txt')
        p.keys('Enter')
        p.wait_for('[計算終了]')
        p.keys('Enter')
        p.finish()
        self.assertEqual(os.listdir(self.dir), ['ab.txt'])

    def test_ctrl_z_in_a_dialog_stops_the_program_and_fg_draws_it_again(self):
        p = Pane(self, PROGRAMS['duostep'], self.dir, shell=True)
        p.wait_for('n ! の計算')
        p.type('12')
        p.wait_for('> 12')
        p.keys('C-z')
        rows = p.wait_for('Stopped')
        self.assertTrue(p.cursor_visible(), 'the terminal is given back while the program is stopped')
        self.assertEqual([r for r in rows if r][-1], '$', 'the shell has the terminal')
        p.type('fg')
        p.keys('Enter')

        def after_fg(rows):
            fg = [i for i, r in enumerate(rows) if r == '$ fg']
            return rows[fg[-1] + 1:] if fg else []
        # Drawn again beneath the shell's lines, the answer as it was, and typed on from there.
        rows = p.wait_until(lambda rows: '> 12' in after_fg(rows), 'drawn again after fg')
        self.assertIn(' Zerbant v1.03', after_fg(rows))
        p.type('3')
        p.keys('Enter')
        p.wait_for(' 123! の計算を行います｜', '[出力ファイルの指定]')
        p.keys('Escape')
        p.wait_for('[計算終了]')
        p.keys('Enter')
        p.finish()

    def test_save_dialog_rules_and_multibyte_editing(self):
        with open(os.path.join(self.dir, '結果'), 'w') as f:
            f.write('an older file, replaced without a question\n')
        p = self.start('tristep')
        p.wait_for('n ! の計算')
        # Backspace takes off the whole three-byte character, so the answer is a plain 5.
        p.type('あ')
        p.wait_for('> あ')
        p.keys('BSpace')
        p.type('5')
        p.keys('Enter')
        p.wait_for('[出力ファイルの指定]')
        p.type('no such folder/5.txt')
        p.keys('Enter')
        rows = p.wait_for('フォルダがありません: no such folder')
        self.assertEqual(input_row(rows), '> no such folder/5.txt')
        # Typing replaces the proposed text; the name gets no extension.
        p.type('結果x')
        p.keys('BSpace')
        p.wait_for('> 結果')
        p.keys('Enter')
        rows = p.wait_for('[計算終了]')
        self.assertIn('--> "結果"', rows)
        self.assertIn('5! = 120', rows)
        p.keys('Enter')
        p.finish()
        self.assertEqual(sorted(os.listdir(self.dir)), ['結果'])
        with open(os.path.join(self.dir, '結果'), 'rb') as f:
            self.assertIn(b'120', f.read())

    def test_wrapped_rows_in_a_narrow_terminal_are_redrawn_in_place(self):
        # At 24 columns the console lines and the question wrap; every redraw and every erased
        # dialog must still land on the rows it drew, leaving nothing behind.
        p = self.start('duostep', width=24, height=40)
        p.wait_for('n ! の計算')
        p.type('2500000')
        p.keys('Enter')
        p.wait_for('[出力ファイルの指定]')
        # Asked at the first progress check, answered Cancel, and asked again at the next one.
        passes = lambda rows: [int(m) for r in rows for m in re.findall(r'\[ (\d+) \]', r)]
        p.close_at_next_check('Escape')
        first = passes(p.wait_for('[Attention!]'))
        p.close_at_next_check('c')
        p.wait_until(lambda rows: '[Attention!]' in '\n'.join(rows) and max(passes(rows) or [0]) > max(first),
                     'asked again at a later check')
        p.keys('o')
        p.wait_for('[計算終了]')
        p.keys('Enter')
        rows = p.finish()
        shown = rows[:rows.index('[exit 0]')]
        self.assertEqual([r for r in shown if r.startswith(' Zerbant')], [' Zerbant v1.03 - 25000'])
        self.assertTrue(all(len(r.encode('cp932')) <= 23 for r in shown))
        # The six console lines of the aborted run, each wrapped, and nothing else.
        lines = [' 2500000! の計算を行います｜', '  概算桁数 = 14909118 桁', '  作業領域 : 6626320 bytes',
                 '******  計算開始  ******', '計算を中止しました', '', NOT_SAVED]
        self.assertEqual(''.join(shown[1:]).replace(' ', ''), ''.join(lines).replace(' ', ''))

    def test_terminal_is_given_back_on_sigterm(self):
        p = self.start()
        p.wait_for('n ! の計算')
        os.kill(p.pid(), signal.SIGTERM)
        p.finish(128 + signal.SIGTERM)


class Answers(unittest.TestCase):
    """What comes from outside the program: a long paste, a path with control characters."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='zbterm-')
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def test_a_paste_is_drawn_once_and_kept_just_past_the_longest_answer(self):
        term = PtyTerminal(self, PROGRAMS['duostep'], self.dir)
        term.wait_for(0, QUESTION.encode())
        term.send(b'5\r')
        term.wait_for(0, SAVE_TITLE.encode())
        pid = term.process.pid

        def paste(data):
            """data pasted while the program is held, so that all of it waits for the program at
            once: what the program wrote for it before it waited for the next key."""
            while not waiting_for_input(pid):
                term.read_some(0.01)
            since = len(term.output)
            with stopped(pid):
                term.send(data)
            while term.unread_input() or not waiting_for_input(pid):
                term.read_some(0.01)
            term.drain()
            return term.output[since:]

        # 5000 bytes in two pastes, each less than the terminal's input queue holds. The path takes
        # them up to one byte past the longest answer (4095 bytes): it ends in "abcdefg".
        for data in (b'a' * 3000, b'a' * 1090 + b'bcdefghijk' + b'z' * 900):
            written = paste(data)
            self.assertEqual(written.count(REDRAW), 1, 'drawn once for a paste of %d bytes' % len(data))
        self.assertIn(b'aaabcdefg\x1b[J', written)
        since = len(term.output)
        term.send(b'\r')
        term.wait_for(since, 'パスが長すぎます。4095 バイトまでにしてください。'.encode())
        term.send(b'\x1b')
        term.wait_for(since, ('[%s]' % CLOSING_TITLE).encode())
        term.send(b'\r')
        self.assertEqual(term.process.wait(timeout=30), 0)
        self.assertEqual(os.listdir(self.dir), [])

    def test_control_characters_of_a_path_are_written_out(self):
        # A folder whose name would retitle the terminal, colour what follows and move a row down.
        # The path is 40 bytes: the console shows it whole, however long it is written out.
        folder = os.path.join(os.path.realpath(self.dir), 'x\x1b]0;P\x07\x1b[31m\n')
        os.mkdir(folder)
        path = os.path.join(folder, '5.txt')
        self.assertEqual(len(path.encode()), 40)
        shown = written_out(path)
        with self.subTest(output='terminal'):
            p = Pane(self, PROGRAMS['duostep'], folder)
            p.wait_for(QUESTION)
            p.type('5')
            p.keys('Enter')
            rows = p.wait_for('[%s]' % SAVE_TITLE)
            self.assertEqual(input_row(rows), '> ' + shown)
            p.keys('Enter')
            rows = p.wait_for('[%s]' % CLOSING_TITLE)
            self.assertIn('--> "%s"' % shown, rows)
            self.assertEqual(p.tmux('display-message', '-p', '#{pane_title}').strip(), 'Zerbant v1.03 - 5!')
            self.assertNotIn('\x1b[31m', p.tmux('capture-pane', '-p', '-e'))
            p.keys('Enter')
            rows = p.finish()
            # The path for a script, last of all, is written out too where a terminal shows it.
            self.assertIn(written_out(path), rows)
            self.assertNotEqual(p.tmux('display-message', '-p', '#{pane_title}').strip(), 'P')
            self.assertNotIn('\x1b[31m', p.tmux('capture-pane', '-p', '-e'))
            os.remove(path)
        with self.subTest(output='pipe'):
            out = subprocess.run(NO_DISPLAY + [PROGRAMS['duostep']], input=b'5\n\n\n', cwd=folder,
                                 capture_output=True, timeout=60)
            self.assertEqual(out.returncode, 0, out.stderr)
            # The last line is the saved file's path for a script, as the file system has it.
            for_script = path.encode() + b'\n'
            self.assertTrue(out.stdout.endswith(b'\n' + for_script), out.stdout[-200:])
            shown_lines = out.stdout[:-len(for_script)]
            lines = shown_lines.decode().split('\n')
            self.assertIn('  [%s]' % shown, lines)
            self.assertIn('--> "%s"' % shown, lines)
            self.assertNotIn(b'\x1b', shown_lines)
            self.assertTrue(os.path.exists(path))


PROGRESS = re.compile(r'\[ (\d+) \]  \d+桁'.encode())


def qp_milliseconds(output):
    """The QP time of a run's time lines (bytes of UTF-8), in milliseconds."""
    h, m, sec = re.search(r'ＱＰ時間 = (\d\d):(\d\d):(\d\d\.\d+)'.encode(), output).groups()
    return (int(h) * 3600 + int(m) * 60 + float(sec)) * 1000


class StatusLine(unittest.TestCase):
    """The progress line as the windows draw it: at most once every 30 ms (by the program's own
    clock: however fast or slow the run, its QP time bounds the count); on plain output every one,
    gathered into a write at most every 30 ms and before every question."""

    HOLD_MS = 30

    def test_drawn_in_place_at_most_once_every_30_ms(self):
        with tempfile.TemporaryDirectory(prefix='zbterm-') as cwd:
            term = PtyTerminal(self, PROGRAMS['duostep'], cwd)
            term.wait_for(0, QUESTION.encode())
            term.send(b'2500000\r')
            term.wait_for(0, SAVE_TITLE.encode())
            since = len(term.output)
            term.send(b'\x1b')
            term.wait_for(since, ('[%s]' % CLOSING_TITLE).encode(), timeout=120)
            run = term.output[since:]
            draws = [d for d in run.split(REDRAW) if PROGRESS.search(d)]
            allowed = qp_milliseconds(run) / self.HOLD_MS + 2
            self.assertLessEqual(len(draws), allowed, 'progress drawn %d times' % len(draws))
            self.assertGreater(len(draws), 0)
            term.send(b'\r')
            self.assertEqual(term.process.wait(timeout=30), 0)

    def test_plain_output_has_every_line_in_writes_at_most_every_30_ms(self):
        # Standard output a socket that keeps each write a message of its own, so that the writes
        # can be counted. Each answer goes in only once its question has come out whole.
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.addCleanup(ours.close)
        with tempfile.TemporaryDirectory(prefix='zbterm-') as cwd:
            program = subprocess.Popen(NO_DISPLAY + [PROGRAMS['duostep']], stdin=subprocess.PIPE, stdout=theirs,
                                       stderr=subprocess.DEVNULL, cwd=cwd)
            theirs.close()
            self.addCleanup(program.wait)
            self.addCleanup(program.kill)
            self.addCleanup(program.stdin.close)
            writes = []

            def until(marker):
                while marker not in b''.join(writes):
                    ours.settimeout(120)
                    message = ours.recv(1 << 20)
                    self.assertTrue(message, 'ended before %r' % marker)
                    writes.append(message)
            for question, answer in ((prompt(2500000) + '\n> ', b'2500000\n'),
                                     (SAVE_TITLE, b'\x1b\n'), ('(Enter で閉じる)', b'\n')):
                until(question.encode())
                program.stdin.write(answer)
                program.stdin.flush()
            self.assertEqual(program.wait(timeout=30), 0)
            while True:
                message = ours.recv(1 << 20)
                if not message:
                    break
                writes.append(message)
        output = b''.join(writes)
        values = [int(v) for v in PROGRESS.findall(output)]
        self.assertEqual(values, list(range(1000, values[-1] + 1, 1000)), 'every progress line, once, in order')
        self.assertGreater(values[-1], 2500000 - 1000)
        with_progress = sum(1 for w in writes if PROGRESS.search(w))
        self.assertLessEqual(with_progress, qp_milliseconds(output) / self.HOLD_MS + 2,
                             'progress lines in %d writes' % with_progress)


class Pipe(unittest.TestCase):
    def test_piped_output_has_each_line_once_and_no_control_sequences(self):
        with tempfile.TemporaryDirectory(prefix='zbterm-') as cwd:
            answers = 'abc\n\n1000\n\n\n'
            out = subprocess.run(NO_DISPLAY + [PROGRAMS['duostep']], input=answers.encode(), cwd=cwd,
                                 capture_output=True, timeout=60)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertNotIn(b'\x1b', out.stdout)
            lines = out.stdout.decode('utf-8').split('\n')
            for line in (' 1000! の計算を行います｜', '  概算桁数 = 2568 桁', '******  計算開始  ******',
                         '計算結果詳細を保存しました。', '--> "%s/1000.txt"' % os.path.realpath(cwd)):
                self.assertEqual(lines.count(line), 1, line)
            self.assertIn('0-2500000 の整数値を入力してください。', lines)
            self.assertEqual(lines.count('== Zerbant v1.03 - 1000! =='), 1)
            self.assertTrue(any(re.search(r'^\d\d:\d\d:\d\d  \[ 1000 \]  2568桁$', l) for l in lines))
            self.assertEqual(lines[-5:], [CLOSING, '  [ OK ]', '  (Enter で閉じる)', os.path.join(os.path.realpath(cwd), '1000.txt'), ''])
            self.assertTrue(os.path.exists(os.path.join(cwd, '1000.txt')))

    def test_long_answers_are_read_in_bounded_memory_and_refused_as_a_nul_in_a_path_is(self):
        # The program's data may not grow past 64 MB, less than a 50 MB line would take whole.
        # (what, answers piped in, the text that refuses it)
        too_long = '! パスが長すぎます。4095 バイトまでにしてください。'
        cases = [('a 50 MB answer for n', b'1' * (50 << 20) + b'\n\n', warning(2500000)),
                 ('a 50 MB path', b'5\n' + b'b' * (50 << 20) + b'\n\x1b\n', too_long),
                 ('a path just too long, cut after a CR', b'5\n' + b'c' * 4095 + b'\rx\n\x1b\n', too_long),
                 ('a path with a NUL', b'5\na.txt\0.evil\n\x1b\n', '! パスに使えない文字 (NUL) があります。')]

        def limit_data():
            resource.setrlimit(resource.RLIMIT_DATA, (64 << 20, 64 << 20))

        for what, answers, refusal in cases:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix='zbterm-') as cwd:
                out = subprocess.run(NO_DISPLAY + [PROGRAMS['duostep']], input=answers, cwd=cwd, capture_output=True,
                                     timeout=60, preexec_fn=limit_data)
                self.assertEqual(out.returncode, 0, out.stderr[-500:])
                lines = out.stdout.decode(errors='replace').split('\n')
                self.assertIn(refusal, lines)
                self.assertLess(len(out.stdout), 64 << 10, 'an answer is shown as far as it was kept')
                self.assertEqual(os.listdir(cwd), [])

    def test_end_of_input_is_no_answer_and_a_failure_before_the_first(self):
        # (answers piped in, or None for /dev/null; exit code; words on standard error, or None for
        # nothing there). With no display and no answer at all nothing could be asked: a failure.
        cases = [(b'', 1, ['no display', 'before the first answer']), (None, 1, ['no display', 'before the first answer']),
                 (b'\n', 0, None), (b'1000\n\n', 0, None)]
        for answers, code, words in cases:
            with self.subTest(answers=answers), tempfile.TemporaryDirectory(prefix='zbterm-') as cwd:
                stdin = {'input': answers} if answers is not None else {'stdin': subprocess.DEVNULL}
                out = subprocess.run(NO_DISPLAY + [PROGRAMS['tristep']], capture_output=True, timeout=60, cwd=cwd, **stdin)
                self.assertEqual(out.returncode, code, out.stderr)
                text = out.stdout.decode('utf-8')
                # Every box still shows as it always did, the closing box last, then the saved file.
                saved = os.path.join(os.path.realpath(cwd), '1000.txt') + '\n' if answers == b'1000\n\n' else ''
                self.assertTrue(text.endswith('\n' + CLOSING + '\n  [ OK ]\n  (Enter で閉じる)\n' + saved), text[-300:])
                self.assertEqual('計算を行います' in text, answers == b'1000\n\n')
                errors = out.stderr.decode().splitlines()
                if words is None:
                    self.assertEqual(errors, [])
                else:
                    self.assertEqual(len(errors), 1, errors)
                    for word in words:
                        self.assertIn(word, errors[0])


class InputEnds(unittest.TestCase):
    """The terminal goes away: its end is said in one line on standard error."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='zbterm-')
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def closed_after(self, answers):
        """The program on a pseudo-terminal of its own (no session's terminal, so no hang-up signal),
        closed once each (marker, typed) pair was answered: its exit code and standard error."""
        master, slave = os.openpty()
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        env.update(TERM='xterm', LANG='C.UTF-8', LC_ALL='C.UTF-8')
        program = subprocess.Popen([PROGRAMS['duostep']], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                   cwd=self.dir, env=env, start_new_session=True)
        self.addCleanup(program.wait)
        self.addCleanup(program.kill)
        os.close(slave)
        output, since = b'', 0
        for marker, typed in answers:
            while output.find(marker.encode(), since) < 0:
                self.assertTrue(select.select([master], [], [], 30)[0], 'never shown: %s' % marker)
                output += os.read(master, 65536)
            since = len(output)
            os.write(master, typed)
        os.close(master)
        code = program.wait(timeout=60)
        return code, program.stderr.read().decode().splitlines()

    def test_the_end_of_input_is_said_and_is_a_failure_before_the_first_answer(self):
        # (answers before the terminal closes, exit code, words of the one line on standard error)
        cases = [([('n ! の計算', b'')], 1, ['no display', 'before the first answer']),
                 ([('n ! の計算', b'1000\r'), ('[出力ファイルの指定]', b'')], 0, ['input ended'])]
        for answers, code, words in cases:
            with self.subTest(answers=len(answers)):
                got, errors = self.closed_after(answers)
                self.assertEqual(got, code, errors)
                self.assertEqual(len(errors), 1, errors)
                for word in words:
                    self.assertIn(word, errors[0])
                self.assertEqual(os.listdir(self.dir), [], 'no answer, no file')

    def test_a_hang_up_is_said_once(self):
        # Closing a terminal both ends its input and hangs it up; whichever the program sees first,
        # it says so once. (answers typed before, words of the line)
        cases = [([], ['no display', 'before the first answer']), (['1000'], ['input ended'])]
        for answers, words in cases:
            with self.subTest(answers=answers):
                errors = os.path.join(self.dir, 'errors')
                p = Pane(self, PROGRAMS['duostep'], self.dir, stderr=errors)
                p.wait_for('n ! の計算')
                for answer in answers:
                    p.type(answer)
                    p.keys('Enter')
                    p.wait_for('[出力ファイルの指定]')
                pid = p.pid()
                p.tmux('kill-server')
                deadline = time.monotonic() + 30
                while running(pid):
                    self.assertLess(time.monotonic(), deadline, 'the program did not end on the hang-up')
                    time.sleep(0.05)
                with open(errors, 'rb') as f:
                    lines = f.read().decode(errors='backslashreplace').splitlines()
                os.remove(errors)
                self.assertEqual(len(lines), 1, lines)
                for word in words:
                    self.assertIn(word, lines[0])


class StartUp(unittest.TestCase):
    def test_with_a_display_the_window_opens_instead(self):
        display = XDisplay()
        self.addCleanup(display.close)
        program = subprocess.Popen([PROGRAMS['duostep']], env=display.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(program.wait)
        self.addCleanup(program.kill)
        deadline = time.monotonic() + 30
        while not display.windows('Zerbant v1.03'):
            self.assertIsNone(program.poll(), 'the program ended without opening its window')
            self.assertLess(time.monotonic(), deadline, 'no window')
            time.sleep(0.1)
        program.kill()
        program.wait()
        self.assertEqual(program.stdout.read(), b'', 'nothing went to the terminal front end')


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    PROGRAMS.update(programs)
    unittest.main(argv=sys.argv[:1] + rest)
