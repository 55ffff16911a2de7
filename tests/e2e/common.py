"""What every end-to-end module shares: the driver's options, the marks
that say which case applies where, how to run the program (through its
emulator, if any), and the bytes it must write."""

import argparse
import contextlib
import os
import signal
import subprocess
import sys
import unittest

import pytest

# The tree the tests belong to, and its facts, which live beside the build's.
TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
sys.path.insert(0, os.path.join(TREE, "cmake"))
import facts  # noqa: E402


def parser():
    options = argparse.ArgumentParser(prog="e2e")
    options.add_argument("--list", action="store_true",
                         help="print the cases that apply to the other options, one a line")
    options.add_argument("--why", action="store_true",
                         help="with --list, also each case of this kind of program that is left "
                              "out, after a tab, with why")
    options.add_argument("--row", help="with --list, take the options that the build of this "
                                       "machine's own preset gives (a row of cmake/targets.json)")
    options.add_argument("--program", help="the program under test")
    options.add_argument("--emulator", action="append", default=[],
                         help="a word of the command that runs the program; repeatable, "
                              "given as --emulator=WORD")
    options.add_argument("--crlf", action="store_true",
                         help="the platform ends each line with CR LF: a Windows build")
    options.add_argument("--machine", choices=["AMD64", "ARM64"],
                         help="the machine the Windows program is built for")
    options.add_argument("--compiler", default="", help="the compiler's CMake id: GNU, Clang, MSVC")
    options.add_argument("--config", default="", help="the configuration under test")
    options.add_argument("--compile-commands", help="the build's compile_commands.json")
    options.add_argument("--msvc", action="store_true", help="MSVC's linker made the program")
    options.add_argument("--sanitizers", help="the sanitizers the build gives every compile and "
                                              "link (PALINDROMES_SANITIZERS)")
    options.add_argument("--exit-check", help="the Windows exit-check program")
    options.add_argument("--version", help="the version the program says it is")
    options.add_argument("--packages", help="the folder the packages are made in")
    options.add_argument("--packages-again", help="a folder of the same packages, made again "
                                                  "with a start-up file planted in Python")
    options.add_argument("--debian-architecture",
                         help="the Debian architecture of the .deb made beside the archive")
    options.add_argument("--static", action="store_true", default=None,
                         help="the program is linked statically")
    options.add_argument("--dynamic", action="store_false", dest="static",
                         help="the program is linked dynamically")
    options.add_argument("--link-map", help="the map the program's link wrote")
    options.add_argument("--unpackaged", help="why this host makes no packages, as configure "
                                              "said; their cases skip, saying so")
    options.add_argument("--sources-cache", help="where the build's target 'sources' fetches "
                                                 "the sources a release carries")
    options.add_argument("--nm", help="the toolchain's nm, to list the image's symbols")
    options.add_argument("--object", dest="objects", action="append", default=[],
                         help="an object the program is made of; repeatable")
    options.add_argument("--deadline", type=float, default=60,
                         help="the seconds a case waits for the program's output, well "
                              "within ctest's limit on the whole case")
    return options


def own_build(row):
    """The options that the build of the row's own preset gives the driver
    (tests/CMakeLists.txt): a static program, with every record the build
    makes. After each machine's workflow CI checks what ran against them."""
    options = parser().parse_args([])
    options.static = True
    options.compile_commands = "compile_commands.json"
    options.compiler = "GNU"
    options.version = facts.version()
    options.packages = "packages"
    # A cross-built Debian machine's packages are not made again
    # (tests/CMakeLists.txt).
    options.packages_again = None if facts.cross(row) else "packages-again"
    options.program = "palindromes"
    # Every linker but MSVC's writes the map, and the build is GCC's.
    options.link_map = "palindromes.map"
    if "pe" in row["expect"]:
        options.crlf = True
        options.machine = row["build"]["windows"]
        options.emulator = ["wine"]
        options.exit_check = "exit_check.exe"
        options.nm = "nm"
    else:
        options.objects = ["palindromes.o"]
    if facts.cross(row):
        options.emulator = [f"qemu-{row['build']['qemu']}"]
    if "triplet" in row["build"]:
        options.debian_architecture = row["name"]
    return options


def parse(argv):
    """The driver's own options, and the rest, for pytest: the cases named,
    and pytest's own options (given as --name=value)."""
    known, rest = parser().parse_known_args(argv)
    # Some cases run the program in another folder: paths given relative to
    # this one are made whole.
    def whole(word):
        return os.path.abspath(word) if word and os.path.exists(word) else word
    known.program = whole(known.program)
    known.link_map = whole(known.link_map)
    known.emulator = [whole(word) for word in known.emulator]
    known.cases = [word for word in rest if not word.startswith("-")]
    # The words that gave these options, for a case that runs the driver.
    known.words = [word for word in argv if word not in rest]
    return known, [word for word in rest if word.startswith("-")]


# Where the run's Driver (conftest.py) is kept; here, as pytest imports
# conftest.py afresh.
DRIVER = pytest.StashKey()


# Which case applies where is said beside each case, by its pytest marks;
# conftest.py says what each does. Those on the options take a When.
class When:
    """A condition on the driver's options, and why a case is left out where
    it fails; the reason names what would bring the case in."""

    def __init__(self, holds, why):
        self.holds, self.why = holds, why


def wine(options):
    return options.crlf and options.emulator


WINDOWS = When(lambda options: options.crlf, "for a Windows program, given --crlf")
ELF = When(lambda options: not options.crlf, "for an ELF program, given no --crlf")
DEBIAN = When(lambda options: options.debian_architecture,
              "for a build that makes a .deb: needs --debian-architecture")


def missing(why):
    """Ends a case that this host lacks a tool or facility for: a skip,
    saying why; but in CI (CI=true), which installs all that every case
    needs, a failure, since a skip there would hide one."""
    if os.environ.get("CI") == "true":
        raise AssertionError(f"{why}, which CI provides: a fault of CI's, not a skip")
    raise unittest.SkipTest(why)


expected_writes = facts.expected_writes


@contextlib.contextmanager
def started(args, **kwargs):
    """subprocess.Popen, in a process group of its own, which is ended as the
    block is left, however it is left: a program that hangs, or a child it
    leaves, is not left running (nor a tracee, when its strace is killed)."""
    posix = os.name == "posix"
    if posix:
        before = kwargs.get("preexec_fn")

        def own_group():
            os.setpgid(0, 0)
            if before:
                before()
        kwargs["preexec_fn"] = own_group
    process = subprocess.Popen(args, **kwargs)
    try:
        yield process
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL) if posix else process.kill()
        except (ProcessLookupError, PermissionError):
            pass  # all gone already
        process.__exit__(None, None, None)  # closes its pipes, and reaps it


def run_alone(args, *, input=None, timeout=60, capture_output=False, **kwargs):
    """subprocess.run, in a process group of its own (started, above)."""
    if capture_output:
        kwargs.update(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if input is not None:
        kwargs["stdin"] = subprocess.PIPE
    with started(args, **kwargs) as process:
        stdout, stderr = process.communicate(input, timeout=timeout)
    return subprocess.CompletedProcess(args, process.returncode, stdout, stderr)


class Case(unittest.TestCase):
    """A case of the built program. The driver's fixtures (conftest.py) give
    each its options, the program, its emulator and its machine's row."""

    options: argparse.Namespace
    program: str
    emulator: list
    row: dict

    def command(self, *extra, program=None):
        """The words that run the program (or another), through the emulator."""
        return [*self.emulator, program or self.program, *extra]

    def run_program(self, *extra, timeout=None, prefix=(), **kwargs):
        return run_alone([*prefix, *self.command(*extra)], capture_output=True,
                         timeout=timeout or self.options.deadline, **kwargs)


class Expected(Case):
    def setUp(self):
        self.newline = "\r\n" if self.options.crlf else "\n"
        self.writes = expected_writes(self.newline)
        self.report = b"".join(self.writes)
