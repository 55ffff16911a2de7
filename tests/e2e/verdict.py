"""A case that skips one part and fails another, for the driver's own check
that such a case fails: no build lists it, ctest runs it by name."""

import unittest

from common import platform


@platform(lambda options: False)
class Verdict(unittest.TestCase):
    def test_one_part_skipped_one_failed(self):
        with self.subTest("skipped"):
            self.skipTest("this part cannot run")
        with self.subTest("failed"):
            self.fail("this part is wrong")
