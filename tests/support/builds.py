"""The two builds as the tests know them, and the programs that CTest hands a test as NAME=PATH."""
import os

BUILDS = {
    'tristep': {'title': 'Zerbant v1.03s', 'banner': '  ZERBANT v1.03s', 'limit': 1000000, 'per_pass': 3},
    'duostep': {'title': 'Zerbant v1.03', 'banner': '  ZERBANT v1.03', 'limit': 2500000, 'per_pass': 2},
}
LIMITS = {name: build['limit'] for name, build in BUILDS.items()}


def programs_from(argv):
    """The NAME=PATH arguments as a dict of absolute paths, and the other arguments in order."""
    programs, rest = {}, []
    for arg in argv:
        name, equals, path = arg.partition('=')
        if equals:
            programs[name] = os.path.abspath(path)
        else:
            rest.append(arg)
    return programs, rest
