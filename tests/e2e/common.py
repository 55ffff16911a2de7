"""What every end-to-end module shares: the options it was started with,
which cases apply where, how to run the program (through its emulator, if
any), and the bytes it must write."""

import argparse
import contextlib
import functools
import os
import signal
import subprocess
import sys
import unittest

# The tree the tests belong to, and its facts, which live beside the build's.
TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
sys.path.insert(0, os.path.join(TREE, "cmake"))
import facts  # noqa: E402

# Filled in from the command line before any test runs.
ARGS = argparse.Namespace()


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
    options.add_argument("--exit-check", help="the Windows exit-check program")
    options.add_argument("--version", help="the version the program says it is")
    options.add_argument("--packages", help="the folder the packages are made in")
    options.add_argument("--debian-architecture",
                         help="the Debian architecture of the .deb made beside the archive")
    options.add_argument("--static", action="store_true", default=None,
                         help="the program is linked statically")
    options.add_argument("--dynamic", action="store_false", dest="static",
                         help="the program is linked dynamically")
    options.add_argument("--link-map", help="the map the program's link wrote")
    options.add_argument("--nm", help="the toolchain's nm, to list the image's symbols")
    options.add_argument("--object", dest="objects", action="append", default=[],
                         help="an object the program is made of; repeatable")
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
    options.program = "palindromes"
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
        options.link_map = "palindromes.map"
    return options


def parse(argv):
    """Takes the driver's own options into ARGS; returns the rest, for unittest."""
    known, rest = parser().parse_known_args(argv)
    # Some cases run the program in another folder: paths given relative to
    # this one are made whole.
    def whole(word):
        return os.path.abspath(word) if word and os.path.exists(word) else word
    known.program = whole(known.program)
    known.link_map = whole(known.link_map)
    known.emulator = [whole(word) for word in known.emulator]
    vars(ARGS).update(vars(known))
    return rest


# Which case applies where is said here, beside each case, and nowhere else:
#   @platform(when)      the case is about one kind of build (Windows, ELF,
#                        MSVC); other builds do not have it at all.
#   @unless(when, why)   a case of this build that cannot run with these
#                        options; it is left out, and the docs say why.
#   @needs(when, why)    a case that the machine's row in cmake/targets.json
#                        rules out; it runs, finds the row from the image,
#                        and skips, saying why.
#   @given(when, why)    a case that needs an option naming what the build
#                        made; the build always gives it, so only a run of
#                        every case, by hand, leaves the case out without it.
#   @host_has(present, why)
#                        a case that needs a tool or facility of the host;
#                        without it, it skips, or in CI fails (missing).
# `when` takes the driver's options (and, for @needs, the row's expectations).

def _requirement(kind, when, why=None):
    def mark(thing):
        # In the order they read, top to bottom.
        own = vars(thing).get("requirements", [])
        thing.requirements = [(kind, when, why), *own]
        return thing
    return mark


def platform(when):
    return _requirement("platform", when)


def unless(when, why):
    return _requirement("unless", when, why)


def given(when, why):
    return _requirement("given", when, why)


def needs(when, why):
    def mark(test):
        @functools.wraps(test)
        def checked(self):
            row = facts.row_of(ARGS.program)
            for kind, need, reason in checked.requirements:
                if kind == "needs" and not need(row["expect"]):
                    self.skipTest(f"{row['name']}: {reason}")
            test(self)
        return _requirement("needs", when, why)(checked)
    return mark


def missing(why):
    """Ends a case that this host lacks a tool or facility for: a skip,
    saying why; but in CI (CI=true), which installs all that every case
    needs, a failure, since a skip there would hide one."""
    if os.environ.get("CI") == "true":
        raise AssertionError(f"{why}, which CI provides: a fault of CI's, not a skip")
    raise unittest.SkipTest(why)


def host_has(present, why):
    """A case that needs something of the host: without it, missing(why)."""
    def mark(test):
        @functools.wraps(test)
        def checked(self):
            if not present:
                missing(why)
            test(self)
        return checked
    return mark


def windows(options):
    return options.crlf


def elf(options):
    return not options.crlf


def requirements(cls, method):
    found = []
    for klass in reversed(cls.__mro__):
        found += vars(klass).get("requirements", [])
    return found + getattr(method, "requirements", [])


def cases(classes, options, row=None, by_hand=False):
    """Each case of the classes, by name, with why it does not run with the
    options (and, given a row, on its machine): None where it runs; the
    platform's own cases alone. By hand, the cases for other platforms too,
    and those that lack an option the build would give."""
    for cls in classes:
        for name in unittest.TestLoader().getTestCaseNames(cls):
            found = requirements(cls, getattr(cls, name))
            if not all(when(options) for kind, when, _ in found if kind == "platform"):
                if by_hand:
                    yield f"{cls.__name__}.{name}", "not for this kind of program"
                continue
            reasons = [why for kind, when, why in found
                       if kind == "unless" and when(options) or
                       kind == "given" and by_hand and not when(options) or
                       kind == "needs" and row is not None and not when(row["expect"])]
            yield f"{cls.__name__}.{name}", (reasons or [None])[0]


expected_writes = facts.expected_writes


def command(*extra, program=None):
    """The words that run the program (or another), through the emulator."""
    return ARGS.emulator + [program or ARGS.program, *extra]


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


def run(*extra, timeout=60, prefix=(), **kwargs):
    return run_alone([*prefix, *command(*extra)], capture_output=True, timeout=timeout, **kwargs)


class Expected(unittest.TestCase):
    def setUp(self):
        self.newline = "\r\n" if ARGS.crlf else "\n"
        self.writes = expected_writes(self.newline)
        self.report = b"".join(self.writes)
