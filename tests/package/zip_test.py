"""The Windows .zip made by CPack from this cross build: one folder with the two programs, the read-me and
the licence, and programs that load nothing but Windows' own DLLs.

Usage: zip_test.py BUILD_DIR OUT_DIR OBJDUMP SOURCE_DIR [unittest arguments]
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD = OUT = OBJDUMP = SOURCE = ""
# What every Windows since 7 has in System32; a mingw runtime DLL here would mean a .exe that fails to start.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "comctl32.dll", "msvcrt.dll",
               "advapi32.dll", "shell32.dll", "ole32.dll", "ntdll.dll"}


class WindowsZipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OUT, ignore_errors=True)
        os.makedirs(OUT)
        result = subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "ZIP",
                                 "-B", OUT], capture_output=True, text=True, timeout=100)
        assert result.returncode == 0, result.stdout + result.stderr
        found = glob.glob(os.path.join(OUT, "*.zip"))
        assert len(found) == 1, found
        cls.zip = found[0]
        cls.unpacked = tempfile.mkdtemp(prefix="zb-zip-")
        with zipfile.ZipFile(cls.zip) as archive:
            cls.names = sorted(archive.namelist())
            archive.extractall(cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def test_layout(self):
        folder = os.path.basename(self.zip)[:-len(".zip")]
        self.assertEqual(self.names, [folder + "/LICENSE.txt", folder + "/README.txt", folder + "/duostep.exe",
                                      folder + "/tristep.exe"])

    def test_licence_goes_with_the_programs(self):
        folder = os.path.join(self.unpacked, os.path.basename(self.zip)[:-len(".zip")])
        with open(os.path.join(folder, "LICENSE.txt"), "rb") as f:
            shipped = f.read()
        with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
            licence = f.read()
        # LICENSE word for word, its lines ended for Notepad.
        self.assertEqual(shipped, licence.replace(b"\n", b"\r\n"))

    def test_programs_need_no_dll_of_their_own(self):
        folder = os.path.join(self.unpacked, os.path.basename(self.zip)[:-len(".zip")])
        for program in ("tristep", "duostep"):
            with self.subTest(program=program):
                headers = subprocess.run([OBJDUMP, "-p", os.path.join(folder, program + ".exe")],
                                         capture_output=True, text=True, check=True, timeout=60).stdout
                self.assertIn("file format pei-x86-64", headers)
                self.assertRegex(headers, r"Subsystem\s+00000002")  # a window program, no console
                dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
                self.assertTrue(dlls)
                self.assertLessEqual(dlls, SYSTEM_DLLS)

    def test_readme_for_notepad(self):
        folder = os.path.join(self.unpacked, os.path.basename(self.zip)[:-len(".zip")])
        with open(os.path.join(folder, "README.txt"), "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
        text = data.decode("utf-8-sig")
        for name in ("tristep.exe", "duostep.exe", "1000000", "2500000"):
            self.assertIn(name, text)


if __name__ == "__main__":
    BUILD, OUT, OBJDUMP, SOURCE = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
