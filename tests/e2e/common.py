"""What every end-to-end module shares: the options it was started with,
how to run the program (through its emulator, if any), and the bytes it
must write."""

import argparse
import os
import subprocess
import unittest

# The tree the tests belong to.
TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))

# Filled in from the command line before any test runs.
ARGS = argparse.Namespace()


def parse(argv):
    """Takes the driver's own options into ARGS; returns the rest, for unittest."""
    parser = argparse.ArgumentParser(prog="e2e")
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[],
                        help="a word of the command that runs the program; repeatable, "
                             "given as --emulator=WORD")
    parser.add_argument("--crlf", action="store_true",
                        help="the platform ends each line with CR LF")
    parser.add_argument("--machine", choices=["AMD64", "ARM64"],
                        help="the machine the Windows program is built for")
    parser.add_argument("--config", default="", help="the configuration under test")
    parser.add_argument("--compile-commands", help="the build's compile_commands.json")
    parser.add_argument("--msvc", action="store_true", help="MSVC's linker made the program")
    parser.add_argument("--exit-check", help="the Windows exit-check program")
    parser.add_argument("--version", help="the version the program says it is")
    parser.add_argument("--packages", help="the folder the packages are made in")
    parser.add_argument("--static", action="store_true", help="the program is linked statically")
    parser.add_argument("--static-pie-possible", action="store_true",
                        help="the toolchain can link a static PIE")
    parser.add_argument("--packed-relocations-possible", action="store_true",
                        help="the linker can pack a static PIE's relocations")
    parser.add_argument("--nm", help="the toolchain's nm, to list the image's symbols")
    parser.add_argument("--object", dest="objects", action="append", default=[],
                        help="an object the program is made of; repeatable")
    known, rest = parser.parse_known_args(argv)
    vars(ARGS).update(vars(known))
    return rest


def expected_writes(newline):
    # Built from the digits: first and last equal, any middle; each line is
    # a write of its own, and the count ends the output without a line end.
    lines = [f"{a}{b}{a}" for a in range(1, 10) for b in range(10)]
    return [(line + newline).encode() for line in lines] + [newline.encode(), b"90"]


def command(*extra, program=None):
    """The words that run the program (or another), through the emulator."""
    return ARGS.emulator + [program or ARGS.program, *extra]


def run(*extra, timeout=60, prefix=(), **kwargs):
    return subprocess.run([*prefix, *command(*extra)], capture_output=True,
                          timeout=timeout, **kwargs)


class Expected(unittest.TestCase):
    def setUp(self):
        self.newline = "\r\n" if ARGS.crlf else "\n"
        self.writes = expected_writes(self.newline)
        self.report = b"".join(self.writes)
