#!/usr/bin/env python3
"""Both Windows programs end to end under wine in Xvfb, driven with xdotool like a user would.

Arguments: tristep.exe duostep.exe window_probe.exe artefact-folder [unittest options].
Each run makes a fresh wine prefix with a non-Japanese locale; window texts are read with
window_probe.exe (WM_GETTEXT across processes), result files are checked byte for byte against
the shared layout of the tests (tests/support/result_layout.py), and screenshots are kept in the
artefact folder."""
import getpass
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from factorials import summary_value
from holding import stopped
from read_only_folder import read_only_folder
from result_layout import TRAILER, ResultFileChecks
from xdisplay import XDisplay

WINE = os.environ.get("ZB_WINE", "/usr/lib/wine/wine64")
SOURCE = pathlib.Path(__file__).resolve().parents[2]
PROGRAMS = {}
WM_COMMAND, WM_SYSCOMMAND = 0x0111, 0x0112
IDOK, IDCANCEL, SC_MINIMIZE, SC_CLOSE = 1, 2, 0xF020, 0xF060
ARTEFACTS = pathlib.Path(".")

PREFIX_SETTINGS = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="{managed}"
"Managed"="{managed}"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="IPAGothic"

[HKEY_CURRENT_USER\Control Panel\Desktop\WindowMetrics]
"CaptionFont"=hex:{caption_font}
"""


def caption_font():
    """A bold Japanese caption font as a LOGFONTW: wine's default caption font has no kana or kanji."""
    face = "IPAGothic".encode("utf-16-le").ljust(64, b"\0")
    logfont = struct.pack("<iiiii8B", -12, 0, 0, 0, 700, 0, 0, 0, 128, 0, 0, 0, 0) + face
    return ",".join(f"{b:02x}" for b in logfont)


class WineDesktop:
    """One private display and one fresh wine prefix for the whole run. With a window manager
    (openbox) wine leaves the windows to it, as they behave on Windows: a minimized window then
    goes to (-32000, -32000)."""

    def __init__(self, root, window_manager=False):
        self.root = pathlib.Path(root)
        self.prefix = self.root / "prefix"
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.x = XDisplay(window_manager=window_manager)
        self.display = self.x.display
        self.env = dict(self.x.env, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                        LANG="C.UTF-8", LC_ALL="C.UTF-8")
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False, timeout=120)
        settings = self.root / "settings.reg"
        settings.write_text(PREFIX_SETTINGS.format(caption_font=caption_font(), managed="Y" if window_manager else "N"))
        subprocess.run([WINE, "regedit", "/S", str(settings)], env=self.env, check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fonts = self.prefix / "drive_c" / "windows" / "Fonts"
        fonts.mkdir(parents=True, exist_ok=True)
        for font in pathlib.Path("/usr/share/wine/fonts").glob("*"):
            shutil.copy(font, fonts)

    def close(self):
        subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"], env=self.env, check=False)
        self.x.close()

    def set_dpi(self, dpi):
        """The display scale (96 = 100 %): each program reads it when it starts, so the session may stay."""
        subprocess.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(dpi), "/f"], env=self.env, check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def windows_path(self, path):
        return "Z:" + str(path).replace("/", "\\")

    def probe(self, *args):
        # Into a file, not a pipe: a probe that starts wine's session passes its output on to the
        # session's own processes, and a pipe would then stay open until the session ends.
        with tempfile.TemporaryFile() as output:
            subprocess.run([WINE, PROGRAMS["probe"], *args], env=self.env, stdout=output,
                           stderr=subprocess.DEVNULL, check=True, timeout=60)
            output.seek(0)
            out = output.read().decode("utf-8")
        return [json.loads(line) for line in out.splitlines() if line.strip()]

    def windows(self):
        return [w for w in self.probe() if w.get("window")]

    def metrics(self):
        return self.probe()[0]

    def wait_window(self, title, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            for w in self.windows():
                if w["text"] == title and w["enabled"]:
                    return w
            time.sleep(0.2)
        raise AssertionError(f"no window {title!r}; seen: {[w['text'] for w in self.windows()]}")

    def wait_gone(self, title, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if all(w["text"] != title for w in self.windows()):
                return
            time.sleep(0.2)
        raise AssertionError(f"window {title!r} still open")

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, check=False,
                              timeout=30).stdout.decode()

    def focus(self, title):
        ids = self.xdotool("search", "--name", "^" + re.escape(title) + "$").split()
        self.assertion(ids, f"no X window named {title!r}")
        self.xdotool("windowfocus", "--sync", ids[-1])

    @staticmethod
    def assertion(ok, message):
        if not ok:
            raise AssertionError(message)

    def type_into(self, title, text):
        self.focus(title)
        if text:
            self.xdotool("type", "--delay", "30", text)

    def key(self, title, name):
        self.focus(title)
        self.xdotool("key", name)

    def click(self, x, y):
        # No --sync: it waits for a motion that never comes when the pointer is already there.
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def screenshot(self, name):
        ARTEFACTS.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", self.display, "-window", "root", str(ARTEFACTS / f"{name}.png")],
                       env=self.env, check=False, timeout=30)


def fresh_desktop(name, window_manager=False):
    """A desktop in a folder of the artefacts made anew."""
    root = ARTEFACTS / name
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    return WineDesktop(root, window_manager=window_manager)


def child(window, class_name, text=None):
    for c in window["children"]:
        if c["class"].lower() == class_name.lower() and (text is None or c["text"] == text):
            return c
    raise AssertionError(f"no {class_name} {text!r} in {window['text']!r}: {window['children']}")


def box_text(window):
    """The message text of a message box: its static control that is not the icon."""
    texts = [c["text"] for c in window["children"] if c["class"].lower() == "static" and c["text"]]
    return texts[-1] if texts else ""


class Run:
    """One start of a program in its own working folder (or in folder)."""

    def __init__(self, desktop, program, name, folder=None):
        self.desktop = desktop
        self.folder = pathlib.Path(folder or tempfile.mkdtemp(prefix=name + "-", dir=desktop.root))
        self.process = subprocess.Popen([WINE, PROGRAMS[program]], cwd=self.folder, env=desktop.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def main_window(self):
        for w in self.desktop.windows():
            if w["class"] == "NFactorialConsole":
                return w
        raise AssertionError("main window not found")

    def console(self):
        return child(self.main_window(), "Static")["text"]

    def wait_exit(self, timeout=60):
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class WineEndToEndTest(ResultFileChecks, unittest.TestCase):
    desktop = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = fresh_desktop("run")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def start(self, program, name, folder=None):
        run = Run(self.desktop, program, name, folder)
        self.addCleanup(run.kill)
        return run

    def ask(self, run, answer, key="Return"):
        box = self.desktop.wait_window("n ! の計算")
        self.assertEqual(child(box, "Edit")["text"], "", "the field starts empty")
        self.desktop.type_into("n ! の計算", answer)
        self.desktop.key("n ! の計算", key)
        self.desktop.wait_gone("n ! の計算")

    def accept_save(self, n):
        dialog = self.desktop.wait_window("出力ファイルの指定")
        name = [c["text"] for c in dialog["children"] if c["class"].lower() in ("edit", "combobox")]
        self.assertIn(f"{n}.txt", name)
        self.desktop.key("出力ファイルの指定", "Return")

    def finish(self, run, expected_text, shot=None):
        box = self.desktop.wait_window("計算終了")
        self.assertEqual(box_text(box), expected_text.replace("\r", "\r\n"))
        # The box leaves the console in view: it shares no pixel with the text area, which fills
        # the main window's client area.
        bl, bt, br, bb = box["rect"]
        al, at, ar, ab = child(run.main_window(), "Static")["rect"]
        self.assertFalse(bl < ar and al < br and bt < ab and at < bb,
                         f"closing box {box['rect']} over the console {[al, at, ar, ab]}")
        if shot:
            self.desktop.screenshot(shot)
        self.desktop.key("計算終了", "Return")
        self.assertEqual(run.wait_exit(), 0)

    def check_result_file(self, path, n):
        """The file byte for byte and its statistics by their shape; returns the estimate it records."""
        trailer = self.assert_result_file(path, n)
        return int(re.match(TRAILER[0], trailer[0]).group(1))

    def test_locale_is_not_japanese(self):
        # The point of the *W calls: Japanese must be right when the system code page is not 932.
        self.assertNotEqual(self.desktop.metrics()["acp"], 932)

    def test_resources_of_both_programs(self):
        for program in ("tristep", "duostep"):
            with self.subTest(program=program):
                info = self.desktop.probe(self.desktop.windows_path(PROGRAMS[program]))[0]
                self.assertEqual(info["product"], program)
                self.assertEqual(info["version"], "1.03")
                self.assertEqual(sorted(map(tuple, info["icons"])),
                                 [(16, 16, 1), (24, 24, 1), (32, 32, 1), (48, 48, 1), (256, 256, 32)])
                for needed in ("Microsoft.Windows.Common-Controls", "asInvoker", "PerMonitorV2"):
                    self.assertIn(needed, info["manifest"])

    def test_version_information_names_the_licence_and_the_publisher(self):
        line = next(l for l in (SOURCE / "LICENSE").read_text().splitlines() if l.startswith("Copyright "))
        for program in ("tristep", "duostep"):
            with self.subTest(program=program):
                info = self.desktop.probe(self.desktop.windows_path(PROGRAMS[program]))[0]
                self.assertEqual(info["copyright"], line)
                # The publisher the installer names too.
                self.assertEqual(info["company"], "Zerbant")

    def test_release_programs_carry_no_debug_information(self):
        # The README tells users to copy the .exe files of the build tree: a release build strips them.
        cache = next((d / "CMakeCache.txt" for d in pathlib.Path(PROGRAMS["tristep"]).resolve().parents
                      if (d / "CMakeCache.txt").exists()), None)
        build_type = re.search(r"^CMAKE_BUILD_TYPE:\w+=(\w*)$", cache.read_text(), re.M) if cache else None
        if not build_type or build_type.group(1) not in ("Release", "MinSizeRel"):
            self.skipTest("not a release build")
        for program in ("tristep", "duostep"):
            with self.subTest(program=program):
                data = pathlib.Path(PROGRAMS[program]).read_bytes()
                pe = struct.unpack_from("<I", data, 0x3C)[0]
                self.assertEqual(data[pe:pe + 4], b"PE\0\0")
                sections, _, symbols_at, symbols, optional = struct.unpack_from("<HIIIH", data, pe + 6)
                self.assertEqual((symbols_at, symbols), (0, 0), "a symbol table")
                table = pe + 24 + optional
                names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0") for i in range(sections)]
                # Debug sections have long names, kept in the string table and written "/offset".
                self.assertFalse([n for n in names if n.startswith((b"/", b".debug"))], names)

    def test_display_scales_keep_the_console_whole(self):
        # At 125 % and 150 % the window, its place and its text area scale by DPI/96 (the font is
        # measured against them in the backend test), and a run goes on as at 96 DPI.
        self.addCleanup(self.desktop.set_dpi, 96)
        for dpi, program, n in ((120, "duostep", 1000), (144, "tristep", 1001)):
            with self.subTest(dpi=dpi):
                self.desktop.set_dpi(dpi)
                run = self.start(program, f"{program}-{dpi}dpi")
                self.desktop.wait_window("n ! の計算")
                main = run.main_window()
                area = child(main, "Static")

                def near(actual, pixels_at_96, what):
                    wanted = (pixels_at_96 * dpi + 48) // 96
                    self.assertLessEqual(abs(actual - wanted), 1, f"{what}: {actual}, wanted {wanted}")

                near(main["rect"][0], 215, "left")
                near(main["rect"][1], 1, "top")
                near(main["client"][2], 400, "client width")
                near(main["client"][3], 180, "client height")
                self.assertEqual([area["rect"][2] - area["rect"][0], area["rect"][3] - area["rect"][1]],
                                 main["client"][2:], "the text area fills the client area")

                self.ask(run, str(n))
                self.accept_save(n)
                self.desktop.wait_window("計算終了")
                self.assertIn(f"{n}! = {summary_value(n)}\r\n", run.console())
                self.finish(run, "計算結果を出力しました。\rプログラムを終了します。", shot=f"{program}-{dpi}dpi-closing")
                self.check_result_file(run.folder / f"{n}.txt", n)

    def test_duostep_rejects_then_saves_every_digit(self):
        run = self.start("duostep", "duostep-1000")
        box = self.desktop.wait_window("n ! の計算")
        self.assertEqual(child(box, "Static")["text"], "ｎの値を入力してください (整数ｎ：0-2500000)")
        self.assertFalse(any(c["class"] == "Button" and c["text"] != "OK" for c in box["children"]), "only OK")
        main = run.main_window()
        metrics = self.desktop.metrics()
        self.assertEqual(main["text"], "Zerbant v1.03")
        self.assertEqual(main["rect"][:2], [215, 1])
        self.assertEqual(main["client"], [0, 0, 400, 180])
        style = main["style"] & 0xFFFFFFFF
        for bit, wanted in ((0x00C00000, True), (0x00080000, True), (0x00040000, True), (0x00020000, True),
                            (0x00010000, False)):  # caption, system menu, sizing border, minimize, maximize
            self.assertEqual(bool(style & bit), wanted, hex(bit))
        self.assertFalse(main["enabled"], "the input box disables the main window")
        area = child(main, "Static")
        self.assertEqual(area["rect"][2] - area["rect"][0], 400)
        self.assertEqual(area["rect"][3] - area["rect"][1], 180)
        self.assertEqual(area["text"].replace("\r\n", "\r"),
                         "\r  ZERBANT v1.03\r  " + "-" * 45 + "\r" + " " * 34 + "2008.12.27\r  " + "-" * 45)
        self.assertGreater(metrics["caption"], 0)

        self.desktop.type_into("n ! の計算", "12a")
        self.desktop.key("n ! の計算", "Return")
        warning = self.desktop.wait_window("Error!")
        self.assertEqual(box_text(warning), "0-2500000 の整数値を入力してください。")
        self.desktop.screenshot("duostep-warning")
        self.desktop.key("Error!", "Return")

        self.ask(run, "1000")
        self.assertEqual(run.main_window()["text"], "Zerbant v1.03 - 1000!")
        self.accept_save(1000)
        self.finish(run, "計算結果を出力しました。\rプログラムを終了します。", shot="duostep-closing")
        # The estimate for 1000 is the worked example of the program's description: 2568.
        self.assertEqual(self.check_result_file(run.folder / "1000.txt", 1000), 2568)

    def test_tristep_saves_every_digit(self):
        run = self.start("tristep", "tristep-1001")
        self.ask(run, "1001")
        self.accept_save(1001)
        self.desktop.wait_window("計算終了")
        lines = run.console().split("\r\n")
        path = self.desktop.windows_path(run.folder / "1001.txt")
        name = path.rsplit("\\", 1)[1]
        shown = path if len(path) <= 43 else path[:max(0, 39 - len(name))] + "...\\" + name
        self.assertEqual(lines[-3:], ["計算結果詳細を保存しました。", f'--> "{shown}"', ""])
        self.assertIn(f"1001! = {summary_value(1001)}\r\n", run.console())
        self.finish(run, "計算結果を出力しました。\rプログラムを終了します。")
        self.check_result_file(run.folder / "1001.txt", 1001)

    def test_started_where_it_may_not_write_saves_in_documents(self):
        # As from a shortcut without a working folder into Program Files: the folder it starts in
        # may not be written, so the save dialog proposes the user's documents folder.
        folder = read_only_folder(self, self.desktop.root / "read-only")
        documents = self.desktop.prefix / "drive_c" / "users" / getpass.getuser() / "Documents"
        saved = documents / "1.txt"
        self.addCleanup(lambda: saved.unlink(missing_ok=True))
        run = self.start("duostep", "duostep-read-only", folder)
        self.ask(run, "1")
        self.accept_save(1)
        end = time.time() + 60
        seen = []
        while time.time() < end and not {"計算終了", "Alert !!"} & set(seen):
            seen = [w["text"] for w in self.desktop.windows()]
            time.sleep(0.2)
        self.assertNotIn("Alert !!", seen, "the proposed file could not be created")
        self.desktop.wait_window("計算終了")
        lines = run.console().split("\r\n")
        self.assertEqual(lines[-3:], ["計算結果詳細を保存しました。",
                                      f'--> "C:\\users\\{getpass.getuser()}\\Documents\\1.txt"', ""])
        self.finish(run, "計算結果を出力しました。\rプログラムを終了します。")
        self.check_result_file(saved, 1)
        self.assertEqual(os.listdir(folder), [])

    def close_box_point(self, run):
        """Where the main window's close box is on the screen."""
        main = run.main_window()
        metrics = self.desktop.metrics()
        left, top, right, _ = main["rect"]
        frame_x, frame_y = metrics["frame"]
        return right - frame_x - metrics["button"][0] // 2 - 2, top + frame_y + metrics["caption"] // 2

    def closed_at_once(self, run):
        """A run of 2500000! that meets a click on the close box at its first progress checks and
        asks whether to stop: the program is stopped while the save dialog is answered and the close
        box clicked, so the click waits behind the answer, however fast the run then multiplies.
        Each check takes one message, so the click's few are taken by the first few checks."""
        self.ask(run, "2500000")
        x, y = self.close_box_point(run)
        self.desktop.wait_window("出力ファイルの指定")
        self.desktop.focus("出力ファイルの指定")
        # No window texts are read meanwhile: that would wait for the stopped program.
        with stopped(run.process.pid):
            self.desktop.xdotool("key", "Return")  # the proposed 2500000.txt
            self.desktop.click(x, y)
        box = self.desktop.wait_window("Attention!")
        self.assertEqual(box_text(box), "計算が完了していませんが、終了してもよろしいですか？")
        self.assertEqual(sorted(c["text"] for c in box["children"] if c["class"] == "Button"), ["Cancel", "OK"])
        self.assertRegex(run.console(), r"\[ \d+ \]  \d+桁$", "the question comes at a progress check")
        return box

    def test_duostep_close_box_cancel_goes_on(self):
        run = self.start("duostep", "duostep-close-cancel")
        self.closed_at_once(run)
        self.desktop.screenshot("duostep-attention")
        self.desktop.key("Attention!", "Return")  # Cancel is the default button
        self.desktop.wait_gone("Attention!")
        self.desktop.wait_window("計算終了")
        self.assertIn("2500000! = 2.60005130356743164398970 x 10^14909117\r\n", run.console())
        self.finish(run, "計算結果を出力しました。\rプログラムを終了します。")
        with open(run.folder / "2500000.txt", "rb") as f:
            self.assertEqual(f.readline(), b"2500000! " + b"-" * 45 + b"\r\n")

    def test_duostep_close_box_ok_stops(self):
        run = self.start("duostep", "duostep-close-ok")
        box = self.closed_at_once(run)
        ok = child(box, "Button", "OK")
        self.desktop.click((ok["rect"][0] + ok["rect"][2]) // 2, (ok["rect"][1] + ok["rect"][3]) // 2)
        self.desktop.wait_window("計算終了")
        lines = run.console().split("\r\n")
        self.assertEqual(lines[-4:], ["計算を中止しました", "", "--> 計算結果は保存されていません。", ""])
        self.finish(run, "計算は中止されました。\rプログラムを終了します。")
        self.assertFalse((run.folder / "2500000.txt").exists(), "an aborted run writes no file")

    def test_duostep_escape_ends_without_a_run(self):
        run = self.start("duostep", "duostep-escape")
        self.ask(run, "", key="Escape")
        self.assertEqual(run.main_window()["text"], "Zerbant v1.03")
        self.finish(run, "プログラムを終了します。")


class WineWithWindowManagerTest(unittest.TestCase):
    """The programs under openbox, which wine leaves the windows to, as they behave on Windows."""
    desktop = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = fresh_desktop("run-window-manager", window_manager=True)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def assert_on_the_screen(self, box, main):
        self.assertGreater(main["rect"][1], -1000, "the window is back")
        left, top, right, bottom = box["rect"]
        self.assertTrue(0 <= left and 0 <= top and right <= 1024 and bottom <= 768, f"box at {box['rect']}")
        al, at, ar, ab = child(main, "Static")["rect"]
        self.assertFalse(left < ar and al < right and top < ab and at < bottom,
                         f"box {box['rect']} over the console {[al, at, ar, ab]}")

    def post(self, window_class, title, message, wparam):
        """A message posted to a window of the program, in order behind those posted before."""
        self.desktop.probe("--post", window_class, title, str(message), str(wparam))

    def test_boxes_for_the_window_minimized_during_a_run_open_on_the_screen(self):
        # The program is held while its save dialog is answered and its window is minimized and
        # asked to close (the minimize box, then Close from the taskbar), each message in order
        # behind the one before: the run meets them at its first checks. Its question, and then
        # the closing box after the window is minimized once more, must come where the user sees
        # them, with the window back, not below (-32000, -32000), where the run would wait for ever.
        desktop = self.desktop
        run = Run(desktop, "duostep", "duostep-minimized")
        self.addCleanup(run.kill)
        desktop.wait_window("n ! の計算")
        desktop.type_into("n ! の計算", "2500000")
        desktop.key("n ! の計算", "Return")
        desktop.wait_window("出力ファイルの指定")
        with stopped(run.process.pid):
            self.post("#32770", "出力ファイルの指定", WM_COMMAND, IDOK)  # the proposed 2500000.txt
            self.post("NFactorialConsole", "", WM_SYSCOMMAND, SC_MINIMIZE)
            self.post("NFactorialConsole", "", WM_SYSCOMMAND, SC_CLOSE)
        box = desktop.wait_window("Attention!")
        self.assertEqual(box_text(box), "計算が完了していませんが、終了してもよろしいですか？")
        self.assert_on_the_screen(box, run.main_window())
        desktop.screenshot("duostep-minimized-attention")

        with stopped(run.process.pid):
            self.post("#32770", "Attention!", WM_COMMAND, IDCANCEL)  # the run goes on
            self.post("NFactorialConsole", "", WM_SYSCOMMAND, SC_MINIMIZE)
        box = desktop.wait_window("計算終了")
        self.assert_on_the_screen(box, run.main_window())
        desktop.key("計算終了", "Return")
        self.assertEqual(run.wait_exit(), 0)


def main():
    global ARTEFACTS
    if len(sys.argv) < 5:
        sys.exit("usage: wine_e2e_test.py tristep.exe duostep.exe window_probe.exe artefact-folder")
    PROGRAMS.update(tristep=sys.argv[1], duostep=sys.argv[2], probe=sys.argv[3])
    ARTEFACTS = pathlib.Path(sys.argv[4]).resolve()
    for path in sys.argv[1:4]:
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the Windows programs first (scripts/build-windows.sh)")
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])


if __name__ == "__main__":
    main()
