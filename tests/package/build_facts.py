"""What the package tests compare against: a program's own input limit and the project's version."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from builds import LIMITS  # noqa: E402


def input_limit(source, program):
    """The program's upper limit for n (the source folder is not needed: the builds' facts are the tests' own)."""
    del source
    return LIMITS[program]


def project_version(build):
    """The version CMake's project() gives, as the build tree recorded it."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M).group(1)
