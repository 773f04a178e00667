"""Random answers typed into the terminal front end through a pseudo-terminal.

Each answer must end with the warning box and the question again, or with a run: never a crash, a
hang or an answer taken that the rule rejects. The warning is closed by any key that closes a box,
and the terminal is resized now and then, as a user may at any time.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from answer_rule import rule
from builds import LIMITS, programs_from
from factorials import digit_count
from pty_terminal import PtyTerminal

PROGRAMS = {}  # build name -> executable, from the command line
QUESTION = '[n ! の計算]'.encode()
WARNING = '[Error!]'.encode()
RUN = 'の計算を行います｜'.encode()
SAVE = '[出力ファイルの指定]'.encode()
CLOSING = '[計算終了]'.encode()


def random_typing(rng):
    """Printable bytes only (control keys edit or cancel): digits, ASCII, UTF-8 and broken UTF-8."""
    kind = rng.randrange(5)
    if kind == 0:
        return str(rng.randrange(10 ** rng.randrange(1, 11))).encode() + rng.choice([b'', b' ', b'.5', b'e3'])
    if kind == 1:
        return bytes(rng.randrange(0x80, 0x100) for _ in range(rng.randrange(1, 8)))  # mostly invalid UTF-8
    if kind == 2:
        return rng.choice(['１２３', '一〇〇', '٣', '12３', '⁵', '😀7']).encode()
    if kind == 3:
        return b'0' * rng.randrange(2, 9) + rng.choice([b'', b'0', b'1000001', b'2500001'])
    return bytes(rng.choice(b'0123456789 +-.,xe\xc3\xa9\xe3\x81\x82\xf0\x9f') for _ in range(rng.randrange(1, 14)))


class TerminalAnswers(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='hardening-term-')
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def session(self, build, rng, count):
        limit = LIMITS[build]
        answers = []
        while len(answers) < count:
            typed = random_typing(rng)
            if rule(typed, limit) < 0:
                answers.append(typed)
        answers.insert(rng.randrange(len(answers)), b'9' * 5000)  # a long answer, key by key
        final = str(rng.randrange(1, 2500)).encode()
        term = PtyTerminal(self, PROGRAMS[build], self.folder)
        # Sizes at which every marker fits one row.
        sizes = [(40, 12), (80, 24), (200, 60), (57, 19)]
        mark = 0
        for typed in answers + [final]:
            term.wait_for(mark, QUESTION)
            mark = len(term.output)
            if rng.randrange(4) == 0:
                term.resize(*rng.choice(sizes))
            term.send(typed + b'\r')
            seen = term.wait_for(mark, WARNING, RUN, CLOSING)
            verdict = rule(typed, limit)
            self.assertEqual(seen, WARNING if verdict < 0 else RUN, 'answer %r' % typed)
            mark = term.output.find(seen, mark) + len(seen)
            if seen == WARNING:
                term.send(rng.choice([b'\r', b'\x1b', b'\x03', b'\x04']))  # Enter, Escape, Ctrl+C, Ctrl+D
        term.wait_for(mark, SAVE)
        mark = len(term.output)
        term.send(b'\x1b')  # no file: the run goes on and ends with the closing box
        term.resize(*rng.choice(sizes))
        term.wait_for(mark, CLOSING, timeout=60)
        digits = digit_count(int(final))
        term.wait_for(0, ('%d! : %d桁' % (int(final), digits)).encode())
        mark = len(term.output)
        term.send(b'\r')
        try:
            code = term.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.fail('the program did not end after its closing box')
        self.assertEqual(code, 0)
        self.assertEqual(os.listdir(self.folder), [])

    def test_random_answers_in_both_builds(self):
        rng = random.Random(20081227)
        for build in PROGRAMS:
            with self.subTest(build=build):
                self.session(build, rng, 80)


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    PROGRAMS.update(programs)
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
