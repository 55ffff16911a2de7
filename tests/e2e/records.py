"""The build's record of its compile commands, read as the tool reads it,
whichever system wrote it."""

import os
import tempfile
import unittest

import facts
from common import missing
from facts import STACK_PROTECTIONS, commands_by_source, protections_for, tree_relative, unmet, \
    warnings_are_errors


# As CMake's Ninja generators write the record with MSVC on Windows, for two
# configurations: a directory with '/', a source with '\', and a command
# line by Windows' rules, whose backslashes are not escapes.
WINDOWS_TREE = r"C:\Users\dev\palindromes"
WINDOWS_RECORD = [
    {"directory": "C:/Users/dev/palindromes/build/msvc",
     "command": r"C:\PROGRA~1\MICROS~2\2022\COMMUN~1\VC\Tools\MSVC\1440~1.338\bin\Hostx64"
                r"\x64\cl.exe /nologo /TP -DCMAKE_INTDIR=\"" + config + r"\" -DNOMINMAX "
                r"/O2 /W4 /permissive- /GS /guard:cf /Fo" + config + r"\runtime.obj "
                r"/FdTARGET_COMPILE_PDB /FS -c C:\Users\dev\palindromes\platform\runtime.cpp",
     "file": r"C:\Users\dev\palindromes\platform\runtime.cpp",
     "output": config + r"\runtime.obj"}
    for config in ("Debug", "Release")
] + [
    {"directory": "C:/Users/dev/palindromes/build/msvc",
     "command": r"C:\PROGRA~1\MICROS~2\2022\COMMUN~1\VC\Tools\MSVC\1440~1.338\bin\Hostx64"
                r"\x64\cl.exe /nologo /TP -DCMAKE_INTDIR=\"Release\" /GS /guard:cf "
                r"/FIC:\Users\dev\palindromes\tests\routines.h -c ..\..\250522",
     "file": r"..\..\250522",
     "output": r"Release\250522.obj"},
]


class CompileRecords(unittest.TestCase):
    """The reading of the record itself, fed records of other systems."""

    def test_windows_record(self):
        commands = commands_by_source(WINDOWS_RECORD, WINDOWS_TREE, "Release")
        self.assertEqual(sorted(commands), ["250522", "platform/runtime.cpp"])
        runtime = commands["platform/runtime.cpp"]
        self.assertEqual(len(runtime), 1, "the other configuration's command was kept")
        every = commands_by_source(WINDOWS_RECORD, WINDOWS_TREE)
        self.assertEqual(len(every["platform/runtime.cpp"]), 2, "a configuration was left out")
        self.assertIn("/guard:cf", runtime[0])
        self.assertIn(r"C:\Users\dev\palindromes\platform\runtime.cpp", runtime[0])
        self.assertIn(r"/FIC:\Users\dev\palindromes\tests\routines.h", commands["250522"][0])

    def test_drive_letter_in_either_case(self):
        self.assertEqual(tree_relative(r"c:\Users\dev\palindromes\250522", WINDOWS_TREE),
                         "250522")

    def test_tree_through_a_link(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "tree")
            link = os.path.join(tmp, "link")
            os.makedirs(os.path.join(tree, "platform"))
            try:
                os.symlink(tree, link)
            except OSError as e:  # Windows lets only some users make one
                missing(f"cannot make a link here: {e}")
            for path, root in ((link, tree), (tree, link)):
                with self.subTest(path=path, root=root):
                    self.assertEqual(
                        tree_relative(os.path.join(path, "platform", "runtime.cpp"), root),
                        "platform/runtime.cpp")



class LastOptionStands(unittest.TestCase):
    """The protections read off commands that end by undoing one."""

    UNDOING = [
        # machine, MSVC, the option that undoes, what it undoes
        ("amd64", False, "-fno-stack-protector", "stack protector"),
        ("amd64", False, "-fstack-protector", "stack protector"),
        ("amd64", False, "-fstack-protector-explicit", "stack protector"),
        ("amd64", False, "-fno-stack-clash-protection", "stack-clash protection"),
        ("amd64", False, "-fcf-protection=none", "control-flow protection"),
        ("amd64", False, "-fcf-protection=return", "control-flow protection"),
        ("amd64", False, "-fcf-protection=branch", "control-flow protection"),
        ("amd64", False, "-fcf-protection=check", "control-flow protection"),
        ("amd64", False, "-mmanual-endbr", "landing pads"),
        ("i386", False, "-mfpmath=sse", "x87 arithmetic"),
        ("arm64", False, "-mbranch-protection=none", "branch protection"),
        ("arm64", False, "-mbranch-protection=pac-ret", "branch protection"),
        ("arm64", False, "-mbranch-protection=bti", "branch protection"),
        ("win64", True, "/GS-", "buffer security check"),
        ("win64", True, "-guard:cf-", "control flow guard"),
        ("win64", True, "/guard:cf,nochecks", "control flow guard"),
    ]

    @staticmethod
    def given(protections):
        """The options the build gives for each protection."""
        return [good[0] for _, good in protections.values() if good[0]]

    def test_undone_at_the_end(self):
        for machine, msvc, undo, name in self.UNDOING:
            protections = protections_for(facts.row(machine)["expect"], msvc)
            good = ["c++", *self.given(protections), "-c", "250522"]
            with self.subTest(machine=machine, undo=undo):
                self.assertEqual(unmet(good, protections), [])
                self.assertEqual(unmet(good + [undo], protections), [name])
                # Set again after it, the protection stands.
                pattern, given_by = protections[name]
                redone = [w for w in given_by if w][:1]
                self.assertEqual(unmet(good + [undo] + redone, protections), [])

    def test_never_said(self):
        protections = protections_for(facts.row("armhf")["expect"], False)
        self.assertEqual(unmet(["c++", "-c", "250522"], protections), STACK_PROTECTIONS)
        # GCC has neither where the stack grows upward.
        self.assertEqual(protections_for(facts.row("hppa")["expect"], False), {})

    def test_warnings_as_errors(self):
        for words, errors in [(["-Werror"], True), (["-Werror", "-Wno-error"], False),
                              (["-Wno-error", "-Werror"], True), (["-Werror=format"], False),
                              (["-Werror", "-w"], False), (["-w", "-Werror"], False),
                              (["-Werror", "--no-warnings"], False),
                              (["-Werror", "@unread.rsp"], False),
                              (["-Werror", "-Wno-error=unused"], False),
                              (["-Werror", "-Wno-unused"], True),
                              (["/WX"], True), (["/WX", "/WX-"], False), (["/w", "/WX"], False),
                              (["/WX", "/W0"], False), (["/WX", "/W4"], True), ([], False)]:
            with self.subTest(words=words):
                self.assertEqual(warnings_are_errors(["c++", *words, "-c", "x"]), errors)

    def test_warnings_printed_for_the_tree(self):
        # A build's output: GCC's and MSVC's warnings for files of the tree,
        # by a whole path or one from the build's folder, are found; those
        # for other files, or for no file, and errors, are not.
        with tempfile.TemporaryDirectory() as tree:
            build = os.path.join(tree, "build")
            os.makedirs(build)
            for name in ("ours.cpp", "build/made.h"):
                open(os.path.join(tree, name), "w").close()
            ours = [f"{tree}/ours.cpp:3:7: warning: conversion [-Wconversion]",
                    "../ours.cpp:3: warning: unused [-Wunused]",
                    "made.h(12): warning C4244: conversion",
                    "made.h(12,5) : warning C4244: conversion"]
            others = ["/usr/include/c++/12/bits/x.h:1:2: warning: not ours",
                      "cc1plus: warning: command-line option", f"{tree}/ours.cpp:3:7: error: x",
                      f"{tree}/gone.cpp:1:1: warning: no such file"]
            self.assertEqual(facts.printed_warnings([*others, *ours], build, tree), ours)

    def test_warnings_as_errors_in_a_response_file(self):
        # Its words read in, from the compile's folder, as the compiler reads them.
        for held, inner, errors in [("-O2", "", True), ("-O2 '-w'", "", False),
                                    ("@inner.rsp", "-O2", True), ("@inner.rsp", "-w", False)]:
            with self.subTest(held=held, inner=inner), tempfile.TemporaryDirectory() as folder:
                for name, words in (("flags.rsp", held), ("inner.rsp", inner)):
                    with open(os.path.join(folder, name), "w") as f:
                        f.write(words)
                entry = {"directory": folder, "file": "x.cpp",
                         "arguments": ["c++", "-Werror", "@flags.rsp", "-c", "x.cpp"]}
                words, = commands_by_source([entry], folder)["x.cpp"]
                self.assertEqual(warnings_are_errors(words), errors)
