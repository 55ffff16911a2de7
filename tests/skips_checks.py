"""tests/skips.py on a made-up log of ctest's: each skip's reason, by its
test, a skip that said none, and nothing for a test that passed."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skips  # noqa: E402

LOG = """Start testing: Jan 04 12:32 UTC
----------------------------------------------------------
1/2 Testing: e2e.A.test_one
1/2 Test: e2e.A.test_one
Output:
----------------------------------------------------------
SKIPPED [1] ../../../tests/e2e/images.py:310: needs strace
e2e: skipped: 0 passed, 1 skipped, 0 failed
<end of output>
2/3 Testing: e2e.B.test_two
2/3 Test: e2e.B.test_two
Output:
----------------------------------------------------------
e2e: passed: 1 passed, 0 skipped, 0 failed
<end of output>
3/3 Testing: e2e.C.test_three
3/3 Test: e2e.C.test_three
Output:
----------------------------------------------------------
e2e: skipped: 0 passed, 1 skipped, 0 failed
<end of output>
"""


class Skips(unittest.TestCase):
    def test_each_skip_by_its_test(self):
        with tempfile.TemporaryDirectory() as build:
            os.makedirs(os.path.join(build, "Testing", "Temporary"))
            for name, text in (("LastTest.log.tmp", LOG), ("LastTestsFailed.log", "2:x\n")):
                with open(os.path.join(build, "Testing", "Temporary", name), "w") as f:
                    f.write(text)
            said = io.StringIO()
            with contextlib.redirect_stdout(said):
                self.assertEqual(skips.main(build), 0)
        self.assertEqual(said.getvalue().splitlines()[1:],
                         ["  e2e.A.test_one: needs strace",
                          "  e2e.C.test_three: no reason found in its output"])


if __name__ == "__main__":
    unittest.main()
