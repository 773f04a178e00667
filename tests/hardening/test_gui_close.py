"""Close requests at the Qt window during a run: many at once, while minimised, after a resize; a box
that asks while the window is minimised brings it back.

Usage: test_gui_close.py DUOSTEP CHECKER ARTIFACTS. Each request is the close message a window manager
sends for the close box, sent straight to the window, so none depends on focus.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from desktop import Desktop, box_copy
from holding import stopped
from window_messages import WindowMessages

PROGRAM = CHECKER = ARTIFACTS = ''
ATTENTION = 'Attention!'
CLOSING = '計算終了'


class CloseRequests(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(os.path.join(ARTIFACTS, self.id().split('.')[-1]))
        self.addCleanup(self.desktop.close)
        self.workdir = tempfile.mkdtemp(prefix='hardening-gui-')
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        self.process = self.desktop.spawn([PROGRAM], cwd=self.workdir)

    def start_run(self, n, requests, meanwhile=None):
        """A run of n! whose close requests are all waiting at its first progress check: the program
        is stopped while the save dialog is answered, meanwhile(window) acts on the window and the
        requests are sent, so however fast the run is, it cannot get ahead of any of them."""
        d = self.desktop
        d.wait_window('Zerbant v1.03')
        question = d.wait_window('n ! の計算')
        d.type_into(question, str(n))
        d.key(question, 'Return')
        save = d.wait_window('出力ファイルの指定')
        main = d.wait_window('Zerbant v1.03 - %d!' % n)
        d.focus(save)
        with WindowMessages(d.display) as messages, stopped(self.process.pid):
            d.run('xdotool', 'key', 'Return')  # the proposed file in the current directory
            if meanwhile:
                meanwhile(main)
            for _ in range(requests):
                messages.request_close(main)
        d.wait_gone('出力ファイルの指定')
        return main

    def answer_attention(self, answer_keys):
        """Answers every confirmation until the closing box comes; their count."""
        d = self.desktop
        count = 0
        while not d.windows(CLOSING):
            boxes = d.windows(ATTENTION)
            if not boxes:
                self.assertIsNone(self.process.poll(), 'the program ended without its closing box')
                time.sleep(0.02)
                continue
            _, text, buttons = box_copy(d, boxes[0], ATTENTION)
            self.assertEqual((text, buttons), ('計算が完了していませんが、終了してもよろしいですか？', ['OK', 'Cancel']))
            d.key(boxes[0], *answer_keys)
            d.wait_gone(ATTENTION)
            count += 1
        return count

    def finish(self, expected_text):
        d = self.desktop
        box = d.wait_window(CLOSING, timeout=300)
        _, text, _ = box_copy(d, box, CLOSING)
        self.assertEqual(text, expected_text)
        d.key(box, 'Return')
        self.assertEqual(self.process.wait(timeout=20), 0)

    def whole_result(self, n):
        self.finish('計算結果を出力しました。\nプログラムを終了します。')
        checked = subprocess.run([CHECKER, str(n), os.path.join(self.workdir, '%d.txt' % n)], capture_output=True,
                                 timeout=300)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode(errors='replace'))

    def next_run(self):
        """A new start of the program in a fresh folder, for the next case."""
        self.desktop.close()
        self.desktop = Desktop(os.path.join(ARTIFACTS, self.id().split('.')[-1] + '-%d' % len(self.rounds)))
        self.addCleanup(self.desktop.close)
        self.workdir = tempfile.mkdtemp(prefix='hardening-gui-')
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        self.process = self.desktop.spawn([PROGRAM], cwd=self.workdir)

    def test_many_requests_minimised_and_resized_then_the_whole_result(self):
        # Each case a run of its own, its requests waiting at its first progress check; each
        # confirmation answered Cancel lets it go on to the whole result.
        n = 2500000
        self.rounds = []
        for case, requests in (('at once', 20), ('minimised', 10), ('resized', 5)):
            with self.subTest(case=case):
                if self.rounds:
                    self.next_run()
                d = self.desktop

                def meanwhile(main):
                    if case == 'minimised':
                        d.run('xdotool', 'windowminimize', '--sync', str(main))
                        # The window manager sets the state after the unmap that --sync waits for.
                        state = ''
                        for _ in range(100):
                            state = d.run('xprop', '-id', str(main), '_NET_WM_STATE').stdout
                            if '_NET_WM_STATE_HIDDEN' in state:
                                break
                            time.sleep(0.05)
                        self.assertIn('_NET_WM_STATE_HIDDEN', state)
                    elif case == 'resized':
                        d.run('xdotool', 'windowsize', '--sync', str(main), '700', '420')
                        self.assertEqual(d.geometry(main)[2:], (700, 420))
                self.start_run(n, requests, meanwhile)
                asked = self.answer_attention(['Return'])
                self.assertGreaterEqual(asked, 1)
                self.assertLessEqual(asked, requests)
                d.screenshot('after-' + case.replace(' ', '-'))
                self.rounds.append(asked)
                self.whole_result(n)
        print('confirmations: %s of 20 at once, 10 minimised, 5 resized' % self.rounds, file=sys.stderr)

    def test_confirmed_while_minimised(self):
        n = 2500000
        d = self.desktop
        self.start_run(n, 10, lambda main: d.run('xdotool', 'windowminimize', '--sync', str(main)))
        box = d.wait_window(ATTENTION)
        d.key(box, 'shift+Tab', 'space')  # OK
        self.finish('計算は中止されました。\nプログラムを終了します。')
        self.assertEqual(os.listdir(self.workdir), [])  # the chosen file was never made

    def assert_back_with_the_box_beside(self, box, main, placed):
        """The window is back where it was before it was minimised, drawn, and the box beside it,
        on the screen too."""
        d = self.desktop
        # The window manager animates the restore: the window is back where it was once that is over.
        d.wait_for(lambda: d.shown(main) and d.geometry(main) == placed, 'the minimised window to come back')
        _, _, w, h = placed
        d.wait_for(lambda: d.screenshot(self.id().split('.')[-1]).count_unlike(placed, (0, 0, 0)) > w * h // 2,
                   'the window to be drawn again')
        bl, bt, br, bb = d.frame_box(box)
        ml, mt, mr, mb = d.frame_box(main)
        self.assertTrue(0 <= bl and 0 <= bt and br <= 1024 and bb <= 768,
                        'box %r off the 1024x768 screen' % ((bl, bt, br, bb),))
        self.assertFalse(bl < mr and ml < br and bt < mb and mt < bb,
                         'box %r over the window %r' % ((bl, bt, br, bb), (ml, mt, mr, mb)))

    def test_a_box_restores_the_minimised_window_and_opens_beside_it(self):
        # A box that asks while the window is minimised brings the window back: the question is
        # never asked where nobody sees it. (the box, n, close requests made while minimised): the
        # closing box comes when a run without a request ends, Attention! at the check that finds one.
        cases = ((CLOSING, 1000, 0), (ATTENTION, 2500000, 1))
        self.rounds = []
        for title, n, requests in cases:
            with self.subTest(box=title):
                if self.rounds:
                    self.next_run()
                self.rounds.append(title)
                d = self.desktop
                placed = []

                def minimise(main):
                    placed.append(d.geometry(main))
                    d.run('xdotool', 'windowminimize', '--sync', str(main))
                    self.assertFalse(d.shown(main))
                main = self.start_run(n, requests, minimise)
                box = d.wait_window(title)
                self.assert_back_with_the_box_beside(box, main, placed[0])
                if title == ATTENTION:
                    box_copy(d, box, ATTENTION)
                    d.key(box, 'shift+Tab', 'space')  # OK
                    self.finish('計算は中止されました。\nプログラムを終了します。')
                else:
                    self.finish('計算結果を出力しました。\nプログラムを終了します。')


if __name__ == '__main__':
    PROGRAM, CHECKER, ARTIFACTS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
