"""The whole dialogue of both programs, played through the scripted runners."""
import os
import shutil
import sys
import tempfile
import unittest

from builds import BUILDS, programs_from
from factorials import digit_count
from texts import CLOSING, FINISHED, NOT_SAVED, STARTED, STATUS_ABORTED, STATUS_ZERO, WRONG_RESULT, warning
from transcript import play

RUNNERS = {}  # build name -> runner path, from the command line


class Dialogue(unittest.TestCase):
    def each_build(self):
        return [(name, BUILDS[name], runner) for name, runner in RUNNERS.items()]

    def test_window_banner_and_closing_without_a_run(self):
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                for answers, closing in ((['input 0'], STATUS_ZERO + CLOSING),
                                         (['input'], CLOSING), ([], CLOSING)):
                    t = play(runner, answers)
                    self.assertEqual(t.returncode, 0)
                    self.assertIn('[window] "%s" at 215,1 client 400x180' % build['title'], t.text)
                    self.assertIn('[font] "Terminal" 12pt', t.text)
                    self.assertEqual(t.last_screen, ['', build['banner'], '  ' + '-' * 45,
                                                     ' ' * 34 + '2008.12.27', '  ' + '-' * 45])
                    self.assertEqual(t.of('title'), [])
                    box = t.closing_box()
                    self.assertEqual((box['title'], box['icon'], box['buttons'], box['text']),
                                     ('計算終了', 'information', 'ok', closing))
                    self.assertEqual(t.inputs()[0], {'title': 'n ! の計算', 'default': '',
                                                     'prompt': 'ｎの値を入力してください (整数ｎ：0-%d)' % build['limit']})
                    self.assertTrue(t.text.endswith('[exit] 0\n'))

    def test_rejected_answers_ask_again(self):
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                bad = ['00', '-1', ' 7', '１', str(build['limit'] + 1), '0000000007']
                t = play(runner, ['input ' + b for b in bad] + ['input 007', 'save cancel'])
                warnings = [b for b in t.boxes() if b['title'] == 'Error!']
                self.assertEqual(len(warnings), len(bad))
                for w in warnings:
                    self.assertEqual((w['icon'], w['text']), ('warning', warning(build['limit'])))
                self.assertEqual([i['default'] for i in t.inputs()], [''] * (len(bad) + 1))
                self.assertEqual(t.of('title'), ['[title] "%s - 7!"' % build['title']])
                self.assertIn('7! = 5040', t.last_screen)

    def test_run_of_one(self):
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                t = play(runner, ['input 1', 'save cancel'])
                ends = t.print_ends()
                screen = ends[ends.index(' 1! の計算を行います｜'):]
                self.assertEqual(screen[:3], [' 1! の計算を行います｜', '  概算桁数 = 1 桁', '  作業領域 : 48 bytes'])
                self.assertEqual(screen[3], STARTED)
                self.assertRegex(screen[4], r'^\d\d:\d\d:\d\d        1! : 1桁$')
                self.assertEqual(screen[5:8], [FINISHED, '', '1! = 1'])
                self.assertEqual(screen[-2:], ['', NOT_SAVED])
                self.assertEqual(t.of('poll'), [])
                self.assertEqual(t.closing_box()['text'], CLOSING)

    def test_progress_checks_of_one_thousand(self):
        # duostep's passes reach s = 999 and check once; tristep's last pass is 998.
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                t = play(runner, ['input 1000', 'save cancel'])
                progress = t.status_lines()
                if name == 'duostep':
                    self.assertEqual(len(progress), 1)
                    self.assertRegex(progress[0], r'^\d\d:\d\d:\d\d  \[ 1000 \]  2568桁$')
                    self.assertEqual(len(t.of('poll')), 1)
                    # The status line shows beneath the retained lines, and the next print replaces it.
                    at = next(i for i, s in enumerate(t.screens) if s.status)
                    self.assertEqual(t.screens[at][:-1], t.screens[at - 1])
                    self.assertEqual(t.screens[at - 1][-1], STARTED)
                    self.assertIsNone(t.screens[at + 1].status)
                    self.assertEqual(t.screens[at + 1][:-1], t.screens[at - 1])
                else:
                    self.assertEqual(progress, [])
                    self.assertEqual(t.of('poll'), [])
                self.assertIn('1000! = 4.02387260077093773543702 x 10^2567', t.last_screen)
                self.assertTrue(any(line.endswith('      1000! : 2568桁') for line in t.print_ends()))

    def test_every_progress_line_counts_the_digits_it_shows(self):
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                for n in (5003, 5004, 5005):
                    t = play(runner, ['input %d' % n, 'save cancel'])
                    progress = t.status_lines()
                    # A check follows the first pass whose value reaches 999, 1999, 2999, ...
                    step = build['per_pass']
                    passes = range(n % step + 1, n + 1, step)
                    checked = [next(s for s in passes if s >= threshold) for threshold in range(999, passes[-1] + 1, 1000)]
                    self.assertEqual([int(p.split('[ ')[1].split(' ]')[0]) for p in progress], [s + 1 for s in checked])
                    # After the pass with s the number is (s + 2)! in tristep, (s + 1)! in duostep.
                    for s, line in zip(checked, progress):
                        self.assertTrue(line.endswith('  %d桁' % digit_count(s + step - 1)), line)

    def test_close_request_cancelled_then_confirmed(self):
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                t = play(runner, ['input 5000', 'save cancel', 'close 2', 'box cancel'])
                attention = [b for b in t.boxes() if b['title'] == 'Attention!']
                self.assertEqual(len(attention), 1)
                self.assertEqual((attention[0]['text'], attention[0]['icon'], attention[0]['default'], attention[0]['buttons']),
                                 ('計算が完了していませんが、終了してもよろしいですか？', 'warning', 'cancel', 'ok,cancel'))
                self.assertIn('5000! = ', '\n'.join(t.last_screen))
                self.assertEqual(t.closing_box()['text'], CLOSING)

                t = play(runner, ['input 5000', 'save cancel', 'close 2', 'box cancel', 'close 4', 'box ok'])
                self.assertEqual(len(t.of('poll')), 4)
                self.assertEqual(t.last_screen[-3:], ['計算を中止しました', '', NOT_SAVED])
                self.assertNotIn(FINISHED, t.last_screen)
                self.assertEqual(t.closing_box()['text'], STATUS_ABORTED + CLOSING)

    def test_memory_that_cannot_be_had(self):
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                t = play(runner, ['input 1000', 'alloc-fail'])
                self.assertEqual(t.of('save'), [])
                self.assertEqual(t.of('poll'), [])
                self.assertNotIn(STARTED, t.text)
                self.assertEqual([b['title'] for b in t.boxes()], ['Error!', '計算終了'])
                self.assertEqual(t.closing_box()['text'], CLOSING)
                self.assertEqual(t.returncode, 0)

    def test_a_wrong_product_is_never_shown_or_saved(self):
        # One limb of the finished product changed before the self-check: a box says so, and the
        # run ends as one without a file. Unchanged, the same run saves its file.
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                folder = tempfile.mkdtemp(prefix='e2e-check-')
                self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                path = os.path.join(folder, '3000.txt')
                t = play(runner, ['input 3000', 'save ' + path, 'corrupt-result'])
                self.assertEqual(len(t.of('fault')), 1)
                self.assertEqual([(b['title'], b['icon'], b['text']) for b in t.boxes()],
                                 [('Error!', 'warning', WRONG_RESULT), ('計算終了', 'information', CLOSING)])
                self.assertNotIn(FINISHED, t.text)
                self.assertNotIn('3000! = ', t.text)
                self.assertEqual(os.listdir(folder), [])
                self.assertEqual(t.returncode, 0)
                t = play(runner, ['input 3000', 'save ' + path])
                self.assertEqual(t.of('fault'), [])
                self.assertEqual(t.closing_box()['text'], '計算結果を出力しました。\r' + CLOSING)
                self.assertTrue(os.path.exists(path))

    def test_a_saved_file_is_told_by_its_full_path_once_the_window_has_closed(self):
        # (script, the file that must be told relative to the folder the runner starts in, or None)
        cases = [(['input 25', 'save accept'], '25.txt'),
                 (['input 25', 'save sub/r.txt'], 'sub/r.txt'),
                 (['input 25', 'save ./r'], 'r'),
                 (['input 25', 'save missing/r.txt', 'save r.txt'], 'r.txt'),
                 (['input 25', 'save cancel'], None),
                 (['input 25', 'save missing/r.txt', 'save cancel'], None),
                 (['input 5000', 'save accept', 'close 1', 'box ok'], None),
                 (['input 0'], None), (['input'], None)]
        runner = RUNNERS['duostep']
        for script, told in cases:
            with self.subTest(script=script):
                folder = os.path.realpath(tempfile.mkdtemp(prefix='e2e-saved-'))
                self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                os.mkdir(os.path.join(folder, 'sub'))
                t = play(runner, script, cwd=folder)
                self.assertEqual(t.returncode, 0)
                if told is None:
                    self.assertEqual(t.of('saved'), [])
                    continue
                self.assertEqual(t.of('saved'), ['[saved] ' + os.path.join(folder, told)])
                self.assertTrue(os.path.isfile(os.path.join(folder, told)))
                # After the closing box, with the window closed, before the program ends.
                kinds = [kind for kind, _ in t.events]
                self.assertEqual(kinds[-4:], ['window', 'saved', 'end', 'exit'])
                self.assertEqual(t.events[-4][1], '[window] closed')
                self.assertLess(kinds.index('box', len(kinds) - 6), kinds.index('saved'))

    def test_without_a_window_the_dialogue_still_runs(self):
        for name, build, runner in self.each_build():
            with self.subTest(build=name):
                t = play(runner, ['no-window', 'input 25', 'save cancel'])
                self.assertEqual(t.screens, [])
                self.assertEqual(t.of('title'), [])
                self.assertEqual(t.closing_box()['text'], CLOSING)
                self.assertEqual(t.returncode, 0)

    def test_console_font_follows_the_system_version(self):
        name, runner = next(iter(RUNNERS.items()))
        for os_line, points in (('os nt 5 1', 14), ('os nt 5 2', 12), ('os nt 10 0', 12), ('os 9x 4 90', 14),
                                ('os nt 4 0', 14), ('os unknown', 12)):
            t = play(runner, [os_line])
            self.assertIn('[font] "Terminal" %dpt' % points, t.text, os_line)


if __name__ == '__main__':
    programs, rest = programs_from(sys.argv[1:])
    RUNNERS.update(programs)
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
