"""Cases for the driver's own checks of its verdict: one that skips one part
and fails another fails; a class skipped as it is set up is a skip; a case
the host lacks a tool for skips, but fails in CI. No build lists them; ctest
runs them by name."""

import unittest

from common import missing, platform


@platform(lambda options: False)
class Verdict(unittest.TestCase):
    def test_one_part_skipped_one_failed(self):
        with self.subTest("skipped"):
            self.skipTest("this part cannot run")
        with self.subTest("failed"):
            self.fail("this part is wrong")


@platform(lambda options: False)
class VerdictSkippedSetUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise unittest.SkipTest("this class cannot run here")

    def test_never_runs(self):
        self.fail("a class skipped as it is set up runs no case")


@platform(lambda options: False)
class VerdictLacking(unittest.TestCase):
    def test_lacks_a_tool(self):
        missing("needs a tool this host lacks")
