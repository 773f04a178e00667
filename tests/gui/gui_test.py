"""The real programs on a desktop: Xvfb with openbox, driven with xdotool.

Usage: gui_test.py TRISTEP DUOSTEP ARTIFACTS [unittest arguments]
"""
import configparser
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from desktop import Desktop, box_copy
from factorials import digit_count
from holding import stopped
from result_layout import ResultFileChecks
from texts import ESTIMATE, HEADER_TAIL, STARTED, WORK_AREA
from timing_texts import BY_DATE
from window_messages import WindowMessages

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

PROGRAMS = {}
ARTIFACTS = ""

QUESTION = "n ! の計算"
CLOSING = "計算終了"
SAVE = "出力ファイルの指定"
ATTENTION = "Attention!"


class ProgramTest(ResultFileChecks, unittest.TestCase):
    program = "duostep"

    def setUp(self):
        self.desktop = Desktop(os.path.join(ARTIFACTS, self.id().split(".")[-1]))
        self.addCleanup(self.desktop.close)
        self.workdir = tempfile.mkdtemp(prefix="zb-gui-cwd-")
        self.process = self.desktop.spawn([PROGRAMS[self.program]], cwd=self.workdir)

    def tearDown(self):
        for name in os.listdir(self.workdir):
            os.remove(os.path.join(self.workdir, name))
        os.rmdir(self.workdir)

    def wait_exit(self):
        try:
            code = self.process.wait(timeout=20)
        except Exception:
            self.fail("the program did not end after its closing box")
        self.assertEqual(code, 0, self.process.stderr.read().decode(errors="replace"))

    def answer(self, title, text):
        """Types text into the question below the main window titled title; returns the main window."""
        main = self.desktop.wait_window(title)
        question = self.desktop.wait_window(QUESTION)
        self.desktop.type_into(question, text)
        self.desktop.key(question, "Return")
        return main

    def dismiss(self, box):
        """Closes the closing box; the program must then end with exit code 0."""
        self.desktop.key(box, "Return")
        self.wait_exit()

    def client_box(self, window):
        x, y, w, h = self.desktop.geometry(window)
        return x, y, w, h

    def background(self, image, window):
        # The text area never reaches the client area's bottom-right corner.
        x, y, w, h = self.client_box(window)
        return image.pixel(x + w - 2, y + h - 2)

    def client_pixels(self, image, window):
        """The pixels of a window's client area in a screenshot, row after row."""
        x, y, w, h = self.client_box(window)
        return b"".join(image.data[3 * (image.width * row + x):3 * (image.width * row + x + w)]
                        for row in range(y, y + h))

    def text_pixels(self, image, window, top, height):
        """Pixels unlike the background in a band of the text area, rows top .. top + height."""
        x, y, w, _ = self.client_box(window)
        return image.count_unlike((x, y + top, w, height), self.background(image, window))

    def assert_off_the_console(self, box, main):
        """The box leaves the main window's client area in view: it opens below the window."""
        x, y, w, h = self.client_box(main)
        bl, bt, br, bb = self.desktop.frame_box(box)
        self.assertFalse(bl < x + w and x < br and bt < y + h and y < bb,
                         "box %r over the client area %r" % ((bl, bt, br, bb), (x, y, w, h)))
        self.assertGreaterEqual(bt, self.desktop.frame_box(main)[3])

    def closing_box_text(self):
        box = self.desktop.wait_window(CLOSING)
        title, text, buttons = box_copy(self.desktop, box, CLOSING)
        self.assertEqual(buttons, ["OK"])
        return box, text


class WindowTest(ProgramTest):
    program = "duostep"

    def test_window_banner_answer_and_run(self):
        d = self.desktop
        main = d.wait_window("Zerbant v1.03")
        question = d.wait_window(QUESTION)

        # Outer top-left corner at (215, 1), a 400 x 180 client area.
        x, y, w, h = d.geometry(main)
        left, _, top, _ = d.frame_extents(main)
        self.assertEqual((x - left, y - top), (215, 1))
        self.assertEqual((w, h), (400, 180))

        # The banner: five lines at the top of the text area, nothing below them.
        shot = d.screenshot("banner")
        self.assertGreater(self.text_pixels(shot, main, 0, 90), 500)
        self.assertEqual(self.text_pixels(shot, main, 120, 60), 0)

        d.type_into(question, "1000")
        d.key(question, "Return")
        save = d.wait_window(SAVE)
        self.assertEqual(d.title(main), "Zerbant v1.03 - 1000!")
        d.screenshot("save-dialog")

        # The main window is disabled under the dialog: a request to close it is lost, so the run's
        # one progress check (at s = 999) finds none. The ping comes back once the program has read
        # the request, so it is read before the Escape.
        with WindowMessages(d.display) as messages:
            messages.request_close(main)
            messages.ping(main)
        d.key(save, "Escape")
        d.wait_for(lambda: d.windows(CLOSING) or d.windows(ATTENTION), "the run to end")
        self.assertEqual(d.windows(ATTENTION), [])

        box, text = self.closing_box_text()
        self.assertEqual(text, "プログラムを終了します。")
        self.assert_off_the_console(box, main)
        shot = d.screenshot("after-run")
        # The whole console in view: the summary, the four time lines and the last line.
        self.assertGreater(self.text_pixels(shot, main, 0, 160), 2000)
        self.assertGreater(self.text_pixels(shot, main, 140, 20), 100)
        self.dismiss(box)
        self.assertEqual(os.listdir(self.workdir), [])


class ConsoleCopyTest(ProgramTest):
    """The console's text selected with the mouse and copied during a run of 2500000!, which takes
    the window's events only at its progress checks. The run is held at a check by the question that a
    close request brings there (see CloseDuringRunTest); while the question asks, the program is
    stopped and what the user does waits in its queue, so the run finds it when it goes on from that
    check, however fast it multiplies. While a box asks, the window takes no clicks and no keys."""
    program = "duostep"

    def selection(self, name="clipboard"):
        return self.desktop.run("xclip", "-o", "-selection", name, "-t", "UTF8_STRING").stdout

    def clear(self, name):
        subprocess.run(["xclip", "-i", "-selection", name], input=b"", env=self.desktop.env, timeout=30)
        self.desktop.wait_for(lambda: self.selection(name) == "" or None, "the selection " + name + " to empty")

    def drag_over(self, main):
        """A drag from the console's first character to its bottom-right corner: all its text."""
        x, y, w, h = self.client_box(main)
        self.desktop.run("xdotool", "mousemove", str(x + 1), str(y + 1), "mousedown", "1", "mousemove",
                         str(x + w // 2), str(y + h // 2), "mousemove", str(x + w - 1), str(y + h - 1), "mouseup", "1")

    def question_again(self, before):
        """The question of a close request at a later check, once the one before it has gone."""
        d = self.desktop
        return d.wait_for(lambda: [w for w in d.windows(ATTENTION) if w != before], "the question again")[0]

    def held_at_the_first_check(self):
        """A run of 2500000! without a file, held at its first progress check by the question."""
        d = self.desktop
        main = self.answer("Zerbant v1.03", "2500000")
        d.focus(d.wait_window(SAVE))
        with WindowMessages(d.display) as messages, stopped(self.process.pid):
            d.run("xdotool", "key", "Escape")
            messages.request_close(main)
        return main, d.wait_window(ATTENTION)

    def assert_console_at_check(self, copied, check):
        """The whole console as it is at the given progress check of the run, line by line."""
        s = 1000 * check - 1  # the pass value of that check: (s + 1)! is done
        shapes = [re.escape(" 2500000" + HEADER_TAIL), re.escape(ESTIMATE[0]) + r"(\d+)" + re.escape(ESTIMATE[1]),
                  re.escape(WORK_AREA[0]) + r"(\d+)" + re.escape(WORK_AREA[1]), re.escape(STARTED),
                  BY_DATE + re.escape("  [ %d ]  %d桁" % (s + 1, digit_count(s + 1)))]
        lines = copied.split("\n")
        self.assertEqual(len(lines), len(shapes), copied)
        for line, shape in zip(lines, shapes):
            self.assertRegex(line, "^" + shape + "$")
        estimate = int(re.match(shapes[1], lines[1]).group(1))
        self.assertEqual(lines[2], WORK_AREA[0] + str(4 * (estimate // 9 + 12)) + WORK_AREA[1])

    def test_selected_at_one_check_and_copied_at_the_next_by_ctrl_c(self):
        d = self.desktop
        main, question = self.held_at_the_first_check()
        # Cancel, and the whole console selected at the first check; a close request brings the
        # question again at the second, whose progress line replaces the first one's.
        d.focus(question)
        with WindowMessages(d.display) as messages, stopped(self.process.pid):
            d.run("xdotool", "key", "Return")
            self.drag_over(main)
            messages.request_close(main)
        question = self.question_again(question)
        # Cancel, then keys in the console: typing and pasting change nothing, Ctrl+C copies.
        self.clear("clipboard")
        d.focus(question)
        with stopped(self.process.pid):
            d.run("xdotool", "key", "Return")
            d.run("xdotool", "windowfocus", str(main))
            d.run("xdotool", "key", "x", "BackSpace", "Delete", "ctrl+v", "ctrl+c")
        # Read while the closing box asks: the box's loop hands the copy over.
        d.wait_window(CLOSING)
        self.assert_console_at_check(self.selection(), 2)
        box, text = self.closing_box_text()
        self.assertEqual(text, "プログラムを終了します。")

        # The closing box asks: the window takes neither the drag nor Ctrl+C, which goes to the box
        # itself as a user presses it, and the window looks as it did.
        untouched = self.client_pixels(d.screenshot("closing-box"), main)
        self.clear("clipboard")
        self.clear("primary")
        self.drag_over(main)
        d.run("xdotool", "key", "ctrl+c")
        copied = d.wait_for(self.selection, "Ctrl+C to copy something")
        self.assertTrue(copied.startswith("---------------------------\n" + CLOSING + "\n"), copied)
        self.assertEqual(self.selection("primary"), "", "the drag selected the window's text")
        self.assertEqual(self.client_pixels(d.screenshot("after-drag"), main), untouched)
        self.assertEqual(d.title(main), "Zerbant v1.03 - 2500000!")
        self.dismiss(box)

    def test_selected_and_copied_from_the_context_menu(self):
        d = self.desktop
        main, question = self.held_at_the_first_check()
        x, y, w, h = self.client_box(main)
        # Cancel, the whole console selected, the context menu opened on it and its first entry,
        # Copy, taken by the keys: all at the first check.
        d.focus(question)
        with stopped(self.process.pid):
            d.run("xdotool", "key", "Return")
            self.drag_over(main)
            d.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 4), "click", "3")
            d.run("xdotool", "key", "Down", "Return")
        box = d.wait_window(CLOSING)
        self.assert_console_at_check(self.selection(), 1)
        self.dismiss(box)


class QuestionTest(ProgramTest):
    program = "tristep"

    def test_bad_answer_then_escape(self):
        d = self.desktop
        main = self.answer("Zerbant v1.03s", "12a")

        error = d.wait_window("Error!")
        title, text, buttons = box_copy(d, error, "Error!")
        self.assertEqual((text, buttons), ("0-1000000 の整数値を入力してください。", ["OK"]))
        d.screenshot("error-box")
        d.key(error, "Return")
        d.wait_gone("Error!")

        # The question again, its field empty: Escape means no answer and ends the program.
        question = d.wait_window(QUESTION)
        d.key(question, "Escape")
        box, text = self.closing_box_text()
        self.assertEqual(text, "プログラムを終了します。")
        self.assertEqual(d.title(main), "Zerbant v1.03s")
        self.dismiss(box)
        self.assertEqual(self.process.stdout.read(), b"")


class CloseDuringRunTest(ProgramTest):
    program = "duostep"

    def progress_band(self, main):
        return self.client_pixels(self.desktop.screenshot("running"), main)

    def attention(self):
        box = self.desktop.wait_window(ATTENTION)
        title, text, buttons = box_copy(self.desktop, box, ATTENTION)
        self.assertEqual(text, "計算が完了していませんが、終了してもよろしいですか？")
        self.assertEqual(buttons, ["OK", "Cancel"])
        return box

    def start_and_close(self):
        """A run of 2500000! that finds a close request at its first progress check and holds there
        with the question: the program is stopped while the save dialog is answered and the window
        is asked to close, so both wait for it, in that order, however fast it then multiplies."""
        d = self.desktop
        main = self.answer("Zerbant v1.03", "2500000")
        save = d.wait_window(SAVE)
        d.focus(save)
        with WindowMessages(d.display) as messages, stopped(self.process.pid):
            d.run("xdotool", "key", "Return")  # the proposed 2500000.txt in the current directory
            messages.request_close(main)
        d.wait_gone(SAVE)
        return main, self.attention()

    def test_close_cancelled_the_run_goes_on(self):
        d = self.desktop
        main, box = self.start_and_close()
        d.screenshot("attention")
        first = self.progress_band(main)
        # Return takes the default button, Cancel: the run goes on to its whole result.
        d.key(box, "Return")
        d.wait_gone(ATTENTION)
        d.wait_for(lambda: self.progress_band(main) != first, "the console to move on")
        closing, text = self.closing_box_text()
        self.assertEqual(text, "計算結果を出力しました。\nプログラムを終了します。")
        self.dismiss(closing)
        with open(os.path.join(self.workdir, "2500000.txt"), "rb") as f:
            self.assertEqual(f.readline(), b"2500000! " + b"-" * 45 + b"\r\n")

    def test_close_confirmed_the_run_stops(self):
        d = self.desktop
        _, box = self.start_and_close()
        d.key(box, "shift+Tab", "space")  # OK
        closing, text = self.closing_box_text()
        self.assertEqual(text, "計算は中止されました。\nプログラムを終了します。")
        d.screenshot("aborted")
        self.dismiss(closing)
        self.assertEqual(os.listdir(self.workdir), [])


class SaveTest(ProgramTest):
    program = "duostep"

    def test_save_through_the_dialog(self):
        d = self.desktop
        self.answer("Zerbant v1.03", "1000")
        save = d.wait_window(SAVE)
        d.screenshot("save-dialog")

        # A name in a folder that does not exist: the dialog warns and stays open.
        d.key(save, "ctrl+a")
        d.type_into(save, "missing-folder/x.txt")
        d.key(save, "Return")
        d.wait_for(lambda: len(d.windows(SAVE)) == 2, "the missing-folder warning")
        d.screenshot("missing-folder")
        warning = [w for w in d.windows(SAVE) if w != save][0]
        d.key(warning, "Return")
        d.wait_for(lambda: d.windows(SAVE) == [save], "the warning to close")

        # An existing file, named without extension: replaced without a question, no ".txt" added.
        target = os.path.join(self.workdir, "result")
        with open(target, "wb") as f:
            f.write(b"old contents\r\n" * 100)
        d.key(save, "ctrl+a")
        d.type_into(save, "result")
        d.key(save, "Return")

        box, text = self.closing_box_text()
        self.assertEqual(text, "計算結果を出力しました。\nプログラムを終了します。")
        self.assertEqual(os.readlink("/proc/%d/cwd" % self.process.pid), self.workdir)
        d.screenshot("saved")
        self.dismiss(box)
        self.assertEqual(sorted(os.listdir(self.workdir)), ["result"])
        # Standard output has the saved file's full path alone, for a script that started the program.
        self.assertEqual(self.process.stdout.read(), (target + "\n").encode())

        with open(target, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
        trailer = self.assert_result_file(target, 1000)
        self.assertEqual(trailer[1], "実際桁数 = 2568 桁")

        # What stays in the home folder is Qt's save dialog's state, and the manual page says so.
        home = d.home
        kept = sorted(os.path.relpath(os.path.join(folder, name), home) for folder, _, names in os.walk(home)
                      for name in names if not folder.startswith((d.runtime, os.path.join(home, ".cache", "openbox"))))
        self.assertEqual(kept, [".config/QtProject.conf"])
        with open(os.path.join(home, ".config", "QtProject.conf"), encoding="utf-8") as f:
            self.assertIn("lastVisited=file://" + self.workdir, f.read())
        with open(os.path.join(SOURCE, "docs", "man", "program.1.in"), encoding="utf-8") as f:
            manual = f.read()
        self.assertTrue(".I ~/" + kept[0] + "\n" in manual, "the manual page's FILES does not name " + kept[0])
        self.assertFalse("keeps no state:" in manual, "the manual page says the program keeps no state")


class MenuStartTest(ResultFileChecks, unittest.TestCase):
    """Started as the menu entry says, in "/" as launchers do, by a user who may not write there: the
    save dialog proposes the documents folder of the user's settings, else the home folder, and the
    result is saved there at the first try."""

    def entry(self, program):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(os.path.join(SOURCE, "platform", "linux", "desktop", f"org.zerbant.{program}.desktop"),
                    encoding="utf-8")
        return parser["Desktop Entry"]

    def user(self):
        """A home folder of the user the program runs as, and the command prefix that makes it that user.
        Root may write anywhere: it runs the program as nobody."""
        home = tempfile.mkdtemp(prefix="zb-menu-home-")
        self.addCleanup(shutil.rmtree, home, True)
        if os.geteuid() != 0:
            return home, []
        os.chmod(home, 0o755)
        return home, ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

    def own(self, home):
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for folder, dirs, files in os.walk(home):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.chown(name, nobody.pw_uid, nobody.pw_gid)

    def test_started_in_the_root_folder_saves_where_the_user_may_write(self):
        entry = self.entry("duostep")
        # No fixed working folder: wherever it is started, the program itself finds a folder.
        self.assertNotIn("Path", entry)
        command = entry["Exec"].split()
        self.assertEqual(command, ["duostep"])
        command[0] = PROGRAMS["duostep"]
        self.assertFalse(os.access("/", os.W_OK) and os.geteuid() != 0, "this user may write to /")

        desktop = Desktop(os.path.join(ARTIFACTS, "menu-start"), any_user=True)
        self.addCleanup(desktop.close)
        cases = (
            # (what, the documents folder the settings name, whether it exists, where the file goes)
            ("the documents folder of user-dirs.dirs", "Papers", True, "Papers"),
            ("no such documents folder: home", "Missing", False, ""),
        )
        for what, documents, exists, saved_in in cases:
            with self.subTest(what):
                home, as_user = self.user()
                os.makedirs(os.path.join(home, ".config"))
                with open(os.path.join(home, ".config", "user-dirs.dirs"), "w", encoding="utf-8") as f:
                    f.write(f'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOCUMENTS_DIR="$HOME/{documents}"\n')
                if exists:
                    os.mkdir(os.path.join(home, documents))
                runtime = os.path.join(home, "runtime")
                os.mkdir(runtime, 0o700)
                self.own(home)
                process = desktop.spawn(as_user + ["env", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                                                   "XDG_CONFIG_HOME=", *command], cwd="/")
                desktop.wait_window("Zerbant v1.03")
                question = desktop.wait_window(QUESTION)
                self.assertEqual(os.readlink("/proc/%d/cwd" % process.pid), "/")
                desktop.type_into(question, "1000")
                desktop.key(question, "Return")
                save = desktop.wait_window(SAVE)
                desktop.key(save, "Return")  # the proposed 1000.txt
                desktop.wait_for(lambda: desktop.windows(CLOSING) or desktop.windows("Alert !!"), "the run to end")
                self.assertEqual(desktop.windows("Alert !!"), [], "the proposed file could not be created")
                box = desktop.wait_window(CLOSING)
                _, text, _ = box_copy(desktop, box, CLOSING)
                self.assertEqual(text, "計算結果を出力しました。\nプログラムを終了します。")
                desktop.key(box, "Return")
                self.assertEqual(process.wait(timeout=20), 0)
                self.assert_result_file(os.path.join(home, saved_in, "1000.txt"), 1000)
                self.assertFalse(os.path.exists("/1000.txt"))


if __name__ == "__main__":
    PROGRAMS["tristep"], PROGRAMS["duostep"], ARTIFACTS = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
