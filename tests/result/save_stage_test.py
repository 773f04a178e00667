"""The save stage end to end through the scripted runners: real files, real failures, real full disks."""
import errno
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from builds import programs_from
from result_layout import ResultFileChecks, expected_body
from timing_texts import TIME_LABELS
from texts import CANNOT_OPEN, CANNOT_WRITE, CLOSING, FAILED, NOT_SAVED, SAVED, STATUS_SAVED
from transcript import QUOTED, play, unquote

RUNNERS = {}  # build name -> runner path, from the command line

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


class SaveStage(ResultFileChecks, unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='save-stage-')
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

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

    def write_failure_then(self, runner, n, failing, second):
        """Plays a run whose first file fails while being written; second is a path or 'cancel'."""
        t = play(runner, ['input %d' % n, 'save ' + failing, 'save ' + second], cwd=self.folder)
        saved = second != 'cancel'
        expected = [('print', TIME_LINES), ('print', FAILED), ('box', 'Alert !!', CANNOT_WRITE),
                    ('save', '出力ファイルの再指定')]
        expected += [('print', SAVED), ('print', '--> "%s"' % shown(second))] if saved else [('print', ''),
                                                                                            ('print', NOT_SAVED)]
        self.assertEqual(stage(t), expected + [('box', '計算終了', (STATUS_SAVED if saved else '') + CLOSING)])
        self.assertEqual(sum(1 for s in t.screens for row in s[-1:] if row.startswith('ＱＰ時間 = ')), 1)
        if saved:
            self.assert_saved_file(t, n, second)
        self.assert_closing(t, STATUS_SAVED if saved else '')
        return t

    def test_disk_filling_up_in_the_digits(self):
        if os.geteuid() != 0:
            self.skipTest('mounting a small tmpfs needs root')
        mount = self.path('small disk')
        os.mkdir(mount)
        done = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=16k', 'tmpfs', mount], capture_output=True)
        if done.returncode != 0:
            self.skipTest('cannot mount a tmpfs here: ' + done.stderr.decode(errors='replace').strip())
        self.addCleanup(subprocess.run, ['umount', '-l', mount])
        n = 20000
        self.assertGreater(len(expected_body(n)), 2 * 16384)  # the disk fills long before the digits end
        for name, runner in RUNNERS.items():
            with self.subTest(build=name):
                good = self.path('good-%s.txt' % name)
                self.write_failure_then(runner, n, os.path.join(mount, 'big.txt'), good)
                self.assertEqual(os.listdir(mount), [])  # the incomplete file is gone, the disk free again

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


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    RUNNERS.update(programs)
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
