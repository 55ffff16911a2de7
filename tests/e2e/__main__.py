"""End-to-end tests of the built program, run as a user runs it, on pytest.

Usage: python3 tests/e2e --list [options]        the cases that apply, one a line
       python3 tests/e2e --list --why --row NAME  each case of a machine's own build; after a
                                                  tab, why one is left out or skips there;
                                                  given a build's --program too, that build's
       python3 tests/e2e --program PATH [options] [CASE...]

With no case named, it runs every case that applies to the program and the
options given, and names those it leaves out, with why. --list lists what
the same options run.

Cases are named by class and method, as Report.test_exact_bytes, or by
class; the options are listed by --help, and pytest takes any other given
as --name=value. Exit status: 0 when every case passed, 77 when none failed
and one or more skipped, 1 when any failed or none ran. The last line says
the same, as "e2e: passed", "e2e: skipped" or "e2e: failed" and the counts;
ctest passes a case only where the line and the status agree (tests/alone.py),
so that a driver that dies early, or says a false verdict, fails.
"""

import contextlib
import io
import os
import re
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
# The suite's modules, in the order their cases are listed.
MODULES = ["report.py", "records.py", "images.py", "windows.py", "packages.py", "verdict.py"]


def lacking(argv):
    """What this Python lacks of what the driver needs for these options, in
    one line: each module, how to install it, and where the right Python is
    named. Checked before anything imports them."""
    # Each module, with its Debian package and its name for pip.
    needed = [("pytest", "python3-pytest", "pytest"),
              ("pytest_subtests", "python3-pytest-subtests", "pytest-subtests")]
    # The program's image is read with the library made for its format: as
    # the program's first bytes say, or where it is not built yet, --crlf.
    program = ""
    for at, word in enumerate(argv):
        if word == "--program" and at + 1 < len(argv):
            program = argv[at + 1]
        elif word.startswith("--program="):
            program = word.split("=", 1)[1]
    windows = "--crlf" in argv
    if os.path.isfile(program):
        with open(program, "rb") as f:
            windows = f.read(2) == b"MZ"
    if windows:
        needed.append(("pefile", "python3-pefile", "pefile"))
    else:
        needed.append(("elftools", "python3-pyelftools", "pyelftools"))
    if any(word.startswith("--debian-architecture") for word in argv):
        needed.append(("debian", "python3-debian", "python-debian"))
    absent = []
    for module, debian, pip in needed:
        try:
            __import__(module)
        except ImportError:
            absent.append((module, debian, pip))
    if not absent:
        return None
    return (f"e2e: {sys.executable} lacks {', '.join(m for m, _, _ in absent)}: on Debian, "
            f"apt-get install {' '.join(d for _, d, _ in absent)}; elsewhere, pip install "
            f"{' '.join(p for _, _, p in absent)}. Or run the driver with the Python that "
            "configure names (\"The end-to-end tests run with ...\"; PALINDROMES_PYTHON in "
            "the build's cache)")


def modules_of(cases):
    """The modules that define the classes the cases name, or all where none
    is named or one is not found, for pytest to say so. ctest runs a case at
    a time: collecting only its module keeps each run short."""
    paths = [os.path.join(HERE, module) for module in MODULES]
    defined = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for cls in re.findall(r"^class (\w+)", f.read(), re.M):
                defined.setdefault(cls, path)
    wanted = {defined.get(case.split(".")[0]) for case in cases}
    if not cases or None in wanted:
        return paths
    return [path for path in paths if path in wanted]


def main():
    said = lacking(sys.argv[1:])
    if said:
        print(said, file=sys.stderr)
        return 1
    import pytest
    import common
    import conftest
    import facts

    options, rest = common.parse(sys.argv[1:])
    row = None
    if options.list and options.row:
        row = facts.row(options.row)
        if options.program is None:
            why, options = options.why, common.own_build(row)
            options.list, options.why, options.cases = True, why, []
    if not options.list and options.program is None:
        sys.exit("e2e: --program is needed to run cases")
    driver = conftest.Driver(options, row)
    modules = modules_of(options.cases)
    if options.list:
        # Only collected; what pytest says is kept for a failure.
        said = io.StringIO()
        with contextlib.redirect_stdout(said):
            status = pytest.main([*modules, "--collect-only", "-qq", *rest], plugins=[driver])
        if driver.broken or status not in (pytest.ExitCode.OK,
                                            pytest.ExitCode.NO_TESTS_COLLECTED):
            print(said.getvalue() + "e2e: pytest could not collect the cases", file=sys.stderr)
            return 1
        for case, why in driver.cases:
            if why is None:
                print(case)
            elif options.why:
                print(f"{case}\t{why}")
        return 0
    status = pytest.main([*modules, "-v", "-rfEs", *rest], plugins=[driver])
    for line in driver.broken:
        print(f"e2e: {line}", file=sys.stderr)
    if not (driver.passed or driver.skipped or driver.failed):
        print("e2e: no case ran", *driver.said(), sep="\n", file=sys.stderr)
    # Last, after all else said, on the stream ctest reads both from.
    sys.stdout.flush()
    verdict = {0: "passed", conftest.SKIPPED: "skipped"}.get(status, "failed")
    print(f"e2e: {verdict}: {driver.passed} passed, {driver.skipped} skipped, "
          f"{driver.failed} failed", file=sys.stderr, flush=True)
    return status


sys.exit(main())
