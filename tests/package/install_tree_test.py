"""What `cmake --install` puts on a desktop: entries, metainfo and icons, checked by the desktop's own
validators and against each other.

Usage: install_tree_test.py BUILD_DIR SOURCE_DIR [unittest arguments]
"""
import configparser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = ""
SOURCE = ""
PROGRAMS = ("tristep", "duostep")
PNG_SIZES = (16, 24, 32, 48, 256)
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path + " is not a PNG"
    return struct.unpack(">II", head[16:24])


def input_limit(program):
    """The program's own upper limit for n, read from its build settings."""
    with open(os.path.join(SOURCE, "builds", "builds.h"), encoding="utf-8") as f:
        settings = re.search(r"\b" + program.capitalize() + r"\{[^}]*\.InputLimit\s*=\s*(\d+)", f.read())
        return int(settings.group(1))


def has_japanese(text):
    return any("\u3040" <= c <= "\u30ff" or "\u4e00" <= c <= "\u9fff" for c in text)


class InstallTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.destdir = tempfile.mkdtemp(prefix="zb-install-")
        env = dict(os.environ, DESTDIR=cls.destdir)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        cls.usr = os.path.join(cls.destdir, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.usr, *parts)

    def entry(self, program):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(self.path("share", "applications", "org.zerbant." + program + ".desktop"), encoding="utf-8")
        return parser["Desktop Entry"]

    def metainfo(self, program):
        return ElementTree.parse(self.path("share", "metainfo", "org.zerbant." + program + ".metainfo.xml")).getroot()

    def test_validators_accept_what_is_installed(self):
        entries = [self.path("share", "applications", "org.zerbant." + p + ".desktop") for p in PROGRAMS]
        result = subprocess.run(["desktop-file-validate", *entries], capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        # validate-tree also checks that each launchable names a desktop entry that is installed.
        result = subprocess.run(["appstreamcli", "validate-tree", "--no-net", self.usr], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"\b(E|W): ")

    def test_entry_names_what_is_installed(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                entry = self.entry(program)
                self.assertEqual(entry["Type"], "Application")
                self.assertEqual(entry["Terminal"], "false")
                binary = self.path("bin", entry["Exec"].split()[0])
                self.assertEqual(os.path.basename(binary), program)
                self.assertTrue(os.access(binary, os.X_OK), binary)
                for key in ("Name", "GenericName", "Comment"):
                    self.assertTrue(entry[key].isascii() and entry[key], key)
                    self.assertIn(key + "[ja]", entry)
                for key in ("GenericName[ja]", "Comment[ja]"):
                    self.assertTrue(has_japanese(entry[key]), key)
                # Each entry states its own program's range, not the other one's.
                limit = str(input_limit(program))
                self.assertIn(f"{int(limit):,}", entry["Comment"])
                self.assertIn(limit, entry["Comment[ja]"])

    def test_icon_at_every_size(self):
        for program in PROGRAMS:
            icon = self.entry(program)["Icon"]
            self.assertEqual(icon, self.metainfo(program).findtext("icon"))
            for size in PNG_SIZES:
                with self.subTest(program=program, size=size):
                    png = self.path("share", "icons", "hicolor", f"{size}x{size}", "apps", icon + ".png")
                    self.assertEqual(png_size(png), (size, size))
            svg = ElementTree.parse(self.path("share", "icons", "hicolor", "scalable", "apps", icon + ".svg"))
            self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")

    def test_metainfo_matches_its_entry(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                root = self.metainfo(program)
                component_id = root.findtext("id")
                self.assertEqual(component_id, "org.zerbant." + program)
                self.assertEqual(root.get("type"), "desktop-application")
                self.assertEqual(root.find("launchable").text, component_id + ".desktop")
                self.assertEqual(root.findtext("provides/binary"), self.entry(program)["Exec"].split()[0])
                summaries = {s.get(XML_LANG): s.text for s in root.findall("summary")}
                self.assertEqual(set(summaries), {None, "ja"})
                self.assertTrue(has_japanese(summaries["ja"]))
                paragraphs = root.findall("description/p")
                self.assertTrue(any(p.get(XML_LANG) == "ja" and has_japanese(p.text) for p in paragraphs))
                self.assertIn(f"{input_limit(program):,}", " ".join(p.text for p in paragraphs))
                self.assertIsNotNone(root.find("content_rating"))


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
