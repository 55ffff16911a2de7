"""Runs a command that must fail, and passes only when it fails as expected:
it exits with status 1, a failure (not 0, a pass, nor 77, a skip), and what
it writes matches a pattern. ctest's PASS_REGULAR_EXPRESSION alone would
ignore the status.

Usage: python3 must_fail.py [--status=N] PATTERN COMMAND [ARG...]

With --status, the command must exit with N instead: 77, a skip, for the
driver's own check that a skip is one.

PATTERN is a Python regular expression in which . matches a line end too, as
in ctest's.
"""

import re
import subprocess
import sys


def main():
    args = sys.argv[1:]
    status = 1
    if args[0].startswith("--status="):
        status = int(args.pop(0).removeprefix("--status="))
    pattern, *command = args
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = result.stdout.decode(errors="replace")
    sys.stdout.write(output)
    if result.returncode != status:
        sys.exit(f"must_fail: the command exited with status {result.returncode}, not {status}")
    if not re.search(pattern, output, re.DOTALL):
        sys.exit(f"must_fail: status {result.returncode}, but the output does not match "
                 f"{pattern!r}")
    print(f"must_fail: ended as expected, with status {result.returncode}")


main()
