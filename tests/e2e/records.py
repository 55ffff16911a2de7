"""The build's record of its compile commands, read as the tool reads it,
whichever system wrote it."""

import ntpath
import os
import posixpath
import re
import shlex
import tempfile
import unittest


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


def commands_by_source(entries, tree, config=""):
    """Each source's compile commands as words, keyed by its path in tree with
    '/' between its parts. A record of several configurations lists each;
    only config's commands are kept."""
    commands = {}
    for entry in entries:
        paths = path_module(entry["directory"])
        words = entry.get("arguments") or shlex.split(entry["command"],
                                                      posix=paths is posixpath)
        intdir = [w.removeprefix("-DCMAKE_INTDIR=").strip('\\"') for w in words
                  if w.startswith("-DCMAKE_INTDIR=")]
        if intdir and intdir[0] != config:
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
                self.skipTest(f"cannot make a link here: {e}")
            for path, root in ((link, tree), (tree, link)):
                with self.subTest(path=path, root=root):
                    self.assertEqual(
                        tree_relative(os.path.join(path, "platform", "runtime.cpp"), root),
                        "platform/runtime.cpp")
