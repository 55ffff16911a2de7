"""Each test that skipped in the run that just ended, and why, one a line:
ctest says only that one skipped, and shows no output but a failure's.
ctest runs it last (CTEST_CUSTOM_POST_TEST), with its log still open.

Usage: python3 tests/skips.py BUILD
"""

import glob
import os
import re
import sys

# A case's block in ctest's log, and the line of pytest's summary that says
# why one skipped.
BLOCK = re.compile(r"^\d+/\d+ Test: (.+)$", re.M)
WHY = re.compile(r"^SKIPPED \[\d+\] [^\n]*?:\d+: (.*)$", re.M)
CLOSED_SKIPPED = re.compile(r"^e2e: skipped", re.M)


def skips(log):
    """(test, why) for each skip the log holds, in its order; a driver that
    closed on a skip and said no reason is named too."""
    parts = BLOCK.split(log)
    found = []
    for name, text in zip(parts[1::2], parts[2::2]):
        said = WHY.findall(text) or (["no reason found in its output"]
                                     if CLOSED_SKIPPED.search(text) else [])
        found += [(name, why) for why in said]
    return found


def main(build):
    # ctest writes LastTest.log.tmp as it runs, and renames it after this;
    # a dashboard's run, LastTest_DATE.log.
    folder = os.path.join(build, "Testing", "Temporary")
    logs = [log for pattern in ("LastTest.log*", "LastTest_*.log")
            for log in glob.glob(os.path.join(folder, pattern))]
    if not logs:
        return 0
    with open(max(logs, key=os.path.getmtime), errors="replace") as f:
        found = skips(f.read())
    if found:
        print(f"Skipped, each with why ({len(found)}):")
        for name, why in found:
            print(f"  {name}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
