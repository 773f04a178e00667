"""What a shell script gets from the Linux programs: the command line's answers before any window or
question, the saved file's full path on standard output, and the README's own lines that find the
file and take the plain digits out of it.

Usage: test_scripts.py tristep=PATH duostep=PATH runner=PATH VERSION README [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from builds import BUILDS, programs_from
from factorials import factorial_digits
from texts import CLOSING

PROGRAMS = {}  # tristep, duostep and the duostep runner, from the command line
VERSION = README = ''

NO_DISPLAY = {'DISPLAY': '', 'WAYLAND_DISPLAY': '', 'LANG': 'C.UTF-8', 'LC_ALL': 'C.UTF-8'}


def start(program, arguments, cwd, **streams):
    """The program started as from a shell without a display, standard input empty unless given."""
    streams.setdefault('stdin', subprocess.DEVNULL)
    return subprocess.run([PROGRAMS[program]] + arguments, cwd=cwd, env=dict(os.environ, **NO_DISPLAY),
                          capture_output='stdout' not in streams, timeout=120, **streams)


def readme_line(start_of_line):
    """The one code line of the README that begins with start_of_line."""
    with open(README, encoding='utf-8') as f:
        found = [line.strip() for line in f if line.startswith('    ' + start_of_line)]
    assert len(found) == 1, 'the README shows %d lines beginning %r' % (len(found), start_of_line)
    return found[0]


class Folder(unittest.TestCase):
    def setUp(self):
        self.cwd = os.path.realpath(tempfile.mkdtemp(prefix='zb-scripts-'))
        self.addCleanup(shutil.rmtree, self.cwd, ignore_errors=True)


class CommandLine(Folder):
    def test_help_and_version_answer_at_once(self):
        for name, build in BUILDS.items():
            version = '%s %s (tristep-duostep %s)\n' % (name, build['title'], VERSION)
            # The first argument decides, as with a GNU program that stops at --help.
            for arguments in (['--help'], ['-h'], ['--help', '--bogus'], ['--version'], ['--version', '-h']):
                with self.subTest(program=name, arguments=arguments):
                    done = start(name, arguments, self.cwd)
                    # A dialogue would have shown its banner and, with nothing to read, failed.
                    self.assertEqual((done.returncode, done.stderr), (0, b''))
                    text = done.stdout.decode('ascii')
                    if arguments[0] == '--version':
                        self.assertEqual(text, version)
                        continue
                    self.assertTrue(text.startswith('Usage: %s [--help | --version]\n' % name), text)
                    for said in ('n! exactly', 'from 0 to %d,' % build['limit'], 'window', 'terminal', 'n.txt',
                                 'current directory', 'documents folder', 'full path', 'man %s\n' % name):
                        self.assertIn(said, text)
                    self.assertLess(max(len(line) for line in text.splitlines()), 80)
                    self.assertEqual(os.listdir(self.cwd), [])

    def test_any_other_argument_is_refused_in_one_line(self):
        for name in BUILDS:
            for arguments in (['--bogus'], ['1000'], ['-'], ['--'], [''], ['--helpme'], ['-H'], ['--version=2'],
                              ['--bogus', '--help']):
                with self.subTest(program=name, arguments=arguments):
                    done = start(name, arguments, self.cwd)
                    self.assertEqual((done.returncode, done.stdout), (2, b''))
                    self.assertEqual(done.stderr.decode().split('\n'),
                                     ["%s: unknown argument '%s' (see %s --help)" % (name, arguments[0], name), ''])

    def test_an_answer_that_cannot_be_written_is_a_failure(self):
        with open('/dev/full', 'wb') as full:
            for arguments in (['--help'], ['--version']):
                with self.subTest(arguments=arguments):
                    done = start('duostep', arguments, self.cwd, stdout=full, stderr=subprocess.PIPE)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr, b'duostep: standard output could not be written\n')


class CommandLineOnADisplay(unittest.TestCase):
    def test_help_opens_no_window_where_a_display_is_reachable(self):
        from xdisplay import XDisplay
        display = XDisplay()
        self.addCleanup(display.close)
        for arguments in (['--help'], ['--version'], ['--bogus']):
            with self.subTest(arguments=arguments):
                program = display.spawn([PROGRAMS['duostep']] + arguments)
                # A window would wait for its answer: the program would not end.
                self.assertEqual(program.wait(timeout=60), 2 if arguments == ['--bogus'] else 0)
                self.assertTrue(program.stdout.read() if arguments != ['--bogus'] else program.stderr.read())


class SavedPath(Folder):
    def test_the_readmes_line_finds_the_saved_file(self):
        line = readme_line('path=$(')
        # The line as a user types it, with the programs on the PATH and a display at hand.
        env = dict(os.environ, PATH=os.path.dirname(PROGRAMS['duostep']) + os.pathsep + os.environ['PATH'],
                   DISPLAY=os.environ.get('DISPLAY', ':0'))
        done = subprocess.run(['bash', '-c', line + '\nprintf %s "$path"'], cwd=self.cwd, env=env,
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode(), os.path.join(self.cwd, '1000.txt'))
        self.assertTrue(os.path.isfile(os.path.join(self.cwd, '1000.txt')))

    def test_the_path_is_the_last_line_only_when_a_file_was_saved(self):
        os.mkdir(os.path.join(self.cwd, 'sub'))
        # (answers, the file saved relative to the folder started in, or None)
        cases = [(b'1000\n\n', '1000.txt'), (b'1000\nsub/r.txt\n', 'sub/r.txt'), (b'1000\n./r\n', 'r'),
                 (b'1000\n', None), (b'0\n', None), (b'\n', None)]
        for answers, saved in cases:
            with self.subTest(answers=answers):
                done = start('tristep', [], self.cwd, input=answers, stdin=None)
                self.assertEqual((done.returncode, done.stderr), (0, b''))
                lines = done.stdout.decode('utf-8').split('\n')
                if saved is None:
                    self.assertEqual(lines[-4:], [CLOSING, '  [ OK ]', '  (Enter で閉じる)', ''])
                    self.assertFalse(any(line.startswith('/') for line in lines))
                    continue
                self.assertEqual(lines[-3:], ['  (Enter で閉じる)', os.path.join(self.cwd, saved), ''])
                self.assertTrue(os.path.isfile(os.path.join(self.cwd, saved)))


class PlainDigits(Folder):
    def test_the_readmes_line_gives_every_digit_and_nothing_else(self):
        line = readme_line("sed -n '2,")
        self.assertIn('1000.txt', line)
        # 1000! has markers; 41! and 96! fill their first line (which is then empty); 3532! has
        # 11000 digits, its first line a marker alone; 1! is one digit.
        for n in (1000, 41, 96, 3532, 1):
            with self.subTest(n=n):
                script = os.path.join(self.cwd, 'script')
                with open(script, 'w') as f:
                    f.write('input %d\nsave accept\n' % n)
                made = subprocess.run([PROGRAMS['runner'], script], cwd=self.cwd, capture_output=True, timeout=120)
                self.assertEqual(made.returncode, 0, made.stderr)
                # Read back under a UTF-8 locale, as most shells are, where the file's Japanese is no text.
                done = subprocess.run(['bash', '-c', line.replace('1000', str(n))], cwd=self.cwd,
                                      env=dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8'), capture_output=True,
                                      timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b''))
                with open(os.path.join(self.cwd, '%d.digits' % n)) as f:
                    self.assertEqual(f.read(), factorial_digits(n))


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    PROGRAMS.update(programs)
    VERSION, README = rest[:2]
    unittest.main(argv=sys.argv[:1] + rest[2:], verbosity=2)
