"""End-to-end tests of the built program, run as a user runs it.

Usage: python3 tests/e2e --program PATH [--emulator=WORD]... [--crlf]
           [--machine AMD64|ARM64] [--config NAME] [--msvc] [--compile-commands PATH]
           [--exit-check PATH] [--version V] [--packages DIR] [--static]
           [--static-pie-possible] [--packed-relocations-possible] [--nm PATH] [--object PATH]...
           [unittest args...]

Cases are named by class and method, as Report.test_exact_bytes.
"""

import sys
import unittest

import common
from images import CompiledWith, LinuxImage, ObjectFiles, WindowsImage
from packages import Package
from records import CompileRecords, LastOptionStands
from report import FailedWrite, Report
from windows import WindowsPipeErrors, WindowsTimer

# The cases, by the names ctest gives them.
__all__ = ["CompiledWith", "CompileRecords", "FailedWrite", "LastOptionStands", "LinuxImage",
           "ObjectFiles", "Package", "Report", "WindowsImage", "WindowsPipeErrors", "WindowsTimer"]


def main():
    rest = common.parse(sys.argv[1:])
    unittest.main(argv=[sys.argv[0], "-v", *rest])


main()
