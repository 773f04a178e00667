"""What the package tests compare against: a program's own input limit and the project's version."""
import os
import re

from builds import LIMITS


def input_limit(source, program):
    """The program's upper limit for n (the source folder is not needed: the builds' facts are the tests' own)."""
    del source
    return LIMITS[program]


def project_version(build):
    """The version CMake's project() gives, as the build tree recorded it."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M).group(1)
