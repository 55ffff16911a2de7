"""End-to-end tests of the built program, run as a user runs it.

Usage: python3 tests/e2e --list [options]        the cases that apply, one a line
       python3 tests/e2e --list --why --row NAME  each case of a machine's own build; after a
                                                  tab, why one is left out or skips there
       python3 tests/e2e --program PATH [options] [CASE...]

With no case named, it runs every case that applies to the program and the
options given, and names those it leaves out, with why.

Cases are named by class and method, as Report.test_exact_bytes; the
options are listed by --help. Exit status: 0 when every case passed, 77 when
none failed and one or more skipped, 1 when any failed.
"""

import sys
import unittest

import common
from suite import CLASSES

# unittest finds the cases here, by the names ctest gives them.
globals().update({cls.__name__: cls for cls in CLASSES})

# What ctest takes for a skip; a failure never exits with it.
SKIPPED = 77


def main():
    rest = common.parse(sys.argv[1:])
    if common.ARGS.list:
        options, row = common.ARGS, None
        if common.ARGS.row:
            row = common.facts.row(common.ARGS.row)
            options = common.own_build(row)
        for name, why in common.cases(CLASSES, options, row):
            if why is None:
                print(name)
            elif common.ARGS.why:
                print(f"{name}\t{why}")
        return 0
    if common.ARGS.program is None:
        sys.exit("e2e: --program is needed to run cases")
    if not [word for word in rest if not word.startswith("-")]:
        for name, why in common.cases(CLASSES, common.ARGS, by_hand=True):
            if why is None:
                rest.append(name)
            else:
                print(f"e2e: left out {name}: {why}", file=sys.stderr)
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    # A class skipped in setUpClass runs no test, and counts as one skip.
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        return SKIPPED
    return 0 if result.testsRun else 1


sys.exit(main())
