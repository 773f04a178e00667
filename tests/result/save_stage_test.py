"""The save stage end to end through the scripted runners: real files, real failures, real full disks."""
import errno
import fcntl
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from builds import programs_from
from factorials import digit_count
from file_faults import Hold, fault_environment
from result_layout import ResultFileChecks, expected_body
from timing_texts import TIME_LABELS
from texts import (CANNOT_OPEN, CANNOT_WRITE, CLOSING, FAILED, LEFTOVER, NOT_SAVED, SAVED, STARTED, FINISHED,
                   STATUS_SAVED)
from transcript import QUOTED, Transcript, play, unquote

RUNNERS = {}  # build name -> runner path, from the command line
FAULTS = None  # the file_faults library, from the command line

TIME_LINES = 'time lines'


def shown(path):
    """The console form of an ASCII path."""
    if len(path) <= 43:
        return path
    name = path[path.rfind('/') + 1:]
    return path[:max(0, 39 - len(name))] + '.../' + name


def stage(t):
    """What the user met after the summary line: console items, boxes and save dialogs, in order."""
    events = []
    summary_seen = False
    for kind, item in t.events:
        if kind == 'screen':
            if not summary_seen:
                summary_seen = bool(item) and ('! = ' in item[-1])
                continue
            last = item[-1] if item else None
            events.append(('print', TIME_LINES if last and last.startswith('ＱＰ時間 = ') else last))
        elif summary_seen and kind == 'box':
            fields = dict((k, unquote(v)) for k, v in re.findall(r'(\w+)=' + QUOTED, item))
            events.append(('box', fields['title'], fields['text']))
        elif summary_seen and kind == 'save':
            events.append(('save', unquote(re.search(r'title=' + QUOTED, item).group(1))))
    return events


def start(runner, script, scratch, env=None, prefix=(), stdout=None):
    """Starts the runner on a script kept in scratch (never where the files under test are); the
    transcript goes to a file there unless stdout is given, so that a held run never waits for it."""
    with tempfile.NamedTemporaryFile('w', suffix='.script', dir=scratch, delete=False, encoding='utf-8') as f:
        f.write('\n'.join(script) + '\n')
    os.chmod(f.name, 0o644)
    transcript = None
    if stdout is None:
        transcript = stdout = open(f.name + '.transcript', 'w+b')
    process = subprocess.Popen(list(prefix) + [runner, f.name], stdout=stdout, stderr=subprocess.DEVNULL, env=env,
                               cwd=scratch)
    process.transcript = transcript
    return process


def transcript_of(process, timeout=600):
    process.wait(timeout=timeout)
    with process.transcript as f:
        f.seek(0)
        return Transcript(f.read().decode('utf-8'), process.returncode)


def run(runner, script, scratch, env=None, prefix=()):
    return transcript_of(start(runner, script, scratch, env, prefix))


class Checks(ResultFileChecks, unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='save-stage-')
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.scratch = tempfile.mkdtemp(prefix='save-stage-scratch-')
        os.chmod(self.scratch, 0o755)
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def start(self, *args, **kwargs):
        """start, with the program ended and its transcript closed when the test ends, however it ends."""
        process = start(*args, **kwargs)

        def end():
            if process.poll() is None:
                process.kill()
                process.wait()
            if process.transcript is not None:
                process.transcript.close()
        self.addCleanup(end)
        return process

    def small_disk(self, size):
        """A tmpfs of size bytes mounted in the test's folder (skips where that cannot be)."""
        if os.geteuid() != 0:
            self.skipTest('mounting a small tmpfs needs root')
        mount = tempfile.mkdtemp(prefix='small disk ', dir=self.folder)
        done = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%d' % size, 'tmpfs', mount], capture_output=True)
        if done.returncode != 0:
            self.skipTest('cannot mount a tmpfs here: ' + done.stderr.decode(errors='replace').strip())
        self.addCleanup(subprocess.run, ['umount', '-l', mount])
        return mount

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def assert_saved_file(self, t, n, path):
        trailer = self.assert_result_file(path, n)
        # The four time lines are written as the console showed them.
        time_lines = [row for row in t.last_screen if row.startswith(TIME_LABELS)]
        self.assertEqual(len(time_lines), 4)
        self.assertEqual(trailer[5:9], time_lines)

    def assert_closing(self, t, status):
        self.assertEqual(t.returncode, 0)
        self.assertEqual(t.closing_box()['text'], status + CLOSING)

    def write_failure_then(self, runner, n, failing, second, env=None, prefix=(), leftover=None):
        """Plays a run whose first file fails while being written; second is a path or 'cancel';
        leftover is the new file the console names as left behind, if any."""
        t = run(runner, ['input %d' % n, 'save ' + failing, 'save ' + second], self.scratch, env, prefix)
        saved = second != 'cancel'
        expected = [('print', TIME_LINES), ('print', FAILED)]
        expected += [('print', '%s"%s"' % (LEFTOVER, shown(leftover)))] if leftover else []
        expected += [('box', 'Alert !!', CANNOT_WRITE), ('save', '出力ファイルの再指定')]
        expected += [('print', SAVED), ('print', '--> "%s"' % shown(second))] if saved else [('print', ''),
                                                                                            ('print', NOT_SAVED)]
        self.assertEqual(stage(t), expected + [('box', '計算終了', (STATUS_SAVED if saved else '') + CLOSING)])
        self.assertEqual(sum(1 for s in t.screens for row in s[-1:] if row.startswith('ＱＰ時間 = ')), 1)
        if saved:
            self.assert_saved_file(t, n, second)
        self.assert_closing(t, STATUS_SAVED if saved else '')
        return t


class SaveStage(Checks):
    def test_created_where_proposed_replacing_an_old_file(self):
        for name, runner in RUNNERS.items():
            with self.subTest(build=name):
                n = 3532
                target = self.path('%d.txt' % n)
                with open(target, 'wb') as f:
                    f.write(b'x' * 100000)  # longer than the result: it must be cut, not overwritten
                old_mask = os.umask(0o022)
                try:
                    t = play(runner, ['input %d' % n, 'save accept'], cwd=self.folder)
                finally:
                    os.umask(old_mask)
                save = t.of('save')[0]
                self.assertIn('title="出力ファイルの指定" folder="%s/" name="%d.txt" type="出力ファイル (*.txt)" "*.txt"'
                              % (self.folder, n), save)
                self.assertEqual(stage(t), [('print', TIME_LINES), ('print', SAVED), ('print', '--> "%s"' % shown(target)),
                                            ('box', '計算終了', STATUS_SAVED + CLOSING)])
                self.assert_saved_file(t, n, target)
                self.assertEqual(os.stat(target).st_mode & 0o444, 0o444)
                self.assert_closing(t, STATUS_SAVED)

    def test_first_dialog_cancelled(self):
        t = play(RUNNERS['duostep'], ['input 25', 'save cancel'], cwd=self.folder)
        self.assertEqual(stage(t), [('print', TIME_LINES), ('print', ''), ('print', NOT_SAVED),
                                    ('box', '計算終了', CLOSING)])
        self.assertEqual(os.listdir(self.folder), [])
        self.assert_closing(t, '')

    def test_creation_failing_twice_then_a_file_without_extension(self):
        deep = self.path('a folder with a rather long name', 'result')
        os.makedirs(os.path.dirname(deep))
        t = play(RUNNERS['tristep'], ['input 450', 'save ' + self.path('missing', '450.txt'), 'save ' + self.folder,
                                      'save ' + deep], cwd=self.folder)
        self.assertEqual(stage(t), [('box', 'Alert !!', CANNOT_OPEN), ('save', '出力ファイルの再指定'), ('print', FAILED),
                                    ('box', 'Alert !!', CANNOT_OPEN), ('save', '出力ファイルの再指定'), ('print', FAILED),
                                    ('print', TIME_LINES), ('print', SAVED), ('print', '--> "%s"' % shown(deep)),
                                    ('box', '計算終了', STATUS_SAVED + CLOSING)])
        self.assertGreater(len(deep), 43)  # so the console shows it shortened
        self.assertEqual(sorted(os.listdir(self.folder)), ['a folder with a rather long name'])
        self.assert_saved_file(t, 450, deep)
        self.assert_closing(t, STATUS_SAVED)

    def test_creation_failing_then_cancelled(self):
        t = play(RUNNERS['duostep'], ['input 25', 'save ' + self.path('missing', '25.txt'), 'save cancel'],
                 cwd=self.folder)
        self.assertEqual(stage(t), [('box', 'Alert !!', CANNOT_OPEN), ('save', '出力ファイルの再指定'), ('print', FAILED),
                                    ('print', TIME_LINES), ('print', ''), ('print', NOT_SAVED),
                                    ('box', '計算終了', CLOSING)])
        self.assertEqual(os.listdir(self.folder), [])
        self.assert_closing(t, '')

    def test_disk_filling_up_in_the_digits(self):
        mount = self.small_disk(16384)
        n = 20000
        self.assertGreater(len(expected_body(n)), 2 * 16384)  # the disk fills long before the digits end
        old = b'yesterday\'s result\r\n' * 400  # half the disk
        for name, runner in RUNNERS.items():
            for kept in (None, old):
                with self.subTest(build=name, old_file=bool(kept)):
                    target = os.path.join(mount, 'big.txt')
                    if kept:
                        with open(target, 'wb') as f:
                            f.write(kept)
                    good = self.path('good-%s.txt' % name)
                    self.write_failure_then(runner, n, target, good)
                    # The new file is gone, the disk as free as before, an old file as it was.
                    self.assertEqual(os.listdir(mount), ['big.txt'] if kept else [])
                    if kept:
                        with open(target, 'rb') as f:
                            self.assertEqual(f.read(), kept)
                        os.remove(target)

    def test_full_device_is_kept(self):
        device = self.path('full')
        try:
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
            fd = os.open(device, os.O_WRONLY)
        except OSError as e:
            self.skipTest('cannot make and open a private full device here: %s' % e)
        try:
            os.write(fd, b'x')
            self.skipTest('the device node does not behave as a full disk here')
        except OSError as e:
            if e.errno != errno.ENOSPC:
                self.skipTest('the device node fails with %s, not ENOSPC' % errno.errorcode.get(e.errno))
        finally:
            os.close(fd)
        for second in (self.path('good.txt'), 'cancel'):
            with self.subTest(second=second):
                self.write_failure_then(RUNNERS['duostep'], 1000, device, second)
                info = os.lstat(device)
                self.assertTrue(stat.S_ISCHR(info.st_mode))
                self.assertEqual((os.major(info.st_rdev), os.minor(info.st_rdev)), (1, 7))
        self.assertEqual(sorted(os.listdir(self.folder)), ['full', 'good.txt'])


    def test_a_rejected_product_ends_as_a_run_without_a_file(self):
        for name, runner in RUNNERS.items():
            with self.subTest(build=name):
                t = run(runner, ['input 3000', 'save ' + self.path('3000.txt'), 'corrupt-result'], self.scratch)
                self.assertEqual(len(t.of('fault')), 1)
                self.assertEqual(t.print_ends()[-2:], ['', NOT_SAVED])
                self.assertEqual(os.listdir(self.folder), [])
                self.assert_closing(t, '')


class OldFileChecks(Checks):
    n = 30000  # some 133 KB of result
    old = bytes(range(256)) * 800  # longer than the result: a mix of the two would show

    def disk_with_old_file(self, mode=0o604):
        disk = tempfile.mkdtemp(prefix='disk-', dir=self.folder)
        target = os.path.join(disk, '%d.txt' % self.n)
        with open(target, 'wb') as f:
            f.write(self.old)
        os.chmod(target, mode)
        return disk, target

    def assert_old_file(self, target, mode=0o604):
        with open(target, 'rb') as f:
            self.assertTrue(f.read() == self.old, 'the old file was changed')
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), mode)
        self.assertEqual(os.listdir(os.path.dirname(target)), [os.path.basename(target)])


class Replacing(OldFileChecks):
    """A save puts a whole new file in place of the chosen one, or leaves the old one as it was."""

    # What fails, and what the failure stands for; each with the new file unnamed until it is put
    # in place, and with it hidden beside the chosen one (where the file system has no unnamed files).
    FAILURES = [
        ('write=ENOSPC@100000', 'the disk fills up in the digits'),
        ('write=EDQUOT@0', 'the quota is used up at the first write'),
        ('write=EIO@65536', 'a bad block'),
        ('fsync=EIO', 'the data cannot be brought to the disk'),
        ('close=EIO', 'a network file system reports the loss at close'),
        ('rename=EIO', 'the new file cannot be put in place'),
        ('link=EIO', 'the unnamed new file cannot be given a name'),
    ]

    def test_every_failure_keeps_the_old_file(self):
        runner = RUNNERS['duostep']
        for fault, meaning in self.FAILURES:
            for unnamed in (True, False):
                if fault.startswith('link=') and not unnamed:
                    continue  # a named new file is never linked
                with self.subTest(fault=fault, meaning=meaning, unnamed=unnamed):
                    disk, target = self.disk_with_old_file()
                    faults = [fault] + ([] if unnamed else ['tmpfile=EOPNOTSUPP'])
                    good = os.path.join(self.folder, 'good.txt')
                    self.write_failure_then(runner, self.n, target, good, fault_environment(FAULTS, disk, faults))
                    self.assert_old_file(target)
                    os.remove(good)

    def test_a_new_file_that_cannot_be_removed_is_named(self):
        runner = RUNNERS['tristep']
        for unnamed in (True, False):
            with self.subTest(unnamed=unnamed):
                disk, target = self.disk_with_old_file()
                faults = ['rename=EIO', 'unlink=EACCES'] + ([] if unnamed else ['tmpfile=EOPNOTSUPP'])
                before = set(os.listdir(disk))
                # The name is only known afterwards: the console must name the one file that is new.
                t = run(runner, ['input %d' % self.n, 'save ' + target, 'save cancel'], self.scratch,
                        fault_environment(FAULTS, disk, faults))
                left = sorted(set(os.listdir(disk)) - before)
                self.assertEqual(len(left), 1, left)
                self.assertRegex(left[0], r'^\.%d\.txt\.[A-Za-z0-9]{6}$' % self.n)
                leftover = os.path.join(disk, left[0])
                self.assertEqual(stage(t), [('print', TIME_LINES), ('print', FAILED),
                                            ('print', '%s"%s"' % (LEFTOVER, shown(leftover))),
                                            ('box', 'Alert !!', CANNOT_WRITE), ('save', '出力ファイルの再指定'),
                                            ('print', ''), ('print', NOT_SAVED), ('box', '計算終了', CLOSING)])
                self.assert_result_file(leftover, self.n)  # written whole and synced: only its rename failed
                os.remove(leftover)
                self.assert_old_file(target)
                self.assert_closing(t, '')

    def test_modes_and_owners(self):
        runner = RUNNERS['duostep']
        nobody = pwd.getpwnam('nobody')
        cases = [  # (old file's mode or None for a new file, umask, mode expected)
            (None, 0o027, 0o640), (None, 0o002, 0o664), (0o604, 0o077, 0o604), (0o660, 0o022, 0o660)]
        for old_mode, mask, expected in cases:
            with self.subTest(old=old_mode and oct(old_mode), umask=oct(mask)):
                disk = tempfile.mkdtemp(prefix='disk-', dir=self.folder)
                target = os.path.join(disk, 'result.txt')
                if old_mode is not None:
                    with open(target, 'wb') as f:
                        f.write(self.old)
                    os.chmod(target, old_mode)
                    if os.geteuid() == 0:
                        os.chown(target, nobody.pw_uid, nobody.pw_gid)
                owners = os.stat(target)[4:6] if old_mode is not None else (os.geteuid(), os.getegid())
                t = run(runner, ['input 1000', 'save ' + target], self.scratch,
                        prefix=['sh', '-c', 'umask %o; exec "$0" "$@"' % mask])
                self.assert_closing(t, STATUS_SAVED)
                self.assert_result_file(target, 1000)
                info = os.stat(target)
                self.assertEqual(stat.S_IMODE(info.st_mode), expected)
                self.assertEqual((info.st_uid, info.st_gid), owners)
                self.assertEqual(os.listdir(disk), ['result.txt'])

    def test_two_programs_saving_one_path_at_once(self):
        # The first holds half-way through its file, the second before its first byte; then the
        # first finishes, then the second. Each must leave a whole file of its own, never a mix.
        disk, target = self.disk_with_old_file()
        big, small = 400000, 20000  # big takes two writes of the program's 2 MiB buffer
        first, second = Hold(self.scratch, 'first', at=1 << 20), Hold(self.scratch, 'second')
        a = self.start(RUNNERS['duostep'], ['input %d' % big, 'save ' + target], self.scratch,
                  fault_environment(FAULTS, disk, hold=first))
        first.wait(a)
        b = self.start(RUNNERS['tristep'], ['input %d' % small, 'save ' + target], self.scratch,
                  fault_environment(FAULTS, disk, hold=second))
        second.wait(b)
        first.release()
        ta = transcript_of(a)
        self.assert_closing(ta, STATUS_SAVED)
        self.assertEqual(os.listdir(disk), [os.path.basename(target)])
        # The first program's file whole (its digits are too many to lay out here quickly): its
        # header, no byte that is no digit, space or line end, and its statistics.
        with open(target, 'rb') as f:
            data = f.read()
        self.assertGreater(len(data), 2 << 20)
        self.assertTrue(data.startswith(b'%d! ---' % big))
        lines = data.split(b'\r\n')
        self.assertEqual(re.sub(rb'[0-9 ;]', b'', b''.join(lines[1:-12])), b'')
        self.assert_trailer([line.decode('cp932') for line in lines[-12:]], digit_count(big))
        second.release()
        tb = transcript_of(b)
        self.assert_closing(tb, STATUS_SAVED)
        self.assert_saved_file(tb, small, target)
        self.assertEqual(os.listdir(disk), [os.path.basename(target)])


def waiting_on_a_pipe(pid):
    with open('/proc/%d/wchan' % pid) as f:
        return f.read().endswith('pipe_write')


class EndingSignals(OldFileChecks):
    """Signals and limits while a file is being saved, and during the computation."""

    SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)

    def test_an_ending_signal_waits_for_the_file(self):
        # Sent while the program is held at its first write, before a byte of the file is written;
        # the write then goes on, or fails as on a full disk.
        for sig in self.SIGNALS:
            for fails in (False, True):
                with self.subTest(signal=sig.name, write_fails=fails):
                    disk, target = self.disk_with_old_file()
                    hold = Hold(self.scratch, '%s-%s' % (sig.name, fails))
                    faults = ['write=ENOSPC@0'] if fails else []
                    p = self.start(RUNNERS['duostep'], ['input %d' % self.n, 'save ' + target, 'save cancel'],
                              self.scratch, fault_environment(FAULTS, disk, faults, hold))
                    hold.wait(p)
                    p.send_signal(sig)
                    hold.release()
                    t = transcript_of(p)
                    self.assertEqual(t.returncode, -sig)
                    if fails:
                        self.assert_old_file(target)
                    else:
                        self.assert_result_file(target, self.n)
                        self.assertEqual(os.listdir(disk), [os.path.basename(target)])
                    self.assertEqual(t.boxes(), [])  # it ended before the alert or the closing box

    def test_an_ending_signal_in_the_computation_leaves_the_old_file(self):
        # The transcript goes to a pipe of one page that nobody reads: the run stops at its next
        # line once the pipe is full, at a progress check long before the save.
        disk, target = self.disk_with_old_file()
        for sig in self.SIGNALS:
            with self.subTest(signal=sig.name):
                read_end, write_end = os.pipe()
                fcntl.fcntl(write_end, 1031, 4096)  # F_SETPIPE_SZ
                p = self.start(RUNNERS['duostep'], ['input 200000', 'save ' + target], self.scratch, stdout=write_end)
                os.close(write_end)
                deadline = time.monotonic() + 120
                while not waiting_on_a_pipe(p.pid):
                    self.assertLess(time.monotonic(), deadline, 'the run never filled its pipe')
                    time.sleep(0.01)
                p.send_signal(sig)
                p.wait(timeout=60)
                with os.fdopen(read_end, 'rb') as f:
                    text = f.read().decode('utf-8', errors='replace')
                self.assertEqual(p.returncode, -sig)
                self.assertIn(STARTED, text)
                self.assertNotIn(FINISHED, text)
                self.assert_old_file(target)

    def test_a_reader_that_goes_away_is_a_write_error(self):
        # A pipe whose reader closes while the program is held at its first write.
        disk = tempfile.mkdtemp(prefix='disk-', dir=self.folder)
        fifo = os.path.join(disk, 'pipe')
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        hold = Hold(self.scratch, 'pipe')
        p = self.start(RUNNERS['duostep'], ['input %d' % self.n, 'save ' + fifo, 'save cancel'], self.scratch,
                  fault_environment(FAULTS, disk, hold=hold))
        hold.wait(p)
        os.close(reader)
        hold.release()
        t = transcript_of(p)
        self.assertEqual(stage(t), [('print', TIME_LINES), ('print', FAILED), ('box', 'Alert !!', CANNOT_WRITE),
                                    ('save', '出力ファイルの再指定'), ('print', ''), ('print', NOT_SAVED),
                                    ('box', '計算終了', CLOSING)])
        self.assert_closing(t, '')
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_a_file_size_limit_is_a_write_error(self):
        disk, target = self.disk_with_old_file()
        limit = ['bash', '-c', 'ulimit -f 64; exec "$0" "$@"']  # 64 KiB, half the result
        self.write_failure_then(RUNNERS['tristep'], self.n, target, 'cancel', prefix=limit)
        self.assert_old_file(target)


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    FAULTS = programs.pop('faults')
    RUNNERS.update(programs)
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
