"""What scripts/run.sh and scripts/test.sh ask apt to install on a machine that has none of the packages,
and how the installing waits while another package manager holds apt's lock. The scripts run from a copy
of scripts/ with apt-get, dpkg-query, cmake and the other tools they call replaced by recorders.

Usage: install_scripts_test.py SOURCE_DIR [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = ""
# What only the tests, the Windows build or the packages use: none of it may come with starting the program.
TEST_ONLY = {"wine64", "fonts-wine", "g++-mingw-w64-x86-64", "clang", "libclang-rt-14-dev", "lintian", "wixl",
             "xvfb", "xdotool", "openbox", "wmctrl", "imagemagick", "tmux", "libgtest-dev", "libgmp-dev", "msitools",
             "xtrace", "desktop-file-utils", "appstream", "qt6-base-dev:arm64", "libxcb1-dev:arm64"}
# What building the programs and showing their window needs, wherever they are started.
TO_RUN = {"build-essential", "cmake", "ninja-build", "qt6-base-dev", "libxcb1-dev", "fonts-ipafont-gothic",
          "qt6-wayland", "qt6-translations-l10n"}
LOCK_ERROR = ("E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)\n"
              "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?")

STUBS = {
    # Nothing is installed yet.
    "dpkg-query": "exit 1",
    # Each call on a line of its own; the calls numbered in $ZB_LOCKED ("all": every one) find the lock
    # held, and every call fails with $ZB_APT_FAILS when that is set.
    "apt-get": """
        echo "$*" >>"$ZB_LOG/apt-get"
        call=$(wc -l <"$ZB_LOG/apt-get")
        case " ${ZB_LOCKED:-} " in *" $call "* | " all ") echo "$ZB_LOCK_ERROR" >&2; exit 100 ;; esac
        if [ -n "${ZB_APT_FAILS:-}" ]; then echo "E: $ZB_APT_FAILS" >&2; exit 100; fi""",
    "sudo": 'exec "$@"',
    # No foreign architecture is known yet; adding one is only recorded.
    "dpkg": """
        case "$1" in
          --print-foreign-architectures) ;;
          --add-architecture) echo "$2" >>"$ZB_LOG/dpkg-architectures" ;;
          *) exit 2 ;;
        esac""",
    "sleep": "echo \"$*\" >>\"$ZB_LOG/sleep\"",
    # The build makes a program that says it was started.
    "cmake": """
        if [ "$1" = --build ]; then
          mkdir -p "$2/builds"
          printf '#!/bin/sh\\necho started\\n' >"$2/builds/duostep"
          chmod +x "$2/builds/duostep"
        fi""",
    "ctest": "",
    "cpack": 'while [ $# -gt 0 ]; do [ "$1" != -B ] || mkdir -p "$2"; shift; done',
}


def listed_packages():
    """Every package scripts/packages.txt names, whatever its section."""
    with open(os.path.join(SOURCE, "scripts", "packages.txt"), encoding="utf-8") as f:
        lines = (line.split("#")[0].strip() for line in f)
        return {line for line in lines if line and not line.startswith("[")}


class InstallScriptsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zb-scripts-")
        self.addCleanup(shutil.rmtree, self.root, True)
        shutil.copytree(os.path.join(SOURCE, "scripts"), os.path.join(self.root, "scripts"),
                        ignore=shutil.ignore_patterns("test-windows.sh", "test-aarch64.sh"))
        self.log = os.path.join(self.root, "log")
        stubs = os.path.join(self.root, "stubs")
        os.makedirs(self.log)
        os.makedirs(stubs)
        for name, body in STUBS.items():
            path = os.path.join(stubs, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\n" + textwrap.dedent(body).strip() + "\n")
            os.chmod(path, 0o755)
        self.env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], ZB_LOG=self.log,
                        ZB_LOCK_ERROR=LOCK_ERROR)

    def run_script(self, script, *args, **env):
        return subprocess.run(["bash", os.path.join(self.root, "scripts", script), *args], capture_output=True,
                              text=True, env=dict(self.env, **env), stdin=subprocess.DEVNULL, timeout=120)

    def apt_calls(self):
        with open(os.path.join(self.log, "apt-get"), encoding="utf-8") as f:
            return [line.split() for line in f]

    def installed(self):
        (install,) = [call for call in self.apt_calls() if "install" in call]
        return set(install[install.index("--no-install-recommends") + 1:])

    def test_each_script_installs_its_share(self):
        everything = listed_packages()
        for script, args, wanted, unwanted in (
                ("run.sh", (), TO_RUN, TEST_ONLY),
                ("test.sh", (), everything, set()),
                ("package.sh", ("deb",), everything, set())):
            with self.subTest(script=script):
                shutil.rmtree(self.log)
                os.makedirs(self.log)
                result = self.run_script(script, *args)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                installed = self.installed()
                self.assertLessEqual(wanted, installed)
                self.assertEqual(installed & unwanted, set())
                # One line says what is installed.
                said = [line for line in result.stdout.splitlines() if line.startswith("install-deps:")]
                self.assertEqual(len(said), 1, result.stdout)
                self.assertEqual(set(said[0].removeprefix("install-deps: installing ").split()), installed)
                # A package of another architecture (NAME:ARCH) has its architecture added first, once.
                foreign = {p.split(":")[1] for p in installed if ":" in p}
                architectures = os.path.join(self.log, "dpkg-architectures")
                added = open(architectures, encoding="utf-8").read().split() if os.path.exists(architectures) else []
                self.assertEqual(sorted(added), sorted(foreign))

    def test_run_starts_the_program_it_built(self):
        result = self.run_script("run.sh")
        self.assertEqual((result.returncode, result.stdout.splitlines()[-1]), (0, "started"), result.stderr)

    def test_waits_while_another_package_manager_holds_the_lock(self):
        # (the calls that find the lock held, another failure, exit code, waits announced, calls made)
        for locked, fails, code, announced, calls in (
                ("", "", 0, 0, 2),
                ("1", "", 0, 1, 3),  # the lists' lock, at the update
                ("2 3", "", 0, 1, 4),  # dpkg's lock at the install, twice
                ("1 3", "", 0, 2, 4),  # both, each said once
                ("all", "", 1, 1, 181),  # never free: given up after fifteen minutes, five seconds apart
                ("", "Unable to locate package qt6-wayland", 1, 0, 1)):
            with self.subTest(locked=locked, fails=fails):
                shutil.rmtree(self.log)
                os.makedirs(self.log)
                result = self.run_script("install-deps.sh", "run", ZB_LOCKED=locked, ZB_APT_FAILS=fails)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                waits = [line for line in result.stdout.splitlines() if "waiting" in line]
                self.assertEqual(waits, ["install-deps: another package manager (apt-get, process 4242) holds "
                                         "apt's lock; waiting for it to finish (up to 15 minutes)"] * announced)
                self.assertEqual(len(self.apt_calls()), calls)
                # apt itself is never left to wait or fail on the lock unseen.
                self.assertTrue(all("DPkg::Lock::Timeout=0" in call for call in self.apt_calls()))
                if code:
                    self.assertIn(LOCK_ERROR if locked else fails, result.stderr)
                else:
                    self.assertNotIn("E: ", result.stderr)


if __name__ == "__main__":
    SOURCE = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
