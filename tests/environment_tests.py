"""The package step refuses a build made with what changes the program and
that the packages' record cannot name (cmake/environment.cmake): a launcher
planted that adds a flag to each compile, as the build is configured; an
include path, as it is built. The build itself takes them.

Usage: python3 environment_tests.py CMAKE CPACK TREE
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

CMAKE, CPACK, TREE = sys.argv[1:4]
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

    def configure(self, *words, env=None):
        return subprocess.run([CMAKE, "-S", TREE, "-B", self.build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DPALINDROMES_TESTS=OFF", *words], capture_output=True,
                              text=True, env={**clean(), **(env or {})}, timeout=240)

    @property
    def build(self):
        return os.path.join(self.folder, "build")

    def assertRefused(self, name):
        """The package step refuses, naming it in one line, before it
        installs anything, and makes no package."""
        result = subprocess.run([CPACK, "--config", os.path.join(self.build, "CPackConfig.cmake"),
                                 "-B", os.path.join(self.folder, "packages")],
                                capture_output=True, text=True, env=clean(), timeout=240)
        self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
        said = result.stdout + result.stderr
        lines = [line for line in said.splitlines() if f"{name} was set" in line]
        self.assertEqual(len(lines), 1, said)
        self.assertIn("cannot name it", lines[0])
        self.assertFalse(os.path.exists(os.path.join(self.folder, "packages", "SHA256SUMS")))

    def test_a_launcher_as_configured(self):
        # Debian's debhelper configures with the build type None.
        for how, words, env in (
                ("from the environment", [], {"CMAKE_CXX_COMPILER_LAUNCHER": self.launcher}),
                ("as a cache variable", [f"-DCMAKE_CXX_COMPILER_LAUNCHER={self.launcher}"], {}),
                ("a linker's", [], {"CMAKE_CXX_LINKER_LAUNCHER": self.launcher}),
                ("as debhelper builds", ["-DCMAKE_BUILD_TYPE=None"],
                 {"CMAKE_CXX_COMPILER_LAUNCHER": self.launcher})):
            with self.subTest(how):
                name = next(iter(env), "CMAKE_CXX_COMPILER_LAUNCHER")
                configured = self.configure(*words, env=env)
                # The build takes it, and says that packaging will not.
                self.assertEqual(configured.returncode, 0, configured.stderr)
                self.assertIn(f"{name} is set", configured.stdout)
                self.assertRefused(name)
                # Configured again without it, the build makes packages again.
                subprocess.run(["rm", "-rf", self.build], check=True)

    def test_an_include_path_as_built(self):
        result = self.configure()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(" is set", result.stdout)
        build = [CMAKE, "--build", self.build, "--target"]
        # The program's parts wait for the check, which keeps what it saw.
        taken = subprocess.run([*build, "unrecorded_environment"], capture_output=True,
                               text=True, timeout=240, env={**clean(), "CPATH": self.folder})
        self.assertEqual(taken.returncode, 0, taken.stdout + taken.stderr)
        depends = subprocess.run([CMAKE, "--build", self.build, "--target", "help"],
                                 capture_output=True, text=True, env=clean()).stdout
        self.assertIn("unrecorded_environment", depends)
        self.assertRefused("CPATH")

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
