"""The build's record of its compile commands, read as the tool reads it,
whichever system wrote it."""

import ntpath
import os
import posixpath
import re
import shlex
import tempfile
import unittest

import targets
from common import missing


def path_module(path):
    """Windows' rules for a path with a drive, else POSIX's."""
    return ntpath if re.match(r"[A-Za-z]:[\\/]", path) else posixpath


def tree_relative(path, tree):
    """Where path lies in tree, its parts joined by '/' whatever separators the
    record used. Paths of this system have their links resolved, so that a
    tree reached through a link is the same tree."""
    paths = path_module(path)
    if paths is os.path:
        path, tree = os.path.realpath(path), os.path.realpath(tree)
    return paths.relpath(path, tree).replace(paths.sep, "/")


def commands_by_source(entries, tree, config=None):
    """Each source's compile commands as words, keyed by its path in tree with
    '/' between its parts. A record of several configurations lists each;
    given a config, only its commands are kept."""
    commands = {}
    for entry in entries:
        paths = path_module(entry["directory"])
        words = entry.get("arguments") or shlex.split(entry["command"],
                                                      posix=paths is posixpath)
        intdir = [w.removeprefix("-DCMAKE_INTDIR=").strip('\\"') for w in words
                  if w.startswith("-DCMAKE_INTDIR=")]
        if intdir and config is not None and intdir[0] != config:
            continue
        source = tree_relative(paths.join(entry["directory"], entry["file"]), tree)
        commands.setdefault(source, []).append(words)
    return commands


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


# What only the compile record shows: each protection, the options that set
# or undo it (of which the compiler obeys the last), and the last ones that
# give it, the first of them the one the build gives. A machine's row in
# cmake/targets.json names the protections its program is compiled with.
PROTECTIONS = {
    "stack protector": (r"-f(no-)?stack-protector(-all|-strong|-explicit)?",
                        ("-fstack-protector-strong", "-fstack-protector-all")),
    "stack-clash protection": (r"-f(no-)?stack-clash-protection", ("-fstack-clash-protection",)),
    "control-flow protection": (r"-fcf-protection(=.*)?",
                                ("-fcf-protection", "-fcf-protection=full")),
    # A landing pad only where the code asks for one.
    "landing pads": (r"-m(no-)?manual-endbr", (None, "-mno-manual-endbr")),
    "branch protection": (r"-mbranch-protection=.*",
                          ("-mbranch-protection=standard", "-mbranch-protection=bti+pac-ret",
                           "-mbranch-protection=pac-ret+bti")),
    # Debian's i386 baseline, the i686, has no SSE2: doubles are the x87's,
    # rounded as the runtime sets it, which only this build tests.
    "x87 arithmetic": (r"-mfpmath=.*", (None, "-mfpmath=387")),
    "buffer security check": (r"[/-]GS-?", ("/GS", "-GS")),
    "control flow guard": (r"[/-]guard:cf.*", ("/guard:cf", "-guard:cf")),
}
# GCC has these nowhere the stack grows upward, and warns of each on every file.
STACK_PROTECTIONS = ["stack protector", "stack-clash protection"]
# Warnings as errors, read the same way; wherever they stand, -w (MSVC's /w
# and /W0) turns every warning off, and -Wno-error=NAME turns one back into a
# warning, so neither leaves warnings errors.
WARNINGS_AS_ERRORS = {"warnings as errors": (r"-W(no-)?error|/WX-?", ("-Werror", "/WX"))}
WARNINGS_UNDONE = re.compile(r"[-/]w|/W0|-Wno-error=.+")


def warnings_are_errors(words):
    """Whether a compile command makes every warning an error."""
    return not unmet(words, WARNINGS_AS_ERRORS) and not any(map(WARNINGS_UNDONE.fullmatch, words))


def protections_for(expect, msvc):
    """The protections a machine's row says its compiles give."""
    return {name: PROTECTIONS[name]
            for name in expect["msvc_compiled_with" if msvc else "compiled_with"]}


def unmet(words, protections):
    """The protections a compile command does not give, read as the compiler
    reads it: of the options that set or undo one, the last one stands, and
    None among the good ones stands for none said."""
    missing = []
    for name, (pattern, good) in protections.items():
        said = [w for w in words if re.fullmatch(pattern, w)]
        if (said[-1] if said else None) not in good:
            missing.append(name)
    return missing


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
            protections = protections_for(targets.row(machine)["expect"], msvc)
            good = ["c++", *self.given(protections), "-c", "250522"]
            with self.subTest(machine=machine, undo=undo):
                self.assertEqual(unmet(good, protections), [])
                self.assertEqual(unmet(good + [undo], protections), [name])
                # Set again after it, the protection stands.
                pattern, given_by = protections[name]
                redone = [w for w in given_by if w][:1]
                self.assertEqual(unmet(good + [undo] + redone, protections), [])

    def test_never_said(self):
        protections = protections_for(targets.row("armhf")["expect"], False)
        self.assertEqual(unmet(["c++", "-c", "250522"], protections), STACK_PROTECTIONS)
        # GCC has neither where the stack grows upward.
        self.assertEqual(protections_for(targets.row("hppa")["expect"], False), {})

    def test_warnings_as_errors(self):
        for words, errors in [(["-Werror"], True), (["-Werror", "-Wno-error"], False),
                              (["-Wno-error", "-Werror"], True), (["-Werror=format"], False),
                              (["-Werror", "-w"], False), (["-w", "-Werror"], False),
                              (["-Werror", "-Wno-error=unused"], False),
                              (["-Werror", "-Wno-unused"], True),
                              (["/WX"], True), (["/WX", "/WX-"], False), (["/w", "/WX"], False),
                              (["/WX", "/W0"], False), (["/WX", "/W4"], True), ([], False)]:
            with self.subTest(words=words):
                self.assertEqual(warnings_are_errors(["c++", *words, "-c", "x"]), errors)
