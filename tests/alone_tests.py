"""The test runner's verdicts and its guard (tests/alone.py), seen from
outside: ctest itself, run on stand-ins started just as this build's tests
are and given the same properties, and ctest killed while one hangs.

Usage: python3 alone_tests.py CTEST BUILD [CONFIG]
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.realpath(__file__))
ALONE = os.path.join(HERE, "alone.py")
DRIVER = os.path.join(HERE, "e2e")
CTEST, BUILD, CONFIG = (sys.argv[1:] + [""])[:3]
C_LOCALE = {**os.environ, "LC_ALL": "C"}
# What a test's stand-in may not take from the test it stands in for: where
# it runs, and what it waits on.
PLACE = {"WORKING_DIRECTORY", "FIXTURES_REQUIRED", "FIXTURES_SETUP", "DEPENDS", "ENVIRONMENT"}


def listing():
    """The build's tests as ctest lists them."""
    found = subprocess.run([CTEST, "--show-only=json-v1", *(["-C", CONFIG] if CONFIG else [])],
                           cwd=BUILD, check=True, capture_output=True, text=True, env=C_LOCALE)
    return json.loads(found.stdout)["tests"]


def upto(words, path):
    """The words of a command up to the one naming path, which is left out."""
    at = [os.path.realpath(word) for word in words].index(os.path.realpath(path))
    return words[:at]


def quoted(value):
    """A value as a CMake argument; a list's items are joined by semicolons,
    so the commands hold none."""
    if isinstance(value, list):
        value = ";".join(map(str, value))
    value = str(value)
    for plain, escaped in (("\\", "\\\\"), ('"', '\\"'), ("$", "\\$"), ("\n", "\\n")):
        value = value.replace(plain, escaped)
    return f'"{value}"'


def testfile(folder, tests):
    """Writes a CTestTestfile.cmake of tests: name, command, properties."""
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        for name, command, properties in tests:
            f.write(f"add_test({name} {' '.join(map(quoted, command))})\n")
            said = " ".join(f"{p['name']} {quoted(p['value'])}" for p in properties
                            if p["name"] not in PLACE)
            if said:
                f.write(f"set_tests_properties({name} PROPERTIES {said})\n")


def verdicts(folder):
    """Each test's verdict in ctest's junit XML, with what it said."""
    found = {}
    for case in ElementTree.parse(os.path.join(folder, "junit.xml")).getroot().iter("testcase"):
        verdict = ("failed" if case.find("failure") is not None else
                   "skipped" if case.find("skipped") is not None else
                   "passed" if case.get("status") == "run" else case.get("status"))
        found[case.get("name")] = (verdict, "".join(case.itertext()))
    return found


def living(token):
    """The live processes whose command line holds token."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue  # gone meanwhile
        if token.encode() in words and state not in "ZX":
            found.append(int(pid))
    return found


def session_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[3])


class Verdicts(unittest.TestCase):
    """An end-to-end test passes only when the driver's exit status and its
    closing line both say so; it skips only when both say skipped."""

    # The driver's closing line, its exit status, and ctest's verdict.
    CASES = [("false_line", "e2e: passed: 1 passed, 0 skipped, 0 failed", 1, "failed"),
             ("no_line", None, 0, "failed"),
             ("skip_said_exit_0", "e2e: skipped: 0 passed, 1 skipped, 0 failed", 0, "failed"),
             ("pass_said_exit_77", "e2e: passed: 1 passed, 0 skipped, 0 failed", 77, "failed"),
             ("failed", "e2e: failed: 0 passed, 0 skipped, 1 failed", 1, "failed"),
             ("passed", "e2e: passed: 1 passed, 0 skipped, 0 failed", 0, "passed"),
             ("skipped", "e2e: skipped: 0 passed, 1 skipped, 0 failed", 77, "skipped")]

    def test_status_and_closing_line_agree(self):
        e2e = next(test for test in listing() if test["name"].startswith("e2e."))
        runner = upto(e2e["command"], DRIVER)
        tests = []
        for name, line, status, _ in self.CASES:
            said = f"print({line!r}, file=sys.stderr)\n" if line else ""
            script = f"import sys\nprint('a case ran', flush=True)\n{said}sys.exit({status})"
            tests.append((name, [*runner, "-c", script], e2e["properties"]))
        with tempfile.TemporaryDirectory() as folder:
            testfile(folder, tests)
            subprocess.run([CTEST, "--output-junit", "junit.xml"], cwd=folder,
                           capture_output=True, env=C_LOCALE, timeout=120)
            found = verdicts(folder)
        for name, line, status, expected in self.CASES:
            with self.subTest(name):
                verdict, said = found[name]
                self.assertEqual(verdict, expected, said)
                if expected == "failed" and line and "failed" not in line:
                    self.assertIn("alone: the command exited", said)


@unittest.skipUnless(os.path.isdir("/proc/self"), "needs /proc")
class Guard(unittest.TestCase):
    """However ctest dies, the processes of a test it ran end with it."""

    def test_nothing_outlives_ctest_killed(self):
        unit = next(test for test in listing() if "--gtest_filter" in " ".join(test["command"]))
        runner = [*upto(unit["command"], ALONE), ALONE]
        for how in ("process", "group", "session"):
            with self.subTest(how), tempfile.TemporaryDirectory() as folder:
                token = os.path.join(folder, "hangs")
                # A test that hangs, and has a child that hangs too.
                script = "import os, time\nos.fork()\ntime.sleep(600)"
                testfile(folder, [("hangs", [*runner, sys.executable, "-c", script, token],
                                   unit["properties"])])
                ctest = subprocess.Popen([CTEST], cwd=folder, start_new_session=True,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    self.killed(ctest, how, token)
                finally:
                    for pid in living(token):
                        os.kill(pid, signal.SIGKILL)
                    if ctest.poll() is None:
                        ctest.kill()
                    ctest.wait()

    def killed(self, ctest, how, token):
        deadline = time.monotonic() + 60
        while len(living(token)) < 4:  # the runner, its guard, and the test's two
            self.assertLess(time.monotonic(), deadline, "the test never started")
            time.sleep(0.05)
        if how == "process":
            os.kill(ctest.pid, signal.SIGKILL)
        elif how == "group":
            os.killpg(ctest.pid, signal.SIGKILL)
        else:
            session = session_of(ctest.pid)
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if session_of(pid) == session:
                        os.kill(int(pid), signal.SIGKILL)
                except (OSError, IndexError):
                    pass  # gone meanwhile
        killed = time.monotonic()
        while living(token) and time.monotonic() < killed + 5:
            time.sleep(0.05)
        self.assertEqual(living(token), [], f"alive 5 s after ctest's {how} was killed")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
