"""The Windows installer under wine, through one installation's life in a fresh prefix: installed quietly,
both programs and their Start-menu shortcuts in place, an entry among the installed programs, duostep
started from its shortcut where it may not write asks for n and saves into the documents folder, a later
build of the same version and then a newer version each replace it, and uninstalling leaves the prefix as
it was before.

Usage: msi_test.py BUILD_DIR SOURCE_DIR WORK_DIR WINDRES
BUILD_DIR is the Windows cross build, which has made msi/*.msi with msi/make_msi.cmake from the programs
staged in msi/stage/; WINDRES reads the installed programs' version information.
"""
import glob
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest

import build_facts
from read_only_folder import read_only_folder
from xdisplay import XDisplay

WINE = os.environ.get("ZB_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")
PRODUCT = "tristep and duostep"
PUBLISHER = "Zerbant"
INSTALLED = "C:\\Program Files\\" + PRODUCT
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
NEWER_VERSION = "99.0"
BUILD = SOURCE = WORK = WINDRES = None


def make_msi(version, name):
    """Another build of the installer, of the given version, as the build makes its own."""
    out = os.path.join(WORK, name)
    subprocess.run(["cmake", "-D", "VERSION=" + version, "-D", "OUT=" + out, "-P",
                    os.path.join(BUILD, "msi", "make_msi.cmake")], check=True, timeout=60)
    return out


def company_name(program):
    """The CompanyName of a program's version information."""
    resources = subprocess.run([WINDRES, "-i", str(program), "-O", "rc"], capture_output=True, text=True,
                               check=True, timeout=60).stdout
    return re.search(r'VALUE "CompanyName", L?"([^"]*)"', resources).group(1)


def read_shortcut(path):
    """The target, description, working folder and icon of a shell link (.lnk) file."""
    data = pathlib.Path(path).read_bytes()
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76  # the fixed header
    if flags & 0x1:  # an item id list, not needed: the link info below has the plain path
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    link = {}
    if flags & 0x2:
        size, _, info_flags, _, base = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 0x1:
            link["target"] = data[pos + base:data.index(b"\0", pos + base)].decode("cp1252")
        pos += size
    for bit, name in ((0x4, "description"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            width = 2 if flags & 0x80 else 1
            link[name] = data[pos + 2:pos + 2 + count * width].decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")
            pos += 2 + count * width
    return link


class WinePrefix:
    """A fresh wine prefix on a display of its own, with a home folder of its own (wine links the
    user's documents folder to it)."""

    def __init__(self, root):
        self.root = pathlib.Path(root)
        shutil.rmtree(self.root, ignore_errors=True)
        self.home = self.root / "home"
        self.home.mkdir(parents=True)
        self.drive = self.root / "prefix" / "drive_c"
        self.x = XDisplay()
        self.env = dict(self.x.env, WINEPREFIX=str(self.root / "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", HOME=str(self.home),
                        LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("XDG_CONFIG_HOME", None)

    def boot(self):
        self.wine("wineboot", "-i", check=False, timeout=120)
        # Without a window manager wine would wait for one at every dialog that closes.
        self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")

    def wine(self, *args, check=True, timeout=60):
        result = subprocess.run([WINE, *args], env=self.env, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"wine {' '.join(args)} exited with {result.returncode}: {result.stderr!r}")
        return result

    def msiexec(self, *args):
        """msiexec's exit code; quiet (/qn), it returns once the installation or removal is done."""
        return self.wine("msiexec", *args, "/qn", check=False, timeout=120).returncode

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, check=False, timeout=60)
        self.x.close()

    def unix_path(self, windows_path):
        drive, rest = windows_path.split(":\\", 1)
        assert drive.upper() == "C", windows_path
        return self.drive.joinpath(*rest.strip("\\").split("\\"))

    def snapshot(self):
        """Every folder and file of drive C, as paths relative to it (links are not followed)."""
        found = set()
        for folder, dirs, files in os.walk(self.drive):
            relative = pathlib.Path(folder).relative_to(self.drive)
            found.update(str(relative / name) for name in dirs + files)
        return found

    def uninstall_entries(self):
        """This product's entries among the installed programs: {key: {value name: data}}."""
        out = self.wine("reg", "query", UNINSTALL_KEY, "/s").stdout.decode("utf-8", "replace")
        entries, key = {}, None
        for line in out.splitlines():
            if line.startswith("HKEY_"):
                key = line.strip()
                entries[key] = {}
            elif key and (value := re.match(r"^\s+(.*?)\s+REG_[A-Z_]+\s*(.*)$", line)):
                entries[key][value.group(1)] = value.group(2).strip()
        return {k: v for k, v in entries.items() if v.get("DisplayName") == PRODUCT}

    def wait_window(self, title, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            ids = self.xdotool("search", "--name", "^" + re.escape(title) + "$").split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        raise AssertionError(f"no window {title!r}")

    def answer(self, title, *keys, text=None):
        window = self.wait_window(title)
        self.xdotool("windowfocus", "--sync", window)
        if text is not None:
            self.xdotool("type", "--delay", "30", "--", text)
        for key in keys:
            self.xdotool("key", key)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, check=False,
                              timeout=30).stdout


class InstallerLifeTest(unittest.TestCase):
    """The steps run in the order of STEPS, all on one prefix."""
    prefix = None

    @classmethod
    def setUpClass(cls):
        found = glob.glob(os.path.join(BUILD, "msi", "*.msi"))
        assert len(found) == 1, f"expected one .msi in {BUILD}/msi (is wixl installed?), found {found}"
        cls.msi = found[0]
        cls.prefix = WinePrefix(os.path.join(WORK, "run"))
        cls.addClassCleanup(cls.prefix.close)
        cls.prefix.boot()
        cls.before = cls.prefix.snapshot()

    def shortcuts(self):
        return {os.path.basename(p): p for p in self.prefix.snapshot() - self.before if p.endswith(".lnk")}

    def running(self, program):
        """Whether a process in this test's wine prefix has program in its command line."""
        prefix = ("WINEPREFIX=" + self.prefix.env["WINEPREFIX"]).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read()
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environment = f.read().split(b"\0")
            except OSError:
                continue
            if program.encode() in command and prefix in environment:
                return True
        return False

    def test_install_puts_programs_and_shortcuts_in_place(self):
        self.assertEqual(self.prefix.msiexec("/i", self.msi), 0)
        # The installer's own cache folder (made on first use) holds a copy of the .msi and the icon.
        added = {p for p in self.prefix.snapshot() - self.before if not p.startswith("windows/Installer")}
        folder = "Program Files/" + PRODUCT
        shortcuts = self.shortcuts()
        self.assertEqual(set(shortcuts), {"tristep.lnk", "duostep.lnk"})
        self.assertEqual(added, {folder, folder + "/tristep.exe", folder + "/duostep.exe", folder + "/LICENSE.txt",
                                 *shortcuts.values()})
        # The licence's notice goes with every copy: LICENSE, with line ends for Notepad.
        licence = pathlib.Path(SOURCE, "LICENSE").read_bytes()
        self.assertEqual((self.prefix.drive / folder / "LICENSE.txt").read_bytes(), licence.replace(b"\n", b"\r\n"))
        with open(os.path.join(SOURCE, "icons", "program.ico"), "rb") as f:
            icon = f.read()
        for program in ("tristep", "duostep"):
            with self.subTest(program=program):
                installed = self.prefix.drive / folder / (program + ".exe")
                staged = pathlib.Path(BUILD, "msi", "stage", program + ".exe")
                self.assertEqual(installed.read_bytes(), staged.read_bytes())
                lnk = shortcuts[program + ".lnk"]
                self.assertTrue(os.path.dirname(lnk).endswith("Start Menu/Programs"), lnk)
                link = read_shortcut(self.prefix.drive / lnk)
                self.assertEqual(link["target"], f"{INSTALLED}\\{program}.exe")
                # No working folder fixed at install time (it would be the installing user's): the
                # program itself proposes the documents folder of whoever starts it.
                self.assertNotIn("folder", link)
                self.assertIn(f"n up to {build_facts.input_limit(SOURCE, program)} ", link["description"])
                self.assertEqual(self.prefix.unix_path(link["icon"]).read_bytes(), icon)

    def test_entry_in_installed_programs(self):
        entries = self.prefix.uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        (entry,) = entries.values()
        self.assertEqual(entry["DisplayVersion"], build_facts.project_version(BUILD))
        self.assertEqual(entry["UninstallString"], "MsiExec.exe /X" + self.product_codes()[0])
        # One publisher, in the list of installed programs and in each program's version information.
        self.assertEqual(entry["Publisher"], PUBLISHER)
        for program in ("tristep", "duostep"):
            with self.subTest(program=program):
                self.assertEqual(company_name(self.prefix.unix_path(f"{INSTALLED}\\{program}.exe")), PUBLISHER)

    def test_duostep_starts_from_its_shortcut_and_asks_for_n(self):
        lnk = self.prefix.drive / self.shortcuts()["duostep.lnk"]
        # Started from a folder that may not be written, as from Program Files or the system folder.
        folder = read_only_folder(self, self.prefix.root / "read-only")
        started = subprocess.Popen([WINE, "start", "/wait", "/unix", str(lnk)], env=self.prefix.env,
                                   cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: started.poll() is None and started.kill())
        self.prefix.wait_window("Zerbant v1.03")  # duostep's title; tristep's is "Zerbant v1.03s"
        self.prefix.answer("n ! の計算", "Return", text="1")
        self.prefix.answer("出力ファイルの指定", "Return")
        self.prefix.answer("計算終了", "Return")
        self.assertEqual(started.wait(timeout=60), 0)
        # wine lets the program's process go a moment after its launcher returns; until then the
        # installed file is in use, and the next installer could only replace it at a restart.
        end = time.time() + 30
        while self.running("duostep.exe") and time.time() < end:
            time.sleep(0.2)
        self.assertFalse(self.running("duostep.exe"), "duostep.exe is still running")
        # The documents folder is this run's home folder.
        saved = (self.prefix.home / "1.txt").read_bytes()
        self.assertTrue(saved.startswith(b"1! " + b"-" * 51 + b"\r\n"), saved[:80])

    def product_codes(self):
        return [re.search(r"\{[0-9A-F-]{36}\}$", key).group(0) for key in self.prefix.uninstall_entries()]

    def assert_replaced_by(self, version, name):
        """Installing a build of that version leaves it the only one installed, under a product code of its own."""
        before = self.product_codes()
        self.assertEqual(len(before), 1)
        self.assertEqual(self.prefix.msiexec("/i", make_msi(version, name)), 0)
        entries = self.prefix.uninstall_entries()
        self.assertEqual([e["DisplayVersion"] for e in entries.values()], [version])
        self.assertNotEqual(self.product_codes(), before)
        self.assertEqual(set(self.shortcuts()), {"tristep.lnk", "duostep.lnk"})
        for file in ("tristep.exe", "duostep.exe", "LICENSE.txt"):
            self.assertTrue(self.prefix.unix_path(f"{INSTALLED}\\{file}").is_file(), file)

    def test_later_build_of_the_same_version_replaces_it(self):
        self.assert_replaced_by(build_facts.project_version(BUILD), "rebuilt.msi")

    def test_newer_version_replaces_it(self):
        self.assert_replaced_by(NEWER_VERSION, "newer.msi")

    def test_uninstall_removes_everything(self):
        product_codes = self.product_codes()
        self.assertEqual(len(product_codes), 1)
        self.assertEqual(self.prefix.msiexec("/x", product_codes[0]), 0)
        self.assertEqual(self.prefix.uninstall_entries(), {})
        left = self.prefix.snapshot() - {"windows/Installer"}  # the installer's own folder, now empty
        self.assertEqual((sorted(left - self.before), sorted(self.before - left)), ([], []))


STEPS = ["test_install_puts_programs_and_shortcuts_in_place", "test_entry_in_installed_programs",
         "test_duostep_starts_from_its_shortcut_and_asks_for_n", "test_later_build_of_the_same_version_replaces_it",
         "test_newer_version_replaces_it", "test_uninstall_removes_everything"]


if __name__ == "__main__":
    BUILD, SOURCE, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
    WINDRES = sys.argv[4]
    suite = unittest.TestSuite(InstallerLifeTest(step) for step in STEPS)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
