"""The .deb: made by CPack from this build, its control fields and contents, lintian's verdict, and (as
root) installed on this machine, started from its desktop entry under Xvfb, answered and removed again.

Usage: deb_test.py fields BUILD_DIR DEB_DIR
       deb_test.py install BUILD_DIR DEB_DIR   (tests/gui on PYTHONPATH)
The install step exits with 77 (skipped) when not root or when the package is already installed.
"""
import configparser
import glob
import importlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKAGE = "tristep-duostep"
SKIPPED = 77
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
# Another package manager at work on this machine is waited for, not taken for a failed installation.
APT_LOCK_WAIT = "DPkg::Lock::Timeout=120"
gui = None  # tests/gui/desktop.py, loaded for the install step only


def run(*argv, **kwargs):
    return subprocess.run(list(argv), capture_output=True, text=True, timeout=kwargs.pop("timeout", 120), **kwargs)


def run_bytes(*argv):
    return subprocess.run(list(argv), capture_output=True, check=True, timeout=60).stdout


def the_deb(deb_dir):
    found = glob.glob(os.path.join(deb_dir, "*.deb"))
    assert len(found) == 1, f"expected one .deb in {deb_dir}, found {found}"
    return found[0]


def field(deb, name):
    return run("dpkg-deb", "--field", deb, name).stdout.strip()


def build_deb(build, deb_dir):
    shutil.rmtree(deb_dir, ignore_errors=True)
    os.makedirs(deb_dir)
    # apt reads a local .deb as its own unprivileged user: the folder must be readable by everyone.
    os.chmod(deb_dir, 0o755)
    result = run("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB", "-B", deb_dir,
                 timeout=150)
    assert result.returncode == 0, result.stdout + result.stderr
    shutil.rmtree(os.path.join(deb_dir, "_CPack_Packages"), ignore_errors=True)


class FieldsTest(unittest.TestCase):
    deb = ""

    def test_control_fields(self):
        self.assertEqual(field(self.deb, "Package"), PACKAGE)
        self.assertEqual(field(self.deb, "Section"), "math")
        # The Japanese font, Qt's Wayland plugin and Qt's own translations: each a package Debian has.
        recommends = field(self.deb, "Recommends").split(", ")
        self.assertEqual(set(recommends), {"fonts-ipafont-gothic", "qt6-wayland", "qt6-translations-l10n"})
        for package in recommends:
            self.assertEqual(run("apt-cache", "show", "--no-all-versions", package).returncode, 0, package)
        self.assertTrue(field(self.deb, "Maintainer"))
        # Found by dpkg-shlibdeps from the programs themselves, not written by hand.
        depends = [d.split()[0] for d in field(self.deb, "Depends").split(", ")]
        for library in ("libc6", "libstdc++6", "libqt6widgets6", "libqt6gui6", "libqt6core6"):
            self.assertIn(library, depends)

    def test_contents(self):
        listing = run("dpkg-deb", "--contents", self.deb).stdout
        files = {line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d")}
        for program in ("tristep", "duostep"):
            self.assertIn("/usr/bin/" + program, files)
            self.assertIn(f"/usr/share/applications/org.zerbant.{program}.desktop", files)
            self.assertIn(f"/usr/share/metainfo/org.zerbant.{program}.metainfo.xml", files)
            self.assertIn(f"/usr/share/icons/hicolor/256x256/apps/org.zerbant.{program}.png", files)
            self.assertIn(f"/usr/share/man/man1/{program}.1.gz", files)
        for document in ("copyright", "changelog.gz"):
            self.assertIn(f"/usr/share/doc/{PACKAGE}/{document}", files)
        # The programs and their desktop files only: no test program, library or header rides along.
        self.assertEqual({f for f in files if f.startswith("/usr/bin/")}, {"/usr/bin/tristep", "/usr/bin/duostep"})
        self.assertEqual({tuple(f.split("/")[1:3]) for f in files}, {("usr", "bin"), ("usr", "share")})

    def test_lintian_finds_no_error_or_warning(self):
        result = run("lintian", "--no-tag-display-limit", self.deb, timeout=170)
        findings = [line for line in result.stdout.splitlines() if line[:3] in ("E: ", "W: ")]
        self.assertEqual(findings, [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class HardeningTest(unittest.TestCase):
    """The programs in the .deb are built as Debian builds its own: the flags of dpkg-buildflags with every
    hardening feature on, each seen where it leaves its mark."""
    deb = build = ""
    # What dpkg-buildflags adds with DEB_BUILD_MAINT_OPTIONS=hardening=+all, compiling and linking.
    COMPILE_FLAGS = ("-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-Wformat", "-Werror=format-security")

    @classmethod
    def setUpClass(cls):
        cls.unpacked = tempfile.mkdtemp(prefix="zb-deb-hardening-")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.unpacked], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def test_lintian_finds_every_hardening_feature(self):
        result = run("lintian", "-I", "--tag-display-limit", "0", self.deb, timeout=170)
        tags = [line.split()[2] for line in result.stdout.splitlines() if line[:3] in ("E: ", "W: ", "I: ")]
        self.assertEqual([t for t in tags if t.startswith("hardening-") or t.endswith("-override")], [],
                         result.stdout)

    def test_linked_read_only_bound_now_position_independent(self):
        for program in ("tristep", "duostep"):
            with self.subTest(program=program):
                binary = os.path.join(self.unpacked, "usr", "bin", program)
                dynamic = run("readelf", "--dynamic", "--wide", binary).stdout
                self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
                self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags: NOW PIE")
                self.assertIn("GNU_RELRO", run("readelf", "--program-headers", "--wide", binary).stdout)
                symbols = set(run("nm", "--dynamic", "--undefined-only", "--format=just-symbols", binary)
                              .stdout.split())
                names = {s.split("@")[0] for s in symbols}
                self.assertIn("__stack_chk_fail", names)
                with open("/usr/share/lintian/data/binaries/hardened-functions", encoding="utf-8") as f:
                    fortifiable = {line.strip() for line in f if line.strip() and not line.startswith("#")}
                # At least one call glibc checks at run time: what lintian's hardening-no-fortify-functions asks.
                fortified = {n[2:-4] for n in names if n.startswith("__") and n.endswith("_chk")}
                self.assertTrue(fortified & fortifiable, sorted(names & fortifiable))

    def test_every_source_compiled_with_the_hardening_flags(self):
        with open(os.path.join(self.build, "compile_commands.json"), encoding="utf-8") as f:
            commands = json.load(f)
        ours = [c for c in commands if "/tests/" not in c["file"] and "/bench/" not in c["file"]
                and "googletest" not in c["file"]]
        self.assertTrue(ours)
        for command in ours:
            words = command.get("arguments") or command["command"].split()
            with self.subTest(file=os.path.relpath(command["file"], self.build)):
                self.assertLessEqual(set(self.COMPILE_FLAGS), set(words))


def installed():
    return run("dpkg-query", "-W", "-f=${Status}", PACKAGE).stdout.startswith("install ok installed")


class InstalledProgramTest(unittest.TestCase):
    """One start of the installed duostep from its desktop entry: banner, title, Escape, closing box."""
    deb = ""

    def setUp(self):
        result = run("apt-get", "-o", APT_LOCK_WAIT, "install", "-y", "--no-install-recommends",
                     os.path.abspath(self.deb), env=APT_ENV, timeout=240)
        # Removed even when installing half failed or a check below fails.
        self.addCleanup(self.remove)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(installed())

    def remove(self):
        result = run("apt-get", "-o", APT_LOCK_WAIT, "remove", "-y", PACKAGE, env=APT_ENV, timeout=240)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(installed())
        self.assertFalse(os.path.exists("/usr/bin/duostep"))

    def assert_window_icon(self, desktop, window):
        """The window's icon (_NET_WM_ICON) carries the installed icon's pixels at the small sizes."""
        out = desktop.run("xprop", "-len", "1000000", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+",
                          "_NET_WM_ICON").stdout
        self.assertIn("=", out, out)
        values = [int(v) for v in out.split("=", 1)[1].split(",")]
        images, i = {}, 0
        while i + 2 <= len(values):
            width, height = values[i], values[i + 1]
            images[(width, height)] = values[i + 2:i + 2 + width * height]
            i += 2 + width * height
        # Which sizes Qt sends depends on where the icon came from; each one must be ours.
        self.assertTrue(images, "the window has no icon")
        for (width, height), shown in sorted(images.items()):
            with self.subTest(icon_size=width):
                self.assertEqual(width, height)
                png = f"/usr/share/icons/hicolor/{width}x{width}/apps/org.zerbant.duostep.png"
                self.assertTrue(os.path.exists(png), f"{width} x {width} is none of the installed sizes")
                rgba = run_bytes("convert", png, "-depth", "8", "rgba:-")
                expected = [(rgba[k + 3] << 24) | (rgba[k] << 16) | (rgba[k + 1] << 8) | rgba[k + 2]
                            for k in range(0, len(rgba), 4)]
                self.assertEqual(len(shown), len(expected))
                # Qt stores the image premultiplied: a translucent pixel may come back one step off.
                worst = max(abs(((a >> s) & 255) - ((b >> s) & 255))
                            for a, b in zip(shown, expected) for s in (0, 8, 16, 24))
                self.assertLessEqual(worst, 2)

    def test_start_from_the_menu_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read("/usr/share/applications/org.zerbant.duostep.desktop", encoding="utf-8")
        command = entry["Desktop Entry"]["Exec"].split()
        self.assertEqual(shutil.which(command[0], path="/usr/bin"), "/usr/bin/duostep")
        command[0] = "/usr/bin/duostep"

        desktop = gui.Desktop(tempfile.mkdtemp(prefix="zb-deb-shots-"))
        self.addCleanup(desktop.close)
        workdir = tempfile.mkdtemp(prefix="zb-deb-cwd-")
        self.addCleanup(shutil.rmtree, workdir, True)
        process = desktop.spawn(command, cwd=workdir)

        main = desktop.wait_window("Zerbant v1.03")
        question = desktop.wait_window("n ! の計算")
        # The banner's lines in the top band of the text area, against the window's background.
        shot = desktop.screenshot("banner")
        x, y, w, h = desktop.geometry(main)
        background = shot.pixel(x + w - 2, y + h - 2)
        self.assertGreater(shot.count_unlike((x, y, w, 90), background), 500)
        self.assert_window_icon(desktop, main)

        desktop.key(question, "Escape")
        box = desktop.wait_window("計算終了")
        title, text, buttons = gui.box_copy(desktop, box, "計算終了")
        self.assertEqual((text, buttons), ("プログラムを終了します。", ["OK"]))
        desktop.key(box, "Return")
        self.assertEqual(process.wait(timeout=20), 0)
        self.assertEqual(os.listdir(workdir), [])


def main():
    step, build, deb_dir = sys.argv[1:4]
    if step == "fields":
        build_deb(build, deb_dir)
        FieldsTest.deb = HardeningTest.deb = the_deb(deb_dir)
        HardeningTest.build = build
        suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                                   for case in (FieldsTest, HardeningTest))
    else:
        if os.geteuid() != 0:
            print("skipped: installing a package needs root")
            return SKIPPED
        if installed() or os.path.exists("/usr/bin/duostep"):
            print("skipped: a duostep is already installed on this machine; left as it is")
            return SKIPPED
        global gui
        gui = importlib.import_module("desktop")
        InstalledProgramTest.deb = the_deb(deb_dir)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(InstalledProgramTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
