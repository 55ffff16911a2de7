"""Runs a command that must fail, and passes only when it fails as expected:
it exits with a status other than 0 and what it writes matches a pattern.
ctest's PASS_REGULAR_EXPRESSION alone would ignore the status.

Usage: python3 must_fail.py PATTERN COMMAND [ARG...]

PATTERN is a Python regular expression in which . matches a line end too, as
in ctest's.
"""

import re
import subprocess
import sys


def main():
    pattern, *command = sys.argv[1:]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = result.stdout.decode(errors="replace")
    sys.stdout.write(output)
    if result.returncode == 0:
        sys.exit("must_fail: the command failed to fail: it exited with status 0")
    if not re.search(pattern, output, re.DOTALL):
        sys.exit(f"must_fail: status {result.returncode}, but the output does not match "
                 f"{pattern!r}")
    print(f"must_fail: failed as expected, with status {result.returncode}")


main()
