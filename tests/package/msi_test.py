"""The Windows installer's tables as Windows' validator checks them, and the installer under wine,
through one installation's life in a fresh prefix: installed quietly,
both programs and their Start-menu shortcuts in place, an entry among the installed programs, duostep
started from its shortcut where it may not write asks for n and saves into the documents folder, a later
build of the same version and then a newer version each replace it (no quiet run shows a window), a later
one started as a double-click starts it shows its progress dialog and then its completion dialog, whose
Finish ends it, an older version's double-click ends in the dialog of a failed installation and changes
nothing, and uninstalling leaves the prefix as it was before.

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
import tempfile
import time
import unittest

import build_facts
from read_only_folder import read_only_folder
from x_requests import XRequestLog
from xdisplay import XDisplay

WINE = os.environ.get("ZB_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")
PRODUCT = "tristep and duostep"
PUBLISHER = "Zerbant"
INSTALLED = "C:\\Program Files\\" + PRODUCT
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
NEWER_VERSION = "99.0"
LATEST_VERSION = "99.1"
# The titles of the dialogs a double-click shows: the progress, then the end of the installation.
PROGRESS_TITLE = PRODUCT + " Setup"
COMPLETE_TITLE = PRODUCT + " Setup complete"
FAILED_TITLE = PRODUCT + " Setup failed"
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


def file_version(program):
    """The FILEVERSION of a program's version information, as the File table writes it (1.3.0.0)."""
    resources = subprocess.run([WINDRES, "-i", str(program), "-O", "rc"], capture_output=True, text=True,
                               check=True, timeout=60).stdout
    return re.search(r"^\s*FILEVERSION\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", resources, re.M).expand(r"\1.\2.\3.\4")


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
    user's documents folder to it). The installer reaches the display through a log of its requests,
    which keeps every window it maps, however briefly."""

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
        try:
            self.requests = XRequestLog(self.x.display, self.env, str(self.root / "x-requests.log"))
        except BaseException:
            self.x.close()
            raise
        self.installer_env = self.requests.env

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
        """msiexec's exit code; quiet (/qn), it returns once the installation or removal is done, and
        shows no window at all."""
        since = self.requests.mark()
        result = subprocess.run([WINE, "msiexec", *args, "/qn"], env=self.installer_env, capture_output=True,
                                timeout=120)
        if shown := self.requests.mapped(since):
            raise AssertionError(f"msiexec {' '.join(args)} /qn showed {shown}")
        return result.returncode

    def double_click(self, msi, title, boxes=0):
        """An installation with its full UI, as a double-click on the .msi starts it, up to the window
        with that title, whose default button (Finish) is pressed; the boxes that come before it are
        answered with theirs. msiexec's exit code, and the titles of the windows it showed in order."""
        since = self.requests.mark()
        started = subprocess.Popen([WINE, "msiexec", "/i", msi], env=self.installer_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for box in range(boxes):
                window, _ = self.requests.wait(lambda found: len(found) > box, "box", since, 120, started)[box]
                self.xdotool("windowfocus", "--sync", str(int(window, 16)))
                self.xdotool("key", "Return")
            shown = [name for _, name in self.requests.wait_mapped(title, since, 120, started)]
            self.answer(title, "Return")
            return started.wait(timeout=60), shown
        finally:
            if started.poll() is None:
                started.kill()

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, check=False, timeout=60)
        self.requests.close()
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
        # Once in a while, on a loaded machine right after an installation with its dialogs, wine's reg
        # has exited 1 without a word: it is asked again until it answers (what is checked is the answer).
        deadline = time.monotonic() + 30
        while (result := self.wine("reg", "query", UNINSTALL_KEY, "/s", check=False)).returncode != 0:
            if time.monotonic() > deadline:
                raise AssertionError(f"wine reg query exited with {result.returncode}: {result.stderr!r}")
            time.sleep(0.2)
        out = result.stdout.decode("utf-8", "replace")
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
        self.assertEqual(added, {folder, folder + "/tristep.exe", folder + "/duostep.exe", folder + "/README.txt",
                                 folder + "/LICENSE.txt", *shortcuts.values()})
        # The read-me of the .zip, which the installed-programs entry names.
        readme = pathlib.Path(SOURCE, "builds", "windows-readme.txt").read_bytes()
        self.assertEqual((self.prefix.drive / folder / "README.txt").read_bytes(), readme)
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
        # A comment, the folder and the read-me (wine writes no DisplayIcon: the icon is checked in the tables).
        self.assertTrue(entry["Comments"])
        self.assertEqual(entry["InstallLocation"], INSTALLED + "\\")
        self.assertEqual(entry["ReadMe"], INSTALLED + "\\README.txt")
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

    def assert_replaced_by(self, version, name, install=None):
        """Installing a build of that version (quietly, unless install says how) leaves it the only one
        installed, under a product code of its own."""
        before = self.product_codes()
        self.assertEqual(len(before), 1)
        msi = make_msi(version, name)
        if install:
            install(msi)
        else:
            self.assertEqual(self.prefix.msiexec("/i", msi), 0)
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

    def test_double_click_shows_progress_then_completion(self):
        def double_click(msi):
            exit_code, shown = self.prefix.double_click(msi, COMPLETE_TITLE)
            # The progress dialog, however briefly, then the completion dialog, and nothing else.
            self.assertEqual(shown, [PROGRESS_TITLE, COMPLETE_TITLE])
            # Finish ends the installation, which has succeeded.
            self.assertEqual(exit_code, 0)
        self.assert_replaced_by(LATEST_VERSION, "latest.msi", double_click)

    def test_double_click_on_an_older_version_says_so_and_fails(self):
        installed = self.uninstall_entries_versions()
        exit_code, shown = self.prefix.double_click(self.msi, FAILED_TITLE, boxes=1)
        # The launch condition's message (in wine's own box, in the error dialog on Windows), then the
        # end of a failed installation, and nothing in between.
        self.assertEqual(len(shown), 2, shown)
        self.assertEqual(shown[1], FAILED_TITLE)
        # ERROR_INSTALL_FAILURE (1603), of which the exit status on Linux keeps the low byte.
        self.assertEqual(exit_code, 1603 & 0xFF)
        self.assertEqual(self.uninstall_entries_versions(), installed)

    def uninstall_entries_versions(self):
        return sorted(entry["DisplayVersion"] for entry in self.prefix.uninstall_entries().values())

    def test_uninstall_removes_everything(self):
        product_codes = self.product_codes()
        self.assertEqual(len(product_codes), 1)
        self.assertEqual(self.prefix.msiexec("/x", product_codes[0]), 0)
        self.assertEqual(self.prefix.uninstall_entries(), {})
        left = self.prefix.snapshot() - {"windows/Installer"}  # the installer's own folder, now empty
        self.assertEqual((sorted(left - self.before), sorted(self.before - left)), ([], []))


# ---- The package as Windows' validator checks it ---------------------------------------------
# No ICE validator runs here (Debian's msitools and wixl have none, and wine's msiexec validates
# nothing), so the checks of the ICEs that apply to this package are written out over its tables.

# Folders of the user's profile (ICE38, ICE43, ICE57, ICE64).
PROFILE_FOLDERS = {"AppDataFolder", "DesktopFolder", "FavoritesFolder", "LocalAppDataFolder", "MyPicturesFolder",
                   "NetHoodFolder", "PersonalFolder", "PrintHoodFolder", "ProgramMenuFolder", "RecentFolder",
                   "SendToFolder", "StartMenuFolder", "StartupFolder", "TemplateFolder"}
# 32-bit folders that a 64-bit component must not go to (ICE80).
FOLDERS_32_BIT = {"ProgramFilesFolder", "CommonFilesFolder", "SystemFolder"}
REGISTRY_KEY_PATH, WIN64, ONLY_DETECT, VERSION_MAX_INCLUSIVE = 0x4, 0x100, 0x2, 0x200


def export(msi, table):
    """A table of the .msi as a list of {column: value}. A table of binary data (Icon) comes with
    a folder of its streams, made where msiinfo runs: in a folder of its own, then gone."""
    with tempfile.TemporaryDirectory() as streams:
        out = subprocess.run(["msiinfo", "export", os.path.abspath(msi), table], capture_output=True, text=True,
                             check=True, timeout=60, cwd=streams).stdout
    lines = out.replace("\r\n", "\n").rstrip("\n").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


def present_tables(msi):
    return set(subprocess.run(["msiinfo", "tables", msi], capture_output=True, text=True, check=True,
                              timeout=60).stdout.split())


def version_tuple(text):
    return tuple(int(part) for part in text.split("."))


def ice_findings(msi):
    """What the ICEs below find in the package, as (ICE, text) pairs; an empty list passes."""
    tables = {t: export(msi, t) for t in ("Component", "Directory", "Feature", "FeatureComponents", "File", "Icon",
                                          "Property", "Registry", "RemoveFile", "Shortcut", "Upgrade", "CustomAction")}
    properties = {row["Property"]: row["Value"] for row in tables["Property"]}
    components = {row["Component"]: row for row in tables["Component"]}
    parents = {row["Directory"]: row["Directory_Parent"] for row in tables["Directory"]}
    files = {row["File"]: row for row in tables["File"]}
    registry = {row["Registry"]: row for row in tables["Registry"]}
    features = {row["Feature"] for row in tables["Feature"]}
    found = []

    def under(directory, folders):
        while directory:
            if directory in folders:
                return True
            directory = parents.get(directory)
        return False

    def hkcu_key_path(component):
        row = components[component]
        return bool(int(row["Attributes"]) & REGISTRY_KEY_PATH) and registry.get(row["KeyPath"], {}).get("Root") == "1"

    # ICE08: no two components share a GUID. ICE24: codes and version in their forms.
    guids = [row["ComponentId"] for row in tables["Component"]]
    if len(set(guids)) != len(guids):
        found.append(("ICE08", f"a component GUID twice: {guids}"))
    for code in ("ProductCode", "UpgradeCode"):
        if not re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", properties.get(code, "")):
            found.append(("ICE24", f"{code} {properties.get(code)!r}"))
    version = properties.get("ProductVersion", "")
    if not re.fullmatch(r"\d+\.\d+(\.\d+)?", version) or not all(
            v < limit for v, limit in zip(version_tuple(version), (256, 256, 65536))):
        found.append(("ICE24", f"ProductVersion {version!r}"))
    if not properties.get("ProductLanguage", "").isdigit():
        found.append(("ICE24", "ProductLanguage"))
    # ICE21: every component belongs to a feature.
    for component in set(components) - {row["Component_"] for row in tables["FeatureComponents"]}:
        found.append(("ICE21", f"{component} in no feature"))
    # ICE30: no file installed twice under one name into one folder.
    places = [(components[row["Component_"]]["Directory_"], row["FileName"].split("|")[-1].lower())
              for row in tables["File"]]
    if len(set(places)) != len(places):
        found.append(("ICE30", f"a file twice in one folder: {places}"))
    # ICE36: every icon is used.
    used_icons = {row["Icon_"] for row in tables["Shortcut"]} | {properties.get("ARPPRODUCTICON")}
    for icon in {row["Name"] for row in tables["Icon"]} - used_icons:
        found.append(("ICE36", f"icon {icon} unused"))
    for name, row in components.items():
        in_profile = under(row["Directory_"], PROFILE_FOLDERS)
        # ICE38: a component in the user's profile has a key under HKCU.
        if in_profile and not hkcu_key_path(name):
            found.append(("ICE38", f"{name} in a profile folder without an HKCU key path"))
        # ICE57: no component mixes the user's data with the machine's under a key of the machine's.
        per_user = in_profile or any(r["Component_"] == name and r["Root"] == "1" for r in tables["Registry"])
        per_machine = (not in_profile and any(f["Component_"] == name for f in tables["File"])) or any(
            r["Component_"] == name and r["Root"] == "2" for r in tables["Registry"])
        if per_user and per_machine:
            found.append(("ICE57", f"{name} holds the user's and the machine's data"))
        # ICE80: a 64-bit component goes to no 32-bit folder, and the package says it is x64.
        if int(row["Attributes"]) & WIN64 and under(row["Directory_"], FOLDERS_32_BIT):
            found.append(("ICE80", f"64-bit {name} in a 32-bit folder"))
    if any(int(row["Attributes"]) & WIN64 for row in components.values()):
        template = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True, check=True,
                                  timeout=60).stdout
        if not re.search(r"^Template: x64;", template, re.M):
            found.append(("ICE80", "64-bit components in a package whose template is not x64"))
    for row in tables["Shortcut"]:
        component = row["Component_"]
        if row["Target"] in features:
            # ICE50: an advertised shortcut's icon is named with its target's extension. ICE59: its
            # feature installs its component.
            key = files.get(components[component]["KeyPath"], {}).get("FileName", "")
            if os.path.splitext(row["Icon_"])[1].lower() != os.path.splitext(key.split("|")[-1])[1].lower():
                found.append(("ICE50", f"{row['Shortcut']}: icon {row['Icon_']} for {key}"))
            if {"Feature_": row["Target"], "Component_": component} not in tables["FeatureComponents"]:
                found.append(("ICE59", f"{row['Shortcut']}: feature {row['Target']} lacks {component}"))
        else:
            # ICE43: a component with a shortcut that is not advertised, in a profile folder, has an HKCU key.
            if under(row["Directory_"], PROFILE_FOLDERS) and not hkcu_key_path(component):
                found.append(("ICE43", f"{row['Shortcut']}: {component} without an HKCU key path"))
            # ICE69: its target names no file of another component.
            for key in re.findall(r"\[[#!]([^\]]+)\]", row["Target"]):
                if files.get(key, {}).get("Component_") != component:
                    found.append(("ICE69", f"{row['Shortcut']} targets {key} of another component"))
    # ICE64: a folder this package makes in the user's profile is removed again.
    removed = {row["DirProperty"] for row in tables["RemoveFile"] if not row.get("FileName")}
    for directory, parent in parents.items():
        if directory not in PROFILE_FOLDERS and under(parent, PROFILE_FOLDERS) and directory not in removed:
            found.append(("ICE64", f"{directory} is not removed"))
    # ICE61: an upgrade row that removes this very version.
    own = version_tuple(version) if version else ()
    for row in tables["Upgrade"]:
        attributes = int(row["Attributes"])
        if attributes & ONLY_DETECT or not row["VersionMax"]:
            continue
        if version_tuple(row["VersionMax"]) == own and attributes & VERSION_MAX_INCLUSIVE:
            found.append(("ICE61", f"{row['ActionProperty']} removes this package's own version"))
    return found + ui_findings(msi, properties)


# The bits each kind of row may set (ICE45); the Control table's besides the common ones, by type.
DIALOG_BITS = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x380 | 0x10000
STYLE_BITS = 0x1 | 0x2 | 0x4 | 0x8
CONTROL_BITS = 0xFF
CONTROL_TYPE_BITS = {"Text": 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000, "ProgressBar": 0x10000,
                     "PushButton": 0x40000 | 0x80000 | 0x100000 | 0x600000 | 0x800000,
                     "CheckBox": 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x600000,
                     "RadioButtonGroup": 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x600000 | 0x1000000,
                     "ListBox": 0x10000 | 0x20000 | 0x100000, "ComboBox": 0x10000 | 0x20000 | 0x100000,
                     "Edit": 0x10000 | 0x200000, "VolumeCostList": 0x400000,
                     "VolumeSelectCombo": 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000,
                     "DirectoryCombo": 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000}
ERROR_DIALOG, INDIRECT, PICTURE_BITMAP, PICTURE_ICON = 0x10000, 0x8, 0x40000, 0x80000
ERROR_BUTTONS = {"A": "ErrorAbort", "C": "ErrorCancel", "I": "ErrorIgnore", "N": "ErrorNo", "O": "ErrorOk",
                 "R": "ErrorRetry", "Y": "ErrorYes"}
# The end of an installation: succeeded (Exit), stopped by the user (UserExit), failed (FatalError).
END_DIALOGS = {-1: "Exit", -2: "UserExit", -3: "FatalError"}
STYLE_TAG = re.compile(r"\{[\\&]([^}]*)(\}?)")


def ui_findings(msi, properties):
    """The ICEs of a package with dialogs of its own, as (ICE, text) pairs: ICE13, 17, 20, 23, 31, 34,
    44 and 45 for the user-interface tables."""
    present = present_tables(msi)
    if "Dialog" not in present:
        return []

    def table(name):
        return export(msi, name) if name in present else []

    dialogs = {row["Dialog"]: row for row in table("Dialog")}
    controls = {(row["Dialog_"], row["Control"]): row for row in table("Control")}
    events = table("ControlEvent")
    styles = {row["TextStyle"]: row for row in table("TextStyle")}
    binary = {row["Name"] for row in table("Binary")}
    found = []

    def ends(dialog, control):
        return {e["Argument"] for e in events
                if (e["Dialog_"], e["Control_"], e["Event"]) == (dialog, control, "EndDialog")}

    # ICE13: dialogs only in the UI sequences.
    for sequence in ("InstallExecuteSequence", "AdminExecuteSequence", "AdvtExecuteSequence"):
        for row in table(sequence):
            if row["Action"] in dialogs:
                found.append(("ICE13", f"dialog {row['Action']} in {sequence}"))
    for (dialog, name), row in controls.items():
        kind, attributes, text = row["Type"], int(row["Attributes"] or 0), row["Text"]
        # ICE17: what each kind of control needs beside it.
        if kind == "PushButton" and not any((e["Dialog_"], e["Control_"]) == (dialog, name) for e in events):
            found.append(("ICE17", f"{dialog}.{name}: a push button with no event"))
        if kind in ("Bitmap", "Icon") and text not in binary:
            found.append(("ICE17", f"{dialog}.{name}: {kind} {text!r} not in Binary"))
        if kind in ("PushButton", "CheckBox", "RadioButtonGroup"):
            if attributes & PICTURE_BITMAP and attributes & PICTURE_ICON:
                found.append(("ICE17", f"{dialog}.{name}: both the bitmap and the icon bit"))
            elif attributes & (PICTURE_BITMAP | PICTURE_ICON) and kind != "RadioButtonGroup" and text not in binary:
                found.append(("ICE17", f"{dialog}.{name}: picture {text!r} not in Binary"))
        # The files-in-use list is filled by the installer while it runs, as documented.
        if (kind in ("ListBox", "ComboBox", "ListView", "RadioButtonGroup") and row["Property"]
                and not attributes & INDIRECT and row["Property"] != "FileInUseProcess"):
            listed = "RadioButton" if kind == "RadioButtonGroup" else kind
            if not any(r["Property"] == row["Property"] for r in table(listed)):
                found.append(("ICE17", f"{dialog}.{name}: {row['Property']} not in the {listed} table"))
        # ICE34: a group of radio buttons has a property whose default is one of its buttons.
        if kind == "RadioButtonGroup" and not attributes & INDIRECT:
            values = {r["Value"] for r in table("RadioButton") if r["Property"] == row["Property"]}
            if properties.get(row["Property"]) not in values:
                found.append(("ICE34", f"{dialog}.{name}: {row['Property']!r} has no default among {values}"))
        # ICE31: each text style a text names is in the TextStyle table, tagged at the start, once.
        if kind != "ScrollableText":
            tags = list(STYLE_TAG.finditer(text))
            for tag in tags:
                if not tag.group(2):
                    found.append(("ICE31", f"{dialog}.{name}: a style tag without its closing brace"))
                elif len(tag.group(1)) > 72 or tag.group(1) not in styles:
                    found.append(("ICE31", f"{dialog}.{name}: undefined text style {tag.group(1)!r}"))
            if tags and (tags[0].start() != 0 or len(tags) > 1):
                found.append(("ICE31", f"{dialog}.{name}: a style tag that is not the text's one start"))
        # ICE45: no reserved bit.
        if attributes & ~(CONTROL_BITS | CONTROL_TYPE_BITS.get(kind, 0)):
            found.append(("ICE45", f"{dialog}.{name}: reserved bits {attributes:#x}"))
    if properties.get("DefaultUIFont") not in styles:
        found.append(("ICE31", f"DefaultUIFont {properties.get('DefaultUIFont')!r} is no text style"))
    for name, row in styles.items():
        if int(row["StyleBits"] or 0) & ~STYLE_BITS:
            found.append(("ICE45", f"text style {name}: reserved bits"))
    for name, row in dialogs.items():
        if int(row["Attributes"] or 0) & ~DIALOG_BITS:
            found.append(("ICE45", f"dialog {name}: reserved bits"))
        # ICE23: the tab order, from the first control, is one closed loop through every control
        # that names a next one.
        own = {c: r for (d, c), r in controls.items() if d == name}
        linked = {c for c, r in own.items() if r["Control_Next"]}
        control, seen = row["Control_First"], []
        if control not in own:
            found.append(("ICE23", f"{name}: first control {control!r} is not on it"))
            continue
        while linked and control not in seen:
            seen.append(control)
            control = own.get(control, {}).get("Control_Next")
            if control not in own:
                found.append(("ICE23", f"{name}: tab order ends at {seen[-1]}"))
                break
        else:
            if linked and (control != row["Control_First"] or linked - set(seen)):
                found.append(("ICE23", f"{name}: tab order is not one loop from {row['Control_First']}"))
    # ICE44: the dialogs that events open exist.
    for e in events:
        if e["Event"] in ("NewDialog", "SpawnDialog", "SpawnWaitDialog") and e["Argument"] not in dialogs:
            found.append(("ICE44", f"{e['Dialog_']}.{e['Control_']}: {e['Event']} {e['Argument']}"))
    # ICE20: the dialogs the installer itself looks for, once a package has dialogs.
    if "LIMITUI" not in properties:
        custom = {row["Action"] for row in table("CustomAction")}
        for sequence in ("InstallUISequence", "AdminUISequence"):
            ending = {int(row["Sequence"]): row["Action"] for row in table(sequence) if row["Sequence"]}
            for number, what in END_DIALOGS.items():
                if ending.get(number) not in dialogs.keys() | custom:
                    found.append(("ICE20", f"no {what} dialog (sequence {number}) in {sequence}"))
        error = properties.get("ErrorDialog")
        if error not in dialogs or not int(dialogs[error]["Attributes"] or 0) & ERROR_DIALOG:
            found.append(("ICE20", f"ErrorDialog {error!r} is no dialog with the error bit"))
        else:
            if (controls.get((error, "ErrorText"), {}).get("Type") != "Text"
                    or dialogs[error]["Control_First"] != "ErrorText"):
                found.append(("ICE20", f"{error}: ErrorText is not its first control, a text"))
            buttons = [controls.get((error, b), {}) for b in ERROR_BUTTONS]
            for button, argument in ERROR_BUTTONS.items():
                if controls.get((error, button), {}).get("Type") != "PushButton" or argument not in ends(error, button):
                    found.append(("ICE20", f"{error}: no button {button} that ends with {argument}"))
            if len({(b.get("Width"), b.get("Height"), b.get("Y")) for b in buttons}) != 1:
                found.append(("ICE20", f"{error}: buttons of different sizes or rows"))
            if (error, "ErrorIcon") in controls and controls[(error, "ErrorIcon")]["Type"] != "Icon":
                found.append(("ICE20", f"{error}: ErrorIcon is no icon"))
        in_use = {c: r for (d, c), r in controls.items() if d == "FilesInUse"}
        if "FilesInUse" not in dialogs or "ListBox" not in present or not any(
                r["Type"] == "ListBox" and r["Property"] == "FileInUseProcess" for r in in_use.values()):
            found.append(("ICE20", "no FilesInUse dialog listing FileInUseProcess (and a ListBox table)"))
        for argument in ("Ignore", "Exit", "Retry"):
            if not any(r["Type"] == "PushButton" and argument in ends("FilesInUse", c) for c, r in in_use.items()):
                found.append(("ICE20", f"FilesInUse: no button that ends with {argument}"))
    return found


class PackageTablesTest(unittest.TestCase):
    """The .msi's tables: the ICE checks that apply, the entry among the installed programs, the
    versions of the programs, and what a double-click shows."""

    @classmethod
    def setUpClass(cls):
        (cls.msi,) = glob.glob(os.path.join(BUILD, "msi", "*.msi"))
        cls.properties = {row["Property"]: row["Value"] for row in export(cls.msi, "Property")}

    def test_the_ices_that_apply_find_nothing_but_the_upgrade_of_the_same_version(self):
        # ICE61 warns of the row that removes an installed build of this very version: that is on
        # purpose (every build has a product code of its own), and the WiX source says so.
        self.assertEqual(ice_findings(self.msi),
                         [("ICE61", "WIX_UPGRADE_DETECTED removes this package's own version")])
        with open(os.path.join(SOURCE, "packaging", "windows", "tristep-duostep.wxs")) as f:
            self.assertIn("ICE61", f.read())

    def test_the_programs_carry_their_versions(self):
        for row in export(self.msi, "File"):
            if row["FileName"].endswith(".exe"):
                with self.subTest(file=row["FileName"]):
                    self.assertEqual(row["Version"], file_version(os.path.join(BUILD, "msi", "stage", row["FileName"])))
                    self.assertTrue(row["Language"].isdigit())

    def test_entry_and_double_click(self):
        icons = {row["Name"] for row in export(self.msi, "Icon")}
        self.assertIn(self.properties.get("ARPPRODUCTICON"), icons)
        self.assertTrue(self.properties.get("ARPCOMMENTS"))
        # The folder and the read-me are set once the folder is known (CostFinalize, 1000), before the
        # entry is written (RegisterProduct, 6100), by immediate actions that set a property (type 51).
        actions = {row["Action"]: row for row in export(self.msi, "CustomAction")}
        sequence = {row["Action"]: int(row["Sequence"]) for row in export(self.msi, "InstallExecuteSequence")}
        set_by = {row["Source"]: (name, row["Target"]) for name, row in actions.items() if row["Type"] == "51"}
        self.assertEqual(set_by["ARPINSTALLLOCATION"][1], "[INSTALLFOLDER]")
        self.assertEqual(set_by["ARPREADME"][1], "[INSTALLFOLDER]README.txt")
        for name, _ in set_by.values():
            self.assertTrue(sequence["CostFinalize"] < sequence[name] < sequence["RegisterProduct"], name)
        # A double-click runs the package's own dialogs (the installer life test watches them): no
        # LIMITUI, which would keep them to Windows' basic level. With one feature there is nothing to
        # modify: no Change button in the list of installed programs.
        self.assertNotIn("LIMITUI", self.properties)
        self.assertEqual(self.properties.get("ARPNOMODIFY"), "1")

    def test_the_ui_ices_find_what_they_are_for(self):
        # The package, broken as each check of its dialogs looks for: each is found.
        cases = [
            ("ICE13", "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('ExitDialog', 6650)"),
            ("ICE17", "DELETE FROM `ControlEvent` WHERE `Dialog_` = 'ExitDialog'"),
            ("ICE20", "DELETE FROM `AdminUISequence` WHERE `Action` = 'FatalError'"),
            ("ICE20", "DELETE FROM `InstallUISequence` WHERE `Action` = 'ExitDialog'"),
            ("ICE20", "UPDATE `Control` SET `Y` = 70 WHERE `Dialog_` = 'ErrorDlg' AND `Control` = 'R'"),
            ("ICE20", "DELETE FROM `Control` WHERE `Dialog_` = 'FilesInUse' AND `Control` = 'List'"),
            ("ICE20", "DELETE FROM `Property` WHERE `Property` = 'ErrorDialog'"),
            ("ICE23", "UPDATE `Control` SET `Control_Next` = 'A' WHERE `Dialog_` = 'ErrorDlg' AND `Control` = 'Y'"),
            ("ICE23", "UPDATE `Dialog` SET `Control_First` = 'Next' WHERE `Dialog` = 'ExitDialog'"),
            ("ICE31", "UPDATE `Control` SET `Text` = '{\\Heading}Setup failed' WHERE `Dialog_` = 'FatalError' "
                      "AND `Control` = 'Title'"),
            ("ICE31", "DELETE FROM `TextStyle` WHERE `TextStyle` = 'DlgFont'"),
            ("ICE34", "INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, `Attributes`, "
                      "`Property`) VALUES ('ExitDialog', 'Choice', 'RadioButtonGroup', 15, 60, 100, 20, 3, 'CHOICE')"),
            ("ICE44", "INSERT INTO `ControlEvent` (`Dialog_`, `Control_`, `Event`, `Argument`, `Condition`, "
                      "`Ordering`) VALUES ('ExitDialog', 'Finish', 'NewDialog', 'WelcomeDlg', '1', 2)"),
            ("ICE45", "UPDATE `Dialog` SET `Attributes` = 1048583 WHERE `Dialog` = 'ExitDialog'"),
        ]
        broken = os.path.join(WORK, "broken.msi")
        for ice, query in cases:
            with self.subTest(ice=ice, query=query):
                shutil.copy(self.msi, broken)
                subprocess.run(["msibuild", broken, "-q", query], check=True, timeout=60)
                self.assertIn(ice, {found for found, _ in ice_findings(broken)})


STEPS = ["test_install_puts_programs_and_shortcuts_in_place", "test_entry_in_installed_programs",
         "test_duostep_starts_from_its_shortcut_and_asks_for_n", "test_later_build_of_the_same_version_replaces_it",
         "test_newer_version_replaces_it", "test_double_click_shows_progress_then_completion",
         "test_double_click_on_an_older_version_says_so_and_fails", "test_uninstall_removes_everything"]


if __name__ == "__main__":
    BUILD, SOURCE, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
    WINDRES = sys.argv[4]
    suite = unittest.TestSuite(InstallerLifeTest(step) for step in STEPS)
    suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(PackageTablesTest))
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
