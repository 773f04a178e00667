"""Both programs at their limits end to end: every digit against GMP, every byte against the layout."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from builds import BUILDS, LIMITS, programs_from
from result_layout import ResultFileChecks

RUNNERS = {}  # build name -> runner, and 'check' -> the GMP layout checker
# Digits of n! at the limits, from Stirling's series (the checker counts them from GMP itself).
DIGITS = {1000000: 5565709, 2500000: 14909118}


class Limits(ResultFileChecks, unittest.TestCase):
    def run_limit(self, build):
        n = LIMITS[build]
        folder = tempfile.mkdtemp(prefix='hardening-limit-')
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        script = os.path.join(folder, 'limit.script')
        with open(script, 'w') as f:
            f.write('input %d\nsave accept\n' % n)
        started = time.monotonic()
        with open(os.path.join(folder, 'transcript'), 'w+b') as out, open(os.path.join(folder, 'errors'), 'w+b') as err:
            child = subprocess.Popen([RUNNERS[build], script], cwd=folder, stdout=out, stderr=err)
            # wait4 gives this child's own peak memory, apart from the checker's.
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            seconds = time.monotonic() - started
            out.seek(0)
            err.seek(0)
            text = out.read().decode('utf-8')
            self.assertEqual(os.waitstatus_to_exitcode(status), 0, err.read().decode(errors='replace'))
        self.assertIn('text="計算結果を出力しました。\\rプログラムを終了します。"', text)
        progress = re.findall(r'^  \|\d\d:\d\d:\d\d  \[ (\d+) \]  \d+桁$', text, re.M)
        # One line at the first pass value s at or past each threshold 999, 1999, ...; it shows s + 1.
        step = BUILDS[build]['per_pass']
        passes = range(n % step + 1, n - step + 2, step)
        shown = [passes[-((t - passes[0]) // -step)] + 1 for t in range(999, passes[-1] + 1, 1000)]
        self.assertEqual([int(p) for p in progress], shown)

        path = os.path.join(folder, '%d.txt' % n)
        checked = subprocess.run([RUNNERS['check'], str(n), path], capture_output=True, timeout=600)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode(errors='replace'))
        self.assert_trailer(checked.stdout.decode('cp932').split('\r\n'), DIGITS[n])
        print('%s %d: %.1f s, %d bytes of file, peak resident memory %d KiB'
              % (build, n, seconds, os.path.getsize(path), usage.ru_maxrss), file=sys.stderr)
        # The number is 2.5 or 6.6 MB, the write buffer 256 KB: far from tens of megabytes.
        self.assertLess(usage.ru_maxrss, 64 * 1024)

    def test_tristep_limit(self):
        self.run_limit('tristep')

    def test_duostep_limit(self):
        self.run_limit('duostep')


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    RUNNERS.update(programs)
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
