"""What `cmake --install` puts on a desktop: entries, metainfo and icons, checked by the desktop's own
validators and against each other; the manual pages as man shows them, and with the README every text
the programs show explained; the package's copyright file and changelog against LICENSE, the metainfo and
the project's version.

Usage: install_tree_test.py BUILD_DIR SOURCE_DIR [unittest arguments]
"""
import configparser
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import build_facts
import texts
from builds import BUILDS
from timing_texts import FORMAT_LABEL, TIME_LINES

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
    return build_facts.input_limit(SOURCE, program)


def sections(page):
    """A rendered manual page by section heading (the lines that start at the left margin)."""
    found, heading = {}, None
    for line in page.splitlines():
        if line and not line[0].isspace() and line.upper() == line and "(" not in line:
            heading = line
            found[heading] = ""
        elif heading:
            found[heading] += " ".join(line.split()) + " "
    return found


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
                for key in ("GenericName", "Comment"):
                    self.assertIn(f"{int(limit):,}", entry[key])
                    self.assertIn(limit, entry[key + "[ja]"])
        # A menu that lists both tells them apart by every line it may show.
        for key in ("GenericName", "GenericName[ja]", "Comment", "Comment[ja]"):
            self.assertNotEqual(*(self.entry(program)[key] for program in PROGRAMS), key)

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

    def render(self, program, width):
        """The program's installed manual page as man shows it, which warns of nothing."""
        env = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        page = self.path("share", "man", "man1", program + ".1.gz")
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], capture_output=True,
                                text=True, env=env, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        return result.stdout

    def test_manual_pages_render_with_their_own_limit(self):
        for program in PROGRAMS:
            other = PROGRAMS[1 - PROGRAMS.index(program)]
            with self.subTest(program=program):
                parts = sections(self.render(program, 80))
                for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "RESULT FILE", "EXIT STATUS", "FILES",
                                "SEE ALSO"):
                    self.assertIn(heading, parts)
                limit, other_limit = str(input_limit(program)), str(input_limit(other))
                self.assertIn(f"{program} - compute the factorial n! exactly for n from 0 to {limit} ", parts["NAME"])
                self.assertEqual(parts["SYNOPSIS"].split(), f"{program} {program} --help | -h {program} --version".split())
                self.assertIn(f"from 0 to {limit}", parts["DESCRIPTION"])
                # The other program's range is named only where the page points to it.
                body = " ".join(text for heading, text in parts.items() if heading != "SEE ALSO")
                self.assertNotIn(other_limit, body)
                self.assertIn(f"{other}(1): the same program for n from 0 to {other_limit},", parts["SEE ALSO"])
                # 0 for every dialogue, 1 only when nothing could be asked.
                self.assertTrue(parts["EXIT STATUS"].startswith("0 after a saved result"), parts["EXIT STATUS"])
                self.assertIn("1 when no display can be reached", parts["EXIT STATUS"])
                self.assertIn("2 for any other argument", parts["EXIT STATUS"])
                self.assertIn("DISPLAY", parts["DESCRIPTION"])
                self.assertIn("terminal", parts["DESCRIPTION"])

    def test_apropos_finds_both_programs_by_the_word_factorial(self):
        # man-db's own index of the installed pages, as mandb makes it for a system's manual.
        pages = tempfile.mkdtemp(prefix="zb-apropos-")
        self.addCleanup(shutil.rmtree, pages, True)
        shutil.copytree(self.path("share", "man", "man1"), os.path.join(pages, "man1"))
        subprocess.run(["mandb", "--quiet", "--create", pages], check=True, timeout=60)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        for command in (["apropos", "-M", pages, "factorial"], ["man", "-k", "-M", pages, "factorial"]):
            with self.subTest(command=command[0]):
                found = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
                self.assertEqual(found.returncode, 0, found.stderr)
                self.assertEqual(sorted(line.split()[0] for line in found.stdout.splitlines()), sorted(PROGRAMS))

    def test_readme_and_manual_pages_explain_every_text(self):
        # A reader without Japanese finds each text, byte for byte, next to what it means.
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            documents = {"README.md": (f.read(), input_limit("duostep"))}
        for program in PROGRAMS:
            # Wide enough that no text of the list is broken across lines.
            documents[program + "(1)"] = (self.render(program, 250), input_limit(program))
        for name, (text, limit) in documents.items():
            for wanted in texts.fixed_texts(limit, TIME_LINES, FORMAT_LABEL) + [b["title"] for b in BUILDS.values()]:
                with self.subTest(document=name, text=wanted):
                    self.assertTrue(wanted in text, f"{wanted!r} is not in {name}")
            with self.subTest(document=name, text="iconv"):
                self.assertTrue("iconv -f CP932 -t UTF-8" in text, f"{name} does not say how to read the file")

    def test_manual_pages_name_the_files_where_they_are_installed(self):
        other = tempfile.mkdtemp(prefix="zb-install-opt-")
        self.addCleanup(shutil.rmtree, other, True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/opt/zerbant"], env=dict(os.environ, DESTDIR=other),
                       check=True, stdout=subprocess.DEVNULL, timeout=60)
        env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        for destdir, prefix in ((self.destdir, "/usr"), (other, "/opt/zerbant")):
            for program in PROGRAMS:
                with self.subTest(prefix=prefix, program=program):
                    page = os.path.join(destdir + prefix, "share", "man", "man1", program + ".1.gz")
                    shown = subprocess.run(["man", "-E", "UTF-8", "-l", page], capture_output=True, text=True,
                                           env=env, check=True, timeout=60).stdout
                    named = re.findall(r"(?<!\S)/\S+", sections(shown)["FILES"])
                    self.assertEqual(named, [f"{prefix}/share/applications/org.zerbant.{program}.desktop",
                                             f"{prefix}/share/metainfo/org.zerbant.{program}.metainfo.xml"])
                    for path in named:
                        self.assertTrue(os.path.isfile(destdir + path), path)

    def test_copyright_file_carries_the_licence(self):
        with open(self.path("share", "doc", "tristep-duostep", "copyright"), encoding="utf-8") as f:
            paragraphs = [p for p in f.read().split("\n\n") if p.strip()]
        fields = []
        for paragraph in paragraphs:
            parsed = {}
            for line in paragraph.splitlines():
                if line.startswith(" "):
                    parsed[key] += "\n" + ("" if line == " ." else line[1:])
                else:
                    key, value = line.split(":", 1)
                    parsed[key] = value.strip()
            fields.append(parsed)
        self.assertEqual(fields[0]["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.M)
        files = next(p for p in fields if p.get("Files") == "*")
        self.assertEqual(files["Copyright"], holder.group(1))
        text = next(p for p in fields if "License" in p and "Files" not in p and p["License"].startswith(files["License"]))
        # The licence paragraph is LICENSE after its copyright line, word for word.
        self.assertEqual(text["License"].split("\n", 1)[1].strip(), licence[holder.end():].strip())

    def test_changelog_and_metainfo_name_this_release(self):
        with gzip.open(self.path("share", "doc", "tristep-duostep", "changelog.gz"), "rt", encoding="utf-8") as f:
            changelog = f.read()
        head = re.match(r"tristep-duostep \(([^)]+)\) unstable; urgency=\w+\n", changelog)
        self.assertIsNotNone(head, changelog[:200])
        trailer = re.search(r"^ -- (.+ <[^>]+>)  \w{3}, (\d\d) (\w{3}) (\d{4}) ", changelog, re.M)
        self.assertIsNotNone(trailer)
        month = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split().index(trailer.group(3)) + 1
        self.assertEqual(head.group(1), build_facts.project_version(BUILD))
        for program in PROGRAMS:
            with self.subTest(program=program):
                release = self.metainfo(program).find("releases/release")
                self.assertEqual(release.get("version"), head.group(1))
                self.assertEqual(release.get("date"), f"{trailer.group(4)}-{month:02d}-{trailer.group(2)}")

    def test_screenshots_are_the_readmes(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            shown = set(re.findall(r"\(docs/screenshots/([^)]+\.png)\)", f.read()))
        self.assertTrue(shown)
        for program in PROGRAMS:
            with self.subTest(program=program):
                images = [i.text for i in self.metainfo(program).findall("screenshots/screenshot/image")]
                self.assertEqual({i.rsplit("/", 1)[1] for i in images}, shown)
                self.assertTrue(all(i.startswith("https://") for i in images), images)
                for name in shown:
                    self.assertGreater(png_size(os.path.join(SOURCE, "docs", "screenshots", name))[0], 0)


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
