"""A build that can make a release's packages refuses what changes the
program and that the packages' record cannot name (cmake/environment.cmake):
a launcher planted that adds a flag to each compile, as the build is
configured; an include path, as it is built. A developer's build takes them.

Usage: python3 environment_tests.py CMAKE TREE
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

CMAKE, TREE = sys.argv[1:3]
sys.path.insert(0, os.path.join(TREE, "cmake"))
from facts import C_LOCALE  # noqa: E402


def clean():
    """This environment without anything the build refuses."""
    found = subprocess.run([CMAKE, "-DNAMES=ON", "-P", os.path.join(TREE, "cmake",
                                                                     "environment.cmake")],
                           capture_output=True, text=True, check=True, env=C_LOCALE).stderr
    return {name: value for name, value in C_LOCALE.items() if name not in found.split()}


class Refused(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        # A launcher that changes the program's bytes, and says nothing.
        self.launcher = os.path.join(self.folder, "aligning launcher")
        with open(self.launcher, "w") as f:
            f.write('#!/bin/sh\nexec "$@" -falign-functions=64\n')
        os.chmod(self.launcher, stat.S_IRWXU)

    def configure(self, build_type, *words, env=None):
        return subprocess.run([CMAKE, "-S", TREE, "-B", os.path.join(self.folder, "build"),
                               f"-DCMAKE_BUILD_TYPE={build_type}", "-DPALINDROMES_TESTS=OFF",
                               *words], capture_output=True, text=True,
                              env={**clean(), **(env or {})}, timeout=240)

    def assertRefused(self, result, name):
        self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = [line for line in result.stderr.splitlines() if f"{name} is set" in line]
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("cannot name it", lines[0])

    def test_a_launcher_refused_as_configured(self):
        # Debian's debhelper configures with the build type None.
        for how, build_type, words, env in (
                ("from the environment", "Release", [],
                 {"CMAKE_CXX_COMPILER_LAUNCHER": self.launcher}),
                ("as a cache variable", "Release",
                 [f"-DCMAKE_CXX_COMPILER_LAUNCHER={self.launcher}"], {}),
                ("a linker's", "Release", [], {"CMAKE_CXX_LINKER_LAUNCHER": self.launcher}),
                ("as debhelper builds", "None", [],
                 {"CMAKE_CXX_COMPILER_LAUNCHER": self.launcher})):
            with self.subTest(how):
                name = next(iter(env), "CMAKE_CXX_COMPILER_LAUNCHER")
                self.assertRefused(self.configure(build_type, *words, env=env), name)

    def test_a_launcher_taken_by_a_developers_build(self):
        result = self.configure("Debug", env={"CMAKE_CXX_COMPILER_LAUNCHER": self.launcher})
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_an_include_path_refused_as_built(self):
        result = self.configure("Release")
        self.assertEqual(result.returncode, 0, result.stderr)
        build = [CMAKE, "--build", os.path.join(self.folder, "build"), "--target"]
        taken = subprocess.run([*build, "unrecorded_environment"], capture_output=True,
                               text=True, env=clean(), timeout=60)
        self.assertEqual(taken.returncode, 0, taken.stdout + taken.stderr)
        # The program's parts wait for the check.
        refused = subprocess.run([*build, "palindromes"], capture_output=True, text=True,
                                 timeout=240, env={**clean(), "CPATH": self.folder})
        self.assertRefused(refused, "CPATH")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
