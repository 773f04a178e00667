"""Bad answers, failing saves, short memory and close requests, played through the scripted runners."""
import os
import pwd
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from answer_rule import rule
from builds import BUILDS, LIMITS, programs_from
from factorials import digit_count
from result_layout import ResultFileChecks
from texts import (ATTENTION, CANNOT_OPEN, CLOSING, FAILED, FINISHED, NO_MEMORY, NOT_SAVED, SAVED,
                   STARTED, STATUS_ABORTED, STATUS_SAVED, STATUS_ZERO, warning)
from transcript import Transcript

RUNNERS = {}  # build name -> runner path, from the command line


def play(runner, script, cwd, prefix=(), timeout=300):
    """Runs the runner (behind an optional command prefix) on a script kept in cwd."""
    path = os.path.join(cwd, '.hardening-%d.script' % random.getrandbits(48))
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(script) + '\n')
    os.chmod(path, 0o644)
    try:
        done = subprocess.run(list(prefix) + [runner, path], capture_output=True, timeout=timeout, cwd=cwd)
    finally:
        os.unlink(path)
    # Answers may hold any byte: keep line breaks to the transcript's own LF.
    text = re.sub('[\x0b\x0c\x1c-\x1e\x85\u2028\u2029]', '?', done.stdout.decode('utf-8', errors='replace'))
    t = Transcript(text, done.returncode)
    t.raw = done.stdout
    t.stderr = done.stderr.decode(errors='replace')
    return t


def said(t, text):
    """Whether the transcript holds text, as UTF-8 or, where conversion failed, as code page 932."""
    return text.encode('utf-8') in t.raw or text.encode('cp932') in t.raw


def boxes(t):
    return [(b['title'], b['text']) for b in t.boxes()]


class Checks(ResultFileChecks, unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='hardening-')
        os.chmod(self.folder, 0o755)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def as_nobody(self):
        """The command prefix that runs a program as the user nobody (skips where that cannot be)."""
        if os.geteuid() != 0 or not shutil.which('setpriv'):
            self.skipTest('needs root and setpriv to act as nobody')
        return ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups']

    def assert_normal_end(self, t, status):
        self.assertEqual(t.returncode, 0, t.stderr)
        self.assertEqual(t.closing_box()['text'], status + CLOSING)
        self.assertTrue(t.text.endswith('[end]\n[exit] 0\n'))

    def assert_polls_only_at_checks(self, t):
        """Every poll comes right after a progress line, between the start line and the end clocks."""
        started = finished = False
        previous = None
        for kind, item in t.events:
            if kind == 'screen' and item:
                started = started or STARTED in item
                finished = finished or any(re.search(r'! : \d+桁$', row) for row in item)
            if kind == 'poll':
                self.assertTrue(started and not finished, 'poll outside the loop')
                self.assertEqual(previous[0], 'screen')
                self.assertRegex(previous[1][-1], r'^\d\d:\d\d:\d\d  \[ \d+ \]  \d+桁$')
            if kind != 'box' or ATTENTION not in item:
                previous = (kind, item)


class Answers(Checks):
    """Random byte strings as answers: each gets the warning and the question again, or is taken."""

    @staticmethod
    def random_answer(rng):
        kind = rng.randrange(6)
        if kind == 0:
            return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 14)))
        if kind == 1:  # a lead byte of code page 932 without its trail byte, at the end
            return str(rng.randrange(1, 10 ** rng.randrange(1, 8))).encode() + bytes([rng.choice([0x81, 0x9F, 0xE0, 0xFC])])
        if kind == 2:
            digits = bytearray(str(rng.randrange(10 ** 9)).encode())
            digits.insert(rng.randrange(len(digits) + 1), 0)
            return bytes(digits)
        if kind == 3:
            return b'0' * rng.randrange(0, 9) + str(rng.choice([1000000, 1000001, 2500000, 2500001])).encode()
        if kind == 4:  # very long
            return rng.choice([b'7', b'\x81', b'\x00', b'1 ']) * rng.randrange(50000, 100001)
        return bytes(rng.choice(b'0123456789 +-.\r\n\t\x00\x81\x82\x4f\x5c\xff') for _ in range(rng.randrange(1, 12)))

    def test_random_answers_in_both_builds(self):
        rng = random.Random(1227)
        for build, runner in RUNNERS.items():
            limit = LIMITS[build]
            for round_ in range(12):
                with self.subTest(build=build, round=round_):
                    answers = []
                    while len(answers) < 150:
                        a = self.random_answer(rng)
                        if a and rule(a, limit) < 0:
                            answers.append(a)
                    # The last answer: taken (a small run, or zero), or no answer at all.
                    last = rng.choice([b'0', str(rng.randrange(1, 3000)).encode(), b'0' * 8 + b'5', None])
                    script = ['input-hex ' + a.hex() for a in answers]
                    script += ['input-hex ' + last.hex(), 'save cancel'] if last else []
                    t = play(runner, script, self.folder)
                    kinds = [k for k, _ in t.events if k in ('input', 'box', 'title')]
                    expected = ['input', 'box'] * len(answers) + ['input']
                    taken = rule(last, limit) if last else None
                    expected += ['title'] if taken else []
                    self.assertEqual(kinds[:len(expected)], expected)
                    for title, text in boxes(t)[:len(answers)]:
                        self.assertEqual((title, text), ('Error!', warning(limit)))
                    if taken:
                        self.assertEqual(t.of('title'), ['[title] "%s - %d!"' % (BUILDS[build]['title'], taken)])
                        digits = digit_count(taken)
                        self.assertTrue(any(re.search(r' %d! : %d桁$' % (taken, digits), row)
                                            for row in t.print_ends()))
                        self.assert_normal_end(t, '')
                    elif last == b'0':
                        self.assert_normal_end(t, STATUS_ZERO)
                    else:
                        self.assert_normal_end(t, '')
                    self.assertEqual(os.listdir(self.folder), [])


class Saving(Checks):
    """Paths that cannot be created: the alert, a new choice, and the result saved to a good one."""

    def save_after(self, build, n, bad, good, prefix=(), plain=True):
        """Plays a run whose chosen paths fail one after another before good; checks what was met,
        and, where good is a plain file, what it holds."""
        t = play(RUNNERS[build], ['input %d' % n] + ['save ' + p for p in bad + [good]], self.folder, prefix)
        expected = [('Alert !!', CANNOT_OPEN)] * len(bad) + [('計算終了', STATUS_SAVED + CLOSING)]
        self.assertEqual(boxes(t), expected, t.stderr)
        self.assertEqual(t.print_ends().count(FAILED), len(bad))
        self.assertEqual(t.print_ends()[-2], SAVED)
        self.assertEqual(len(t.of('save')), len(bad) + 1)
        self.assert_normal_end(t, STATUS_SAVED)
        if plain:
            self.assert_result_file(good if good.startswith('/') else self.path(good), n)
        return t

    def test_paths_that_cannot_be_created(self):
        with open(self.path('a file'), 'w'):
            pass
        os.mkfifo(self.path('pipe without reader'))
        os.symlink(self.path('missing', 'x.txt'), self.path('dangling'))
        os.symlink('dangling', self.path('loop'))
        os.symlink(self.path('self'), self.path('self'))
        bad = [self.path('a file', 'under a file.txt'),  # a folder that is a plain file
               self.path('pipe without reader'),          # would block for ever if opened blocking
               self.path('dangling'),                      # a link into a folder that does not exist
               self.path('loop'),                          # a link to that link
               self.path('self'),                          # a link to itself
               self.path('x' * 300 + '.txt'),              # a name longer than a folder entry can be
               self.path('a.txt') + '\0.evil']             # a NUL, where the system would cut the name
        for build in RUNNERS:
            with self.subTest(build=build):
                good = self.path('good-%s.txt' % build)
                self.save_after(build, 2000, bad, good)
                self.assertEqual(stat.S_ISFIFO(os.lstat(self.path('pipe without reader')).st_mode), True)
                self.assertEqual(os.path.getsize(self.path('a file')), 0)
                self.assertFalse(os.path.exists(self.path('missing')))
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(['a file', 'pipe without reader', 'dangling', 'loop', 'self', 'good-tristep.txt',
                                 'good-duostep.txt']))

    def test_links_at_the_chosen_name(self):
        # A link is followed as the kernel's protected_symlinks rule would, whatever the system's
        # setting: never another user's link in a world-writable sticky folder such as /tmp. A link
        # followed leads to the file replaced, in its own folder; the link stays as it was.
        nobody = self.as_nobody()
        targets = self.path('targets')
        os.mkdir(targets)
        cases = [  # (folder mode, folder owned by nobody, link made by nobody, relative link, followed)
            (0o1777, False, True, False, False),
            (0o1777, False, False, True, True),
            (0o1777, True, True, False, True),
            (0o0777, False, True, True, True)]
        for i, (mode, folder_by_nobody, link_by_nobody, relative, followed) in enumerate(cases):
            with self.subTest(folder=oct(mode), folder_by_nobody=folder_by_nobody, link_by_nobody=link_by_nobody):
                folder = self.path('links-%d' % i)
                os.mkdir(folder)
                os.chmod(folder, mode)
                if folder_by_nobody:
                    os.chown(folder, pwd.getpwnam('nobody').pw_uid, -1)
                target = os.path.join(targets, 'old-%d.txt' % i)
                with open(target, 'wb') as f:
                    f.write(b'old')
                link = os.path.join(folder, 'result.txt')
                pointed = os.path.join('..', 'targets', os.path.basename(target)) if relative else target
                subprocess.run((nobody if link_by_nobody else []) + ['ln', '-s', pointed, link], check=True)
                good = self.path('good-%d.txt' % i)
                if followed:
                    self.save_after('duostep', 1000, [], link)
                    self.assert_result_file(target, 1000)
                else:
                    self.save_after('duostep', 1000, [link], good)
                    with open(target, 'rb') as f:
                        self.assertEqual(f.read(), b'old')
                self.assertEqual(os.readlink(link), pointed)
                self.assertEqual(os.listdir(folder), ['result.txt'])
        self.assertEqual(len(os.listdir(targets)), len(cases))

    def test_pipes_and_devices_are_written_in_place(self):
        # Neither is replaced by a plain file, and no new file appears in /dev.
        fifo = self.path('pipe')
        os.mkfifo(fifo)
        # The reader is open before the program and read after it: the result fits the pipe's buffer.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        devices = sorted(os.listdir('/dev'))
        try:
            self.save_after('tristep', 1000, [], fifo, plain=False)
            with open(self.path('from the pipe'), 'wb') as f:
                f.write(os.read(reader, 1 << 20))
        finally:
            os.close(reader)
        self.assert_result_file(self.path('from the pipe'), 1000)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.save_after('duostep', 1000, [], '/dev/null', plain=False)
        info = os.lstat('/dev/null')
        self.assertTrue(stat.S_ISCHR(info.st_mode))
        self.assertEqual((os.major(info.st_rdev), os.minor(info.st_rdev)), (1, 3))
        self.assertEqual(sorted(os.listdir('/dev')), devices)

    def test_files_that_only_the_folder_or_only_the_file_lets_nobody_write(self):
        nobody = self.as_nobody()
        # A file anyone may write in a folder that takes no new file: written in place.
        locked = self.path('locked')
        os.mkdir(locked)
        open_file = os.path.join(locked, 'open.txt')
        with open(open_file, 'wb') as f:
            f.write(b'old' * 10000)
        os.chmod(open_file, 0o666)
        os.chmod(locked, 0o555)
        # A file nobody may not write in a folder anyone may write to: not replaced either.
        shared = self.path('shared')
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        kept = os.path.join(shared, 'kept.txt')
        with open(kept, 'wb') as f:
            f.write(b'old')
        os.chmod(kept, 0o644)
        self.save_after('duostep', 1500, [kept], open_file, nobody)
        self.assertEqual(os.listdir(locked), ['open.txt'])
        self.assertEqual(os.stat(open_file).st_uid, 0)  # the same file, rewritten
        with open(kept, 'rb') as f:
            self.assertEqual(f.read(), b'old')
        self.assertEqual(os.listdir(shared), ['kept.txt'])

    def test_read_only_folder_for_an_unprivileged_user(self):
        nobody = self.as_nobody()
        locked = self.path('locked')
        os.mkdir(locked, 0o555)
        os.chmod(locked, 0o555)
        writable = self.path('writable')
        os.mkdir(writable)
        os.chmod(writable, 0o777)
        # Both the proposed name in the locked folder and another name there fail.
        t = play(RUNNERS['duostep'], ['input 1500', 'save ' + os.path.join(locked, '1500.txt'),
                                      'save ' + os.path.join(locked, 'other.txt'), 'save ' + writable + '/1500.txt'],
                 self.folder, nobody)
        self.assertEqual(boxes(t)[:2], [('Alert !!', CANNOT_OPEN)] * 2, t.stderr)
        self.assert_normal_end(t, STATUS_SAVED)
        self.assertEqual(os.listdir(locked), [])
        self.assert_result_file(os.path.join(writable, '1500.txt'), 1500)

    def test_read_only_mount(self):
        if os.geteuid() != 0:
            self.skipTest('mounting needs root')
        mount = self.path('read-only mount')
        os.mkdir(mount)
        with open(os.path.join(mount, 'old.txt'), 'wb') as f:
            f.write(b'old')
        if subprocess.run(['mount', '--bind', mount, mount], capture_output=True).returncode != 0:
            self.skipTest('cannot bind-mount here')
        self.addCleanup(subprocess.run, ['umount', '-l', mount])
        if subprocess.run(['mount', '-o', 'remount,bind,ro', mount], capture_output=True).returncode != 0:
            self.skipTest('cannot remount read-only here')
        for build in RUNNERS:
            with self.subTest(build=build):
                # A new file and an existing one (which must not be cut) both fail as root too.
                self.save_after(build, 1200, [os.path.join(mount, '1200.txt'), os.path.join(mount, 'old.txt')],
                                self.path('saved-%s.txt' % build))
                with open(os.path.join(mount, 'old.txt'), 'rb') as f:
                    self.assertEqual(f.read(), b'old')

    def test_long_paths(self):
        # Linux takes paths far over 259 bytes as long as each name fits 255: then it is saved,
        # and the console shortens the path it shows. A longer name fails and is chosen again.
        deep = self.path(*(['folder-%02d-' % i + 'd' * 20 for i in range(12)]))
        os.makedirs(deep)
        long_path = os.path.join(deep, 'result.txt')
        self.assertGreater(len(long_path.encode()), 259)
        t = self.save_after('tristep', 3000, [os.path.join(deep, 'n' * 256)], long_path)
        self.assertEqual(t.print_ends()[-1], '--> "%s"' % (long_path[:39 - len('result.txt')] + '.../result.txt'))

    def test_names_outside_code_page_932(self):
        for build, name in (('duostep', '結果😀.txt'), ('tristep', '결과 계산.txt')):
            with self.subTest(build=build, name=name):
                t = self.save_after(build, 1000, [], name)
                self.assertEqual(os.listdir(self.folder).count(name), 1)
                # Kanji are kept, what code page 932 lacks is "?" on the console.
                shown = {'結果😀.txt': '結果?.txt', '결과 계산.txt': '?? ??.txt'}[name]
                self.assertEqual(t.print_ends()[-1], '--> "%s"' % shown)
                os.remove(self.path(name))


class Memory(Checks):
    """The number's memory, or the fast engine's scratch, cannot be had."""

    def assert_no_memory_ending(self, t):
        self.assertEqual(boxes(t), [('Error!', NO_MEMORY), ('計算終了', CLOSING)], t.stderr)
        self.assertEqual(t.of('save'), [])
        self.assertEqual(t.of('poll'), [])
        self.assertNotIn(STARTED, t.text)
        self.assert_normal_end(t, '')

    def test_injected_failures(self):
        for build, runner in RUNNERS.items():
            for line in ('alloc-fail 1', 'alloc-fail 2'):
                with self.subTest(build=build, fail=line):
                    t = play(runner, ['input 5000', line, 'save accept'], self.folder)
                    self.assertEqual(len(t.of('alloc')), 1)
                    self.assert_no_memory_ending(t)
                    self.assertEqual(os.listdir(self.folder), [])
            with self.subTest(build=build, fail='alloc-fail 3'):
                # A run has two blocks only: a third failure never comes, and the run is whole.
                t = play(runner, ['input 5000', 'alloc-fail 3', 'save accept'], self.folder)
                self.assertEqual(t.of('alloc'), [])
                self.assert_normal_end(t, STATUS_SAVED)
                self.assert_result_file(self.path('5000.txt'), 5000)
                os.remove(self.path('5000.txt'))

    def limited(self, kib):
        return ['bash', '-c', 'ulimit -v %d; exec "$0" "$@"' % kib]

    def smallest_limit_for_a_start(self, runner):
        """The least address space (KiB, in steps of 256) in which the program runs n = 1 cleanly."""
        for kib in range(4096, 65536, 256):
            done = subprocess.run(self.limited(kib) + [runner, os.devnull], capture_output=True, timeout=60)
            try:
                text = done.stdout.decode('utf-8')
            except UnicodeDecodeError:
                continue  # the code page conversion could not be loaded yet
            if done.returncode == 0 and 'プログラムを終了します。' in text:
                t = play(runner, ['input 1', 'save cancel'], self.folder, self.limited(kib))
                if t.returncode == 0 and '1! = 1' in t.text and not t.of('alloc'):
                    return kib
        with open(runner, 'rb') as f:
            if b'__asan_init' in f.read():
                self.skipTest('a sanitizer build reserves far more address space than any small limit')
        self.fail('the program never started under any limit')

    def test_real_limit_too_small_for_the_number(self):
        for build, runner in RUNNERS.items():
            with self.subTest(build=build):
                start = self.smallest_limit_for_a_start(runner)
                # The number at the limit needs 2.5 or 6.6 MB: 1 MB over what a start needs is short of it.
                t = play(runner, ['input %d' % LIMITS[build], 'save accept'], self.folder, self.limited(start + 1024))
                self.assert_no_memory_ending(t)
                self.assertEqual(os.listdir(self.folder), [])

    def test_every_limit_ends_normally(self):
        # Between too little for the number and enough for everything, each run must end with
        # the memory box or a whole result: never a crash, never a file left half made.
        n = 20000
        runner = RUNNERS['tristep']
        start = self.smallest_limit_for_a_start(runner)
        outcomes = []
        for kib in range(start, start + 6144, 256):
            target = self.path('%d.txt' % n)
            t = play(runner, ['input %d' % n, 'save accept'], self.folder, self.limited(kib))
            with self.subTest(limit_kib=kib):
                self.assertEqual(t.returncode, 0, 'crashed under %d KiB: %s' % (kib, t.stderr.strip()))
                self.assertTrue(t.raw.endswith(b'[end]\n[exit] 0\n'))
                try:
                    t.raw.decode('utf-8')
                except UnicodeDecodeError as e:
                    self.fail('a text reached the screen unconverted under %d KiB: %r' % (kib, t.raw[e.start - 40:e.end + 20]))
                if said(t, STATUS_SAVED.rstrip('\r')):
                    outcomes.append('saved')
                    self.assert_result_file(target, n)
                elif ('Error!', NO_MEMORY) in boxes(t):
                    outcomes.append('no memory')
                    self.assert_no_memory_ending(t)
                    self.assertFalse(os.path.exists(target), 'a file is left that the run did not report')
                else:
                    outcomes.append('not saved')
                    self.assertTrue(said(t, NOT_SAVED))
                    self.assertFalse(os.path.exists(target), 'a file is left that the run did not report')
            if os.path.exists(target):
                os.remove(target)
        self.assertIn('saved', outcomes)


class CloseRequests(Checks):
    """A close request at each progress check, several at once, and none outside the loop."""

    n = 12000  # twelve progress checks in each build

    def checks(self, build):
        """Progress checks of the run: one per threshold 999, 1999, ... up to the last pass value."""
        last_pass = self.n - BUILDS[build]['per_pass'] + 1
        return (last_pass - 999) // 1000 + 1

    def test_confirmed_at_each_check(self):
        for build, runner in RUNNERS.items():
            checks = self.checks(build)
            self.assertGreaterEqual(checks, 11)
            for k in range(1, checks + 1):
                with self.subTest(build=build, check=k):
                    t = play(runner, ['input %d' % self.n, 'save accept', 'close %d' % k, 'box ok'], self.folder)
                    self.assertEqual(len(t.of('poll')), k)
                    self.assertEqual([b for b in boxes(t) if b[0] == ATTENTION], [
                        (ATTENTION, '計算が完了していませんが、終了してもよろしいですか？')])
                    self.assertEqual(t.print_ends()[-3:], ['計算を中止しました', '', NOT_SAVED])
                    self.assertNotIn(FINISHED, t.text)
                    self.assert_polls_only_at_checks(t)
                    self.assert_normal_end(t, STATUS_ABORTED)
                    self.assertEqual(os.listdir(self.folder), [])  # the chosen file was never made

    def test_cancelled_at_every_check_then_confirmed_at_the_last(self):
        for build, runner in RUNNERS.items():
            with self.subTest(build=build):
                checks = self.checks(build)
                script = ['input %d' % self.n, 'save accept'] + ['close %d' % k for k in range(1, checks + 1)]
                t = play(runner, script + ['box cancel'] * (checks - 1) + ['box ok'], self.folder)
                self.assertEqual(len(t.of('poll')), checks)
                self.assertEqual([b[0] for b in boxes(t)], [ATTENTION] * checks + ['計算終了'])
                self.assert_polls_only_at_checks(t)
                self.assert_normal_end(t, STATUS_ABORTED)
                self.assertEqual(os.listdir(self.folder), [])

    def test_cancelled_every_time_the_result_is_whole(self):
        for build, runner in RUNNERS.items():
            with self.subTest(build=build):
                # A bare "close" is a request at every poll; with no answers left Enter takes Cancel.
                t = play(runner, ['input %d' % self.n, 'save accept', 'close'], self.folder)
                self.assertEqual([b[0] for b in boxes(t)], [ATTENTION] * self.checks(build) + ['計算終了'])
                self.assert_polls_only_at_checks(t)
                self.assert_normal_end(t, STATUS_SAVED)
                self.assert_result_file(self.path('%d.txt' % self.n), self.n)
                os.remove(self.path('%d.txt' % self.n))

    def test_requests_queued_at_one_check_count_once(self):
        # The scripted window holds one pending close request per poll, as a toolkit merges them.
        for build, runner in RUNNERS.items():
            with self.subTest(build=build):
                t = play(runner, ['input %d' % self.n, 'save cancel'] + ['close 3'] * 5 + ['box cancel'] * 5,
                         self.folder)
                self.assertEqual([b[0] for b in boxes(t)], [ATTENTION, '計算終了'])
                self.assertEqual([p for p in t.of('poll') if 'close' in p], ['[poll] 3 -> close request'])
                self.assert_normal_end(t, '')

    def test_no_check_no_poll(self):
        # A run whose last pass value is below 999 never looks at the window: the request is never seen.
        for build, n in (('tristep', 1000), ('duostep', 999)):
            with self.subTest(build=build):
                t = play(RUNNERS[build], ['input %d' % n, 'save accept', 'close', 'box ok'], self.folder)
                self.assertEqual(t.of('poll'), [])
                self.assert_normal_end(t, STATUS_SAVED)
                self.assert_result_file(self.path('%d.txt' % n), n)


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    RUNNERS.update(programs)
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
