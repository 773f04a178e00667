"""The builds' settings are stated in one place: changed there, in a copy of the source, both the C++ values
that the programs are compiled with and the pages that the packages install follow.

Usage: build_settings_test.py SOURCE_DIR CXX [unittest arguments]
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = CXX = ""
# (program, setting, its value in the copy, what the C++ value is then, what the metainfo then says)
CHANGES = (
    ("tristep", "INPUT_LIMIT", "999999", "Tristep.InputLimit == 999999", "from 0 to 999,999, folding"),
    ("duostep", "FACTORS_PER_PASS", "3", "Duostep.FactorsPerPass == 3", "folding three consecutive factors"),
    ("duostep", "VERSION_TEXT", '"Zerbant v9.99"', 'Duostep.VersionText == "Zerbant v9.99"', None),
)


class BuildSettingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="zb-settings-"))
        cls.source = cls.work / "source"
        shutil.copytree(SOURCE, cls.source, ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
        settings = cls.source / "builds" / "settings.cmake"
        text = settings.read_text(encoding="utf-8")
        for program, name, value, _, _ in CHANGES:
            text, found = re.subn(rf"^set\(ZB_{program}_{name} .*\)$", f"set(ZB_{program}_{name} {value})", text,
                                  flags=re.M)
            assert found == 1, f"builds/settings.cmake states ZB_{program}_{name} {found} times"
        settings.write_text(text, encoding="utf-8")
        cls.build = cls.work / "build"
        result = subprocess.run(["cmake", "-S", cls.source, "-B", cls.build, "-G", "Ninja", "-DZB_TESTS=OFF",
                                 "-DZB_BENCH=OFF"], capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, result.stdout + result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_programs_are_compiled_with_the_stated_values(self):
        probe = '#include "builds/builds.h"\n' + "".join(
            f"static_assert({check});\n" for _, _, _, check, _ in CHANGES)
        result = subprocess.run([CXX, "-std=c++20", "-fsyntax-only", "-I", self.source, "-I",
                                 self.build / "generated", "-x", "c++", "-"], input=probe, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_installed_pages_say_the_stated_values(self):
        for program, _, _, _, said in CHANGES:
            if said:
                with self.subTest(program=program):
                    metainfo = self.build / "packaging" / f"org.zerbant.{program}.metainfo.xml"
                    self.assertIn(said, " ".join(metainfo.read_text(encoding="utf-8").split()))
        # The .deb's description, as CPack will write it.
        config = (self.build / "CPackConfig.cmake").read_text(encoding="utf-8")
        description = re.search(r'^set\(CPACK_DEBIAN_PACKAGE_DESCRIPTION "(.*?)"\)$', config, re.M | re.S).group(1)
        self.assertIn("tristep for n up to 999999, three factors per pass; duostep for n up to 2500000, three factors",
                      " ".join(description.replace("\\n", " ").split()))


if __name__ == "__main__":
    SOURCE, CXX = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
