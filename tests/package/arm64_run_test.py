"""The arm64 .deb's duostep under qemu-user: a whole run of 100000! through the terminal's dialogue in
its line-by-line mode, byte for byte what the native duostep shows and writes but for the clocks'
readings, which no two runs share; and the same run answered key by key in a terminal (tmux), whose
last screen is the native one's.

Usage: arm64_run_test.py NATIVE_DUOSTEP DEB_DIR [unittest arguments]   (tests/support on PYTHONPATH)
"""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from result_layout import ResultFileChecks

NATIVE = DEB_DIR = ""
N = 100000
ANSWERS = b"%d\n\n" % N  # n, then the proposed file
NO_DISPLAY = {"DISPLAY": "", "WAYLAND_DISPLAY": "", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
# What a clock gives: elapsed times (00:00:05, 00:00:05.016, 1day+02:03:04) and timestamps (08/12/27(SA) 14:03:05).
CLOCK = re.compile(rb"\d\d/\d\d/\d\d\([A-Z]{2}\) \d\d:\d\d:\d\d|(\d+day\+)?\d\d:\d\d:\d\d(\.\d+)?")


def clocks_masked(data):
    return CLOCK.sub(b"<clock>", data)


def screen_at_the_end(test, command, folder, socket):
    """The rows of a tmux terminal (its server named socket) in which command was answered as a user
    does: n, Enter on the proposed file, Enter on the closing box; once the program has ended."""
    tmux = ["tmux", "-u", "-f", "/dev/null", "-L", socket]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    run = shlex.join(["env"] + ["%s=%s" % item for item in NO_DISPLAY.items()] + command)
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "30", "-c", folder,
                           "sh -c %s" % shlex.quote(run + '; echo "[exit $?]"; sleep 600')], env=env, check=True)
    test.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)

    def wait_for(text):
        deadline = time.monotonic() + 600
        while True:
            rows = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, check=True).stdout
            if text.encode() in rows:
                return rows.split(b"\n")
            if time.monotonic() > deadline:
                test.fail("never shown: %r\n%s" % (text, rows.decode(errors="replace")))
            time.sleep(0.1)

    wait_for("ｎの値を入力してください")
    subprocess.run(tmux + ["send-keys", "-l", str(N)], check=True)
    subprocess.run(tmux + ["send-keys", "Enter"], check=True)
    for shown in ("[出力ファイルの指定]", "[計算終了]  情報"):
        wait_for(shown)
        subprocess.run(tmux + ["send-keys", "Enter"], check=True)
    return wait_for("[exit ")


class Arm64RunTest(ResultFileChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zb-arm64-run-")
        (deb,) = glob.glob(os.path.join(DEB_DIR, "*_arm64.deb"))
        unpacked = os.path.join(cls.work, "deb")
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True, timeout=60)
        # qemu-user runs the program with the arm64 libraries installed beside the host's.
        cls.runs = {}
        for name, command in (("native", [NATIVE]),
                              ("arm64", ["qemu-aarch64", os.path.join(unpacked, "usr", "bin", "duostep")])):
            # Both in a folder of the same name, which the dialogue shows.
            folder = os.path.join(cls.work, "run")
            os.mkdir(folder)
            done = subprocess.run(command, input=ANSWERS, cwd=folder, env=dict(os.environ, **NO_DISPLAY),
                                  capture_output=True, timeout=1800)
            kept = os.path.join(cls.work, name)
            os.rename(folder, kept)
            cls.runs[name] = (done, os.path.join(kept, "%d.txt" % N))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_program_is_an_arm64_one(self):
        (deb,) = glob.glob(os.path.join(DEB_DIR, "*_arm64.deb"))
        described = subprocess.run(["file", "-L", os.path.join(self.work, "deb", "usr", "bin", "duostep")],
                                   capture_output=True, text=True, check=True, timeout=60).stdout
        self.assertIn("ARM aarch64", described)
        self.assertEqual(subprocess.run(["dpkg-deb", "--field", deb, "Architecture"], capture_output=True, text=True,
                                        check=True, timeout=60).stdout.strip(), "arm64")

    def test_the_dialogue_is_the_native_ones(self):
        native, arm64 = self.runs["native"][0], self.runs["arm64"][0]
        for done in (native, arm64):
            self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertIn(b"%d! = " % N, arm64.stdout)
        self.assertEqual(arm64.stdout.split(b"\n")[-2], os.path.join(self.work, "run", "%d.txt" % N).encode())
        self.assertEqual(clocks_masked(arm64.stdout).split(b"\n"), clocks_masked(native.stdout).split(b"\n"))
        # The only differences are clock readings: as many of them, in the same places.
        self.assertEqual(len(CLOCK.findall(arm64.stdout)), len(CLOCK.findall(native.stdout)))

    def test_the_result_file_is_the_native_ones(self):
        with open(self.runs["native"][1], "rb") as f:
            native = f.read()
        with open(self.runs["arm64"][1], "rb") as f:
            arm64 = f.read()
        # The header and every digit byte for byte; the statistics but for their clock readings.
        trailer = native.index("概算桁数".encode("cp932"))
        self.assertEqual(arm64[:trailer], native[:trailer])
        self.assertEqual(clocks_masked(arm64[trailer:]), clocks_masked(native[trailer:]))
        self.assert_result_file(self.runs["arm64"][1], N)


    def test_answered_key_by_key_the_screen_is_the_native_ones(self):
        command = {"native": [NATIVE], "arm64": ["qemu-aarch64", os.path.join(self.work, "deb", "usr", "bin", "duostep")]}
        screens = {}
        for name in ("native", "arm64"):
            folder = os.path.join(self.work, "keys")
            os.mkdir(folder)
            rows = screen_at_the_end(self, command[name], folder, "zb-arm64-%d-%s" % (os.getpid(), name))
            screens[name] = [clocks_masked(row.rstrip()) for row in rows]
            os.rename(folder, os.path.join(self.work, "keys-" + name))
        self.assertIn(b"[exit 0]", screens["arm64"])
        self.assertIn(os.path.join(self.work, "keys", "%d.txt" % N).encode(), screens["arm64"])
        self.assertEqual(screens["arm64"], screens["native"])


if __name__ == "__main__":
    NATIVE, DEB_DIR = (os.path.abspath(a) for a in sys.argv[1:3])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
