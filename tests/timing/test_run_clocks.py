"""The run's clocks through the whole program: scripted clock readings and the texts made of them."""
import datetime
import os
import re
import sys
import tempfile
import unittest

from builds import programs_from
from timing_texts import by_counter, by_date, by_local_time, by_ticks, seconds_of, time_lines, timestamp
from transcript import play

RUNNER = {}
START_LINE = '******  計算開始  ******'


# ---- Playing a run ----

class Run:
    """One played script: its transcript, the clock readings it traced and its result file."""

    def __init__(self, clock_lines, n=1000, save=True):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, 'out.txt')
        script = ['clock trace'] + ['clock ' + line for line in clock_lines]
        script += ['input %d' % n, 'save ' + self.path if save else 'save cancel']
        self.t = play(RUNNER['duostep'], script, cwd=self.folder.name)
        self.readings = []  # (event position, kind, value)
        self.frequency = None
        for i, (kind, line) in enumerate(self.t.events):
            if kind != 'clock':
                continue
            m = re.match(r'\[clock\] #(\d+) (local|tick|counter) (.*)$', line)
            if m:
                value = m.group(3)
                if m.group(2) == 'local':
                    value = datetime.datetime.strptime(value, '%Y-%m-%d %H:%M:%S.%f')
                else:
                    value = int(value)
                self.readings.append((i, m.group(2), value))
            elif line != '[clock] frequency -> none':
                self.frequency = int(line.split()[-1])
        self.file_lines = None
        if save and os.path.exists(self.path):
            with open(self.path, 'rb') as f:
                self.file_lines = f.read().decode('cp932').split('\r\n')

    def close(self):
        self.folder.cleanup()

    def position_of_screen_with(self, text):
        for i, (kind, rows) in enumerate(self.t.events):
            if kind == 'screen' and text in rows:
                return i
        raise AssertionError('no screen shows ' + text)

    def readings_after(self, position, count):
        return [r for r in self.readings if r[0] > position][:count]

    def file_line(self, label):
        return [line for line in self.file_lines if line.startswith(label)]


class RunClocks(unittest.TestCase):
    def play(self, clock_lines, **kwargs):
        run = Run(clock_lines, **kwargs)
        self.addCleanup(run.close)
        self.assertEqual(run.t.returncode, 0, run.t.text)
        return run

    def start_and_end(self, run):
        """The start readings (right after the start line) and the end ones (after the last poll)."""
        start = run.readings_after(run.position_of_screen_with(START_LINE), 4)
        self.assertEqual([r[1] for r in start], ['local', 'local', 'tick', 'counter'])
        last_poll = max(i for i, (kind, _) in enumerate(run.t.events) if kind == 'poll')
        end = run.readings_after(last_poll, 4)
        self.assertEqual([r[1] for r in end], ['counter', 'tick', 'local', 'local'])
        s = dict(seconds=seconds_of(start[0][2]), local=start[1][2], tick=start[2][2], counter=start[3][2])
        e = dict(counter=end[0][2], tick=end[1][2], local=end[2][2], seconds=seconds_of(end[3][2]))
        return s, e, start[0][2], end[3][2]

    def expected_block(self, run, s, e):
        return time_lines(by_date(s['seconds'], e['seconds']), by_local_time(s['local'], e['local']),
                          by_ticks(s['tick'], e['tick']), by_counter(s['counter'], e['counter'], run.frequency))

    def check_report(self, run, completion_elapsed, block):
        # The completion line has scrolled out of the console by the end: look for it on any screen.
        self.assertTrue(any(completion_elapsed + '      1000! : 2568桁' in rows for rows in run.t.screens))
        screen = run.t.last_screen
        at = screen.index('1000! = 4.02387260077093773543702 x 10^2567')
        self.assertEqual(screen[at + 1:at + 5], block)
        at = run.file_lines.index(block[0])
        self.assertEqual(run.file_lines[at:at + 4], block)

    def test_a_run_that_takes_five_seconds(self):
        run = self.play(['start 2008-12-27 14:03:04.998', 'frequency 3579545', 'jump 5000 at counter 2'])
        s, e, first, last = self.start_and_end(run)
        # The script's five seconds pass between the two counter readings: each clock shows them.
        self.assertTrue(5 * 3579545 <= e['counter'] - s['counter'] < 5.01 * 3579545)
        self.assertTrue(5000 <= e['tick'] - s['tick'] < 5010)
        block = self.expected_block(run, s, e)
        self.assertEqual(block, ['所要時間 = 00:00:05 (by Date)',
                                 'ＬＴ時間 = 00:00:05.006 (by LocalTime)',
                                 'ＥＭ時間 = 00:00:05.004 (by ElapsedMilliseconds)',
                                 'ＱＰ時間 = 00:00:05.0020000 (by QueryPerformance)'])
        self.check_report(run, '00:00:05', block)
        self.assertEqual(run.file_line('開始時刻'), ['開始時刻 = 08/12/27(SA) 14:03:05'])
        self.assertEqual(run.file_line('終了時刻'), ['終了時刻 = ' + timestamp(last)])
        # The formatting pair: the two counter readings after the file was created.
        fmt = [r[2] for r in run.readings if r[1] == 'counter'][2:]
        self.assertEqual(len(fmt), 2)
        self.assertEqual(run.file_line('整形出力'), ['整形出力 = ' + by_counter(fmt[0], fmt[1], 3579545)])

    def test_wall_clock_set_back_during_the_run(self):
        # The wall clock goes back a second just before the end readings of the local time;
        # the tick count and the counter go on as before.
        run = self.play(['start 2008-12-27 14:03:04.998', 'wall -1000 at local 7'])
        s, e, first, last = self.start_and_end(run)
        self.assertEqual(e['seconds'] - s['seconds'], -1)
        block = self.expected_block(run, s, e)
        self.assertEqual(block[0], '所要時間 = 49710days+06:28:15 (by Date)')
        self.assertEqual(block[1], 'ＬＴ時間 = 49710days+06:28:15.006 (by LocalTime)')
        self.assertEqual(block[2], 'ＥＭ時間 = 00:00:00.004 (by ElapsedMilliseconds)')
        self.check_report(run, '49710days+06:28:15', block)
        self.assertEqual(run.file_line('終了時刻'), ['終了時刻 = 08/12/27(SA) 14:03:04'])

    def test_second_boundary_wait_ends_on_the_first_changed_reading(self):
        cases = [
            # (clock lines, local readings the wait takes, start time the file shows)
            (['start 2008-12-27 14:03:04.997'], 4, '08/12/27(SA) 14:03:05'),
            (['start 2008-12-27 14:03:04.500', 'wall -2000 at local 2'], 2, '08/12/27(SA) 14:03:02'),
            (['start 2008-12-31 23:59:59.999'], 2, '09/01/01(TH) 00:00:00'),
        ]
        for clock_lines, taken, shown in cases:
            with self.subTest(clock_lines=clock_lines):
                run = self.play(clock_lines)
                begin = run.position_of_screen_with(START_LINE)
                wait = [r for r in run.readings if r[0] < begin]
                self.assertEqual([r[1] for r in wait], ['local'] * taken)
                self.assertNotEqual(seconds_of(wait[-1][2]), seconds_of(wait[0][2]))
                self.assertTrue(all(seconds_of(r[2]) == seconds_of(wait[0][2]) for r in wait[:-1]))
                self.assertEqual(run.file_line('開始時刻'), ['開始時刻 = ' + shown])

    def test_without_counter_and_without_clock_lines(self):
        run = self.play(['frequency none'])
        s, e, _, _ = self.start_and_end(run)
        self.assertEqual(self.expected_block(run, s, e)[3], 'ＱＰ時間 =  (by QueryPerformance)')
        self.check_report(run, '00:00:00', self.expected_block(run, s, e))
        self.assertEqual(run.file_line('整形出力'), ['整形出力 = '])
        # With no clock line at all the clocks still move: 1 ms a reading from 2000-01-01.
        run = self.play([], save=False)
        wait = [r for r in run.readings if r[0] < run.position_of_screen_with(START_LINE)]
        self.assertEqual(len(wait), 1001)
        self.assertEqual(wait[0][2], datetime.datetime(2000, 1, 1))
        self.assertEqual(wait[-1][2], datetime.datetime(2000, 1, 1, 0, 0, 1))


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    RUNNER.update(programs)
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
