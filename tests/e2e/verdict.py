"""The driver's own verdict, seen from outside: the driver run on cases
planted to fail, to skip, or both, and what its exit status, its closing
line and pytest's junit XML say of each. A failure never reads as a skip,
nor a skip as a pass. That each guarding case fails on a program planted to
break what it guards is checked outside the suite (.ci/guards)."""

import os
import re
import sys
import tempfile
import unittest
from xml.etree import ElementTree

import pytest

from common import Case, missing, run_alone

DRIVER = os.path.dirname(os.path.realpath(__file__))


@pytest.mark.planted
class Planted(unittest.TestCase):
    def test_one_part_skipped_one_failed(self):
        with self.subTest("skipped"):
            self.skipTest("this part cannot run")
        with self.subTest("failed"):
            self.fail("this part is wrong")


@pytest.mark.planted
class PlantedSkippedSetUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise unittest.SkipTest("this class cannot run here")

    def test_never_runs(self):
        self.fail("a class skipped as it is set up runs no case")


@pytest.mark.planted
class PlantedLacking(unittest.TestCase):
    @pytest.mark.host(False, "needs a tool this host lacks")
    def test_lacks_a_tool(self):
        pass

    def test_lacks_a_tool_it_looks_for(self):
        missing("needs a tool this host looked for")


@pytest.mark.planted
class PlantedEarlyExit(unittest.TestCase):
    def test_exits_early(self):
        os._exit(0)


# The driver's last line, which ctest reads as its verdict (tests/CMakeLists.txt).
def closing(said):
    found = re.fullmatch(r"e2e: (passed|skipped|failed): .*", (said.splitlines() or [""])[-1])
    return found and found[1]


class Driven(Case):
    def driven(self, *words, env=None):
        """The driver's exit status with these words, and each case's outcomes
        in its junit XML: (outcome, message) of each failure, error and skip."""
        with tempfile.TemporaryDirectory() as tmp:
            junit = os.path.join(tmp, "junit.xml")
            result = run_alone([sys.executable, DRIVER, *words, f"--junitxml={junit}"],
                               capture_output=True, env=env, timeout=600)
            said = (result.stdout + result.stderr).decode(errors="replace")
            self.assertTrue(os.path.exists(junit), f"no junit XML; the driver said:\n{said}")
            cases = {}
            for case in ElementTree.parse(junit).getroot().iter("testcase"):
                found = cases.setdefault(f"{case.get('classname').split('.')[-1]}."
                                         f"{case.get('name')}", [])
                found += [(part.tag, part.get("message", "")) for part in case
                          if part.tag in ("failure", "error", "skipped")]
        return result.returncode, cases, said


class Verdict(Driven):
    def other_line_ends(self):
        words = self.options.words
        return [w for w in words if w != "--crlf"] if "--crlf" in words else [*words, "--crlf"]

    def hidden(self, module, *words):
        """The driver run with a module it may need hidden."""
        hidden = (f"import runpy, sys; sys.modules[{module!r}] = None; "
                  f"sys.argv[0] = {DRIVER!r}; runpy.run_path(sys.argv[0], "
                  "run_name='__main__')")
        return run_alone([sys.executable, "-c", hidden, *words], capture_output=True,
                         text=True, timeout=60)

    def test_fails_on_a_wrong_report(self):
        # The report with the other platform's line ends is not the report:
        # the case fails on its assertion, not on anything else (a usage
        # error, a crash of the driver).
        status, cases, said = self.driven(*self.other_line_ends(), "Report.test_exact_bytes")
        self.assertEqual(status, 1, said)
        self.assertEqual(closing(said), "failed", said)
        self.assertNotIn("no case ran", said)
        self.assertEqual(list(cases), ["Report.test_exact_bytes"], said)
        outcomes = cases["Report.test_exact_bytes"]
        self.assertEqual([tag for tag, _ in outcomes], ["failure"], said)
        self.assertTrue(outcomes[0][1].startswith("AssertionError"), outcomes)

    def test_fails_when_one_part_skips_and_one_fails(self):
        status, cases, said = self.driven(*self.options.words,
                                          "Planted.test_one_part_skipped_one_failed")
        self.assertEqual(status, 1, said)
        outcomes = cases["Planted.test_one_part_skipped_one_failed"]
        self.assertEqual(sorted(tag for tag, _ in outcomes), ["failure", "skipped"], said)

    def test_skips_when_a_class_skips_as_it_is_set_up(self):
        status, cases, said = self.driven(*self.options.words, "PlantedSkippedSetUp")
        self.assertEqual(status, 77, said)
        self.assertEqual(closing(said), "skipped", said)
        self.assertEqual(cases, {"PlantedSkippedSetUp.test_never_runs":
                                 [("skipped", "this class cannot run here")]}, said)

    def test_fails_in_ci_when_a_case_lacks_a_tool(self):
        status, cases, said = self.driven(*self.options.words, "PlantedLacking",
                                          env={**os.environ, "CI": "true"})
        self.assertEqual(status, 1, said)
        self.assertEqual(sorted(cases), ["PlantedLacking.test_lacks_a_tool",
                                         "PlantedLacking.test_lacks_a_tool_it_looks_for"], said)
        for case, outcomes in cases.items():
            with self.subTest(case):
                self.assertEqual(len(outcomes), 1, outcomes)
                tag, message = outcomes[0]
                self.assertIn(tag, ("failure", "error"))
                self.assertIn("which CI provides", message)

    def test_skips_elsewhere_when_a_case_lacks_a_tool(self):
        env = {name: value for name, value in os.environ.items() if name != "CI"}
        status, cases, said = self.driven(*self.options.words, "PlantedLacking", env=env)
        self.assertEqual(status, 77, said)
        self.assertEqual(cases, {
            "PlantedLacking.test_lacks_a_tool": [("skipped", "needs a tool this host lacks")],
            "PlantedLacking.test_lacks_a_tool_it_looks_for":
                [("skipped", "needs a tool this host looked for")]}, said)

    def test_says_nothing_when_it_dies_early(self):
        # Status 0, and no closing line, which a pass requires besides
        # (tests/alone.py).
        with tempfile.TemporaryDirectory() as tmp:
            result = run_alone([sys.executable, DRIVER, *self.options.words,
                                "PlantedEarlyExit", f"--junitxml={tmp}/junit.xml"],
                               capture_output=True, timeout=600)
        said = (result.stdout + result.stderr).decode(errors="replace")
        self.assertEqual(result.returncode, 0, said)
        self.assertIsNone(closing(said), said)

    def test_names_a_missing_module(self):
        # In one line, and with no traceback: the module, its package, and
        # the Python configure names.
        for module, package in (("elftools", "python3-pyelftools"), ("pytest", "python3-pytest")):
            with self.subTest(module):
                result = self.hidden(module, "--list")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                for said in (module, package, "PALINDROMES_PYTHON"):
                    self.assertIn(said, lines[0])

    def test_needs_only_the_images_own_library(self):
        # The program's format says which library reads its image, not
        # --crlf, which the wrong report's case flips: a build needs only
        # its own.
        own, other = ("pefile", "elftools") if self.options.crlf else ("elftools", "pefile")
        for module, status in ((other, 0), (own, 1)):
            with self.subTest(module):
                result = self.hidden(module, *self.other_line_ends(), "--list")
                self.assertEqual(result.returncode, status, result.stderr)
