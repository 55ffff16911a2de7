"""cmake/contents.py's rules, on made-up maps and packages: which files a
link put into the program, which source built what a package holds, and
what the program's source archive holds."""

import contextlib
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import unittest.mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
import contents  # noqa: E402


def package(name, version, source, using=()):
    return {"name": name, "arch": "all", "version": version, "source": source,
            "using": list(using)}


CROSS_LIBC = [("binutils", "2.40-2"), ("linux", "6.1.4-1"), ("gcc-12", "12.2.0-14"),
              ("glibc", "2.36-8")]


class ContentsSource(unittest.TestCase):
    CASES = [
        # name, version, its own source, Built-Using, the contents' source (None: fails)
        ("libc6-dev", "2.36-9+deb12u14", ("glibc", "2.36-9+deb12u14"), [],
         ("glibc", "2.36-9+deb12u14")),
        ("libc6-dev-arm64-cross", "2.36-8cross1", ("cross-toolchain-base", "66"), CROSS_LIBC,
         ("glibc", "2.36-8")),
        ("libgcc-12-dev-m68k-cross", "12.2.0-13cross1", ("gcc-12-cross-ports", "12"),
         [("gcc-12", "12.2.0-13")], ("gcc-12", "12.2.0-13")),
        # 12.2.0-1 is not the start of 12.2.0-14's version.
        ("libstdc++-12-dev-s390x-cross", "12.2.0-14cross1", ("gcc-12-cross", "15"),
         [("gcc-12", "12.2.0-1"), ("gcc-12", "12.2.0-14")], ("gcc-12", "12.2.0-14")),
        # Its version names none of its Built-Using, or two.
        ("libc6-dev-hppa-cross", "2.36-9cross1", ("cross-toolchain-base-ports", "62"),
         CROSS_LIBC, None),
        ("libfoo-dev-m68k-cross", "1.0cross1", ("foo-cross", "3"),
         [("foo", "1.0"), ("bar", "1.0")], None),
    ]

    def test_cases(self):
        for name, version, source, using, expected in self.CASES:
            with self.subTest(name):
                found = package(name, version, source, using)
                if expected is None:
                    self.assertRaises(SystemExit, contents.contents_source, found)
                else:
                    self.assertEqual(contents.contents_source(found), expected)

    def test_one_source_at_two_versions_fails(self):
        held = contents.Contents.__new__(contents.Contents)
        held.packages = {
            "a": package("libgcc-12-dev-m68k-cross", "12.2.0-13cross1", ("x", "1"),
                         [("gcc-12", "12.2.0-13")]),
            "b": package("libstdc++-12-dev-m68k-cross", "12.2.0-14cross1", ("x", "1"),
                         [("gcc-12", "12.2.0-14")])}
        self.assertRaises(SystemExit, held.sources)


class ReadByLink(unittest.TestCase):
    def test_only_what_went_into_the_program(self):
        with tempfile.TemporaryDirectory() as tmp:
            def made(name, data):
                path = os.path.join(tmp, "lib", name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
                return path
            taken = made("libc.a", b"!<arch>\n")
            opened = made("libm-2.36.a", b"!<arch>\n")
            script = made("libm.a", b"GROUP ( libm-2.36.a )\n")
            start = made("crt1.o", b"\x7fELF\x02\x01\x01\0")
            build = os.path.join(tmp, "build")
            os.makedirs(build)
            own = os.path.join(build, "own.o")
            with open(own, "wb") as f:
                f.write(b"\x7fELF\0")
            link_map = os.path.join(build, "palindromes.map")
            with open(link_map, "w") as f:
                f.write(f"Archive member included to satisfy reference by file (symbol)\n\n"
                        f"{taken}(printf.o)\n                              {own} (printf)\n\n"
                        "Memory Configuration\n\n"
                        + "".join(f"LOAD {p}\n" for p in (own, start, script, opened, taken,
                                                           os.path.join(tmp, "gone.o"))))
            # The list of members is known by its form, whatever the language
            # of its heading; a libc.a loaded and never read as taken fails.
            headings = [("English", "Archive member included to satisfy reference by file "
                         "(symbol)", f"{taken}(printf.o)", [taken, start]),
                        ("French", "Membre d'archive inclus pour satisfaire la référence par "
                         "fichier (symbole)", f"{taken}(printf.o)", [taken, start]),
                        ("libc.a's unread", "Archive member included", f"{taken} printf.o",
                         None),
                        ("no member", "Memory Configuration", "", [start])]
            for case, heading, member, expected in headings:
                with self.subTest(case):
                    libc = [] if case == "no member" else [taken]
                    with open(link_map, "w") as f:
                        f.write(f"{heading}\n\n{member}\n                    {own} (printf)\n\n"
                                "Memory Configuration\n\n"
                                + "".join(f"LOAD {p}\n" for p in (own, start, script, opened,
                                                                   *libc,
                                                                   os.path.join(tmp, "gone.o"))))
                    if expected is None:
                        self.assertRaises(SystemExit, contents.read_by_link, link_map)
                    else:
                        self.assertEqual(contents.read_by_link(link_map), sorted(expected))
            # No package holds them, so their source and terms cannot be named.
            self.assertRaises(SystemExit, contents.Contents, link_map)


class LicenceNames(unittest.TestCase):
    def test_every_licence_named_is_there(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "GPL-3"), "w") as f:
                f.write("licence\n")
            held = contents.COMMON_LICENCES
            contents.COMMON_LICENCES = tmp
            try:
                self.assertEqual(contents.licence_names(f"see {tmp}/GPL-3.", "copyright"),
                                 {"GPL-3"})
                # One that is not there is never left out unsaid.
                self.assertRaises(SystemExit, contents.licence_names,
                                  f"see {tmp}/GPL-3 and {tmp}/GFDL-1.3.", "copyright")
            finally:
                contents.COMMON_LICENCES = held


@unittest.skipUnless(shutil.which("git") or os.environ.get("CI") == "true", "needs git")
class SourceArchive(unittest.TestCase):
    """The program's source archive is the commit, never the working tree,
    and a tree unpacked from it makes it again, without git."""

    def test_the_commit_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "tree")
            os.makedirs(os.path.join(tree, "tools"))
            for path, text, mode in (("250522", "committed\n", 0o644),
                                     ("tools/run", "#!/bin/sh\n", 0o755)):
                with open(os.path.join(tree, path), "w") as f:
                    f.write(text)
                os.chmod(os.path.join(tree, path), mode)
            env = {**os.environ, "GIT_AUTHOR_NAME": "a", "GIT_AUTHOR_EMAIL": "a@a.invalid",
                   "GIT_COMMITTER_NAME": "a", "GIT_COMMITTER_EMAIL": "a@a.invalid",
                   "GIT_COMMITTER_DATE": "@1000000000 +0000"}
            for words in (["init", "-q"], ["add", "."], ["commit", "-qm", "one"]):
                subprocess.run(["git", "-C", tree, *words], check=True, env=env)
            commit = subprocess.run(["git", "-C", tree, "rev-parse", "HEAD"], check=True,
                                    capture_output=True, text=True).stdout.strip()
            # An edit not yet committed, and a file git never had.
            with open(os.path.join(tree, "250522"), "w") as f:
                f.write("edited\n")
            with open(os.path.join(tree, "my-private-notes.txt"), "w") as f:
                f.write("private\n")
            made = os.path.join(tmp, "made")
            os.makedirs(made)
            said = io.StringIO()
            with contextlib.redirect_stderr(said):
                name = contents.source_archive(tree, made, "1.0.0", 1234, commit)
            self.assertEqual(len(said.getvalue().splitlines()), 1, said.getvalue())
            for path in ("250522", "my-private-notes.txt"):
                self.assertIn(path, said.getvalue())
            with tarfile.open(os.path.join(made, name)) as tar:
                held = {m.name: (m.mode, m.mtime, tar.extractfile(m).read())
                        for m in tar.getmembers()}
            top = "palindromes-1.0.0/"
            self.assertEqual(sorted(held), [top + "250522", top + "COMMIT", top + "tools/run"])
            self.assertEqual(held[top + "250522"], (0o644, 1234, b"committed\n"))
            self.assertEqual(held[top + "tools/run"][0], 0o755)
            listing = held[top + "COMMIT"][2].decode().splitlines()
            self.assertEqual(listing[:2], [f"commit {commit}", "time 1000000000"])
            self.assertEqual([line.split()[::2] for line in listing[2:]],
                             [["644", "250522"], ["755", "tools/run"]])

            # Unpacked without .git, it makes the very same archive again,
            # at the commit's time; and refuses once a file is changed.
            unpacked = os.path.join(tmp, "unpacked")
            with tarfile.open(os.path.join(made, name)) as tar:
                tar.extractall(unpacked)
            again = os.path.join(tmp, "again")
            os.makedirs(again)
            root = os.path.join(unpacked, "palindromes-1.0.0")
            self.assertEqual(contents.commit_file(root)[:2], (commit, 1000000000))
            contents.source_archive(root, again, "1.0.0", 1234, commit)
            with open(os.path.join(made, name), "rb") as one, \
                    open(os.path.join(again, name), "rb") as two:
                self.assertEqual(one.read(), two.read())
            with open(os.path.join(root, "250522"), "a") as f:
                f.write("changed\n")
            self.assertRaises(SystemExit, contents.source_archive, root, again, "1.0.0", 1234,
                              commit)

            # A commit of a COMMIT of its own would be shadowed by the one
            # the archive adds.
            with open(os.path.join(tree, "COMMIT"), "w") as f:
                f.write("mine\n")
            for words in (["add", "COMMIT"], ["commit", "-qm", "two"]):
                subprocess.run(["git", "-C", tree, *words], check=True, env=env)
            second = subprocess.run(["git", "-C", tree, "rev-parse", "HEAD"], check=True,
                                    capture_output=True, text=True).stdout.strip()
            with contextlib.redirect_stderr(io.StringIO()):
                self.assertRaises(SystemExit, contents.source_archive, tree, again, "1.0.0",
                                  1234, second)


class Held(unittest.TestCase):
    """What of a source the cache holds: each file checked by its sum against
    the archive's index, never taken by its name alone."""

    RIGHT, WRONG = b"the archive's file\n", b"a stand-in under its name\n"
    SUM = hashlib.sha256(RIGHT).hexdigest()
    CASES = [
        # the cache's files, the index (None: it lists no such version), and
        # what is held and lacking (None: fails)
        ({"a_1.dsc": RIGHT, "a_1.tar.xz": RIGHT}, {"a_1.dsc": SUM, "a_1.tar.xz": SUM},
         (["a_1.dsc", "a_1.tar.xz"], [])),
        ({"a_1.dsc": RIGHT}, {"a_1.dsc": SUM, "a_1.tar.xz": SUM}, (["a_1.dsc"], ["a_1.tar.xz"])),
        ({"a_1.dsc": RIGHT, "a_1.tar.xz": WRONG}, {"a_1.dsc": SUM, "a_1.tar.xz": SUM}, None),
        ({}, {"a_1.dsc": SUM}, ([], ["a_1.dsc"])),
        # Listed nowhere: a source with no package that holds it whole.
        ({"a_1.dsc": RIGHT}, None, ([], ["a_1.dsc"])),
    ]

    def test_cases(self):
        for files, listed, expected in self.CASES:
            with self.subTest(files=sorted(files), listed=listed), \
                    tempfile.TemporaryDirectory() as cache, \
                    unittest.mock.patch.object(contents, "index", lambda *_: listed):
                for name, data in files.items():
                    with open(os.path.join(cache, name), "wb") as f:
                        f.write(data)
                if expected is None:
                    with self.assertRaises(SystemExit) as failed:
                        contents.held(cache, "a", "1")
                    self.assertIn("a_1.tar.xz", str(failed.exception))
                else:
                    self.assertEqual(contents.held(cache, "a", "1"), expected)

    def test_whole_package_where_the_index_lists_no_version(self):
        whole = "glibc-source_2.36-8_all.deb"
        for data, digest, expected in [(self.RIGHT, self.SUM, ([whole], [])),
                                       (self.RIGHT, None, ([], ["glibc_2.36-8.dsc"])),
                                       (self.WRONG, self.SUM, None)]:
            with self.subTest(data=data, digest=digest), \
                    tempfile.TemporaryDirectory() as cache, \
                    unittest.mock.patch.object(contents, "index", lambda *_: None), \
                    unittest.mock.patch.object(contents, "whole_sum", lambda *_: digest):
                with open(os.path.join(cache, whole), "wb") as f:
                    f.write(data)
                if expected is None:
                    self.assertRaises(SystemExit, contents.held, cache, "glibc", "2.36-8")
                else:
                    self.assertEqual(contents.held(cache, "glibc", "2.36-8"), expected)
                    # The copyright names just what is beside: the package, or
                    # the lack of the source.
                    text = contents.beside_text([("glibc", "2.36-8")], cache)
                    self.assertEqual(whole in text, bool(expected[0]))
                    self.assertEqual("lacks glibc_2.36-8.dsc" in text, not expected[0])


class AptSaid(unittest.TestCase):
    """apt's words, as it prints them, read for failure: its notice that it
    fetched as root (a cache under /root) is none, and never the reason."""

    ROOTED = ("W: Download is performed unsandboxed as root as file '/root/c/apt/lists/partial/"
              "x_InRelease' couldn't be accessed by user '_apt'. - pkgAcquire::Run (13: "
              "Permission denied)")
    URL = "http://deb.debian.org/debian/dists/bookworm/InRelease"
    CASES = [
        # stdout, stderr, and the reason (None: no failure)
        ("Get:1 x InRelease\n", ROOTED + "\n", None),
        ("", ROOTED.replace("W:", "N:", 1) + "\n", None),
        # Offline, as apt 2.6 says it.
        ("Err:1 x InRelease\n  Temporary failure resolving 'deb.debian.org'\n",
         f"{ROOTED}\nW: Failed to fetch {URL}  Temporary failure resolving 'deb.debian.org'\n"
         "W: Some index files failed to download.\n",
         f"Failed to fetch {URL} Temporary failure resolving 'deb.debian.org'"),
        ("", f"{ROOTED}\nE: Unable to find a source package for a\n",
         "Unable to find a source package for a"),
    ]

    def test_cases(self):
        for out, err, expected in self.CASES:
            with self.subTest(expected or err.split(":")[0]):
                done = subprocess.CompletedProcess([], 0, out, err)
                self.assertEqual(bool(contents.errors(done)), expected is not None)
                reason = contents.failure(done)
                self.assertNotIn("unsandboxed", reason)
                if expected:
                    self.assertEqual(reason, expected)


class DeclaredRoot(unittest.TestCase):
    """The packages a clean root of the declared build holds, from a made-up
    status: each choice's first alternative installed, and what it needs."""

    STATUS = {
        # name: Architecture, Multi-Arch, and the relations of its paragraph
        "tool": ("amd64", "", "Depends: gcc | c-compiler, libc6-dev | libc-dev"),
        "gcc": ("amd64", "", "Provides: c-compiler"),
        "clang": ("amd64", "", "Provides: c-compiler"),
        "libc6-dev": ("armhf", "same", ""),
        "cross-gcc": ("amd64", "foreign", "Depends: binutils-cross"),
        "binutils-cross": ("amd64", "allowed", ""),
        "unwanted": ("amd64", "", ""),
        "base": ("all", "", "Essential: yes\nPre-Depends: libbase"),
        "libbase": ("amd64", "same", ""),
    }

    def test_cases(self):
        if subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                          text=True).stdout.strip() != "amd64":
            self.skipTest("the made-up status is an amd64 builder's")
        for depends, host, profiles, expected in [
            ("tool", "amd64", "", {"tool", "gcc", "base", "libbase"}),
            ("tool [armhf] <cross>, cross-gcc [armhf] <cross>, libc6-dev [armhf] <cross>, "
             "binutils-cross:native", "armhf", "cross",
             {"cross-gcc", "binutils-cross", "libc6-dev", "base", "libbase"}),
            # A profile's relation left out; the first alternative installed taken.
            ("unwanted <cross> | tool", "amd64", "", {"tool", "gcc", "base", "libbase"}),
            ("unwanted | tool", "amd64", "", {"unwanted", "base", "libbase"}),
        ]:
            with self.subTest(depends=depends), tempfile.TemporaryDirectory() as folder:
                status = os.path.join(folder, "status")
                with open(status, "w") as f:
                    for name, (arch, multi, fields) in self.STATUS.items():
                        f.write(f"Package: {name}\nStatus: install ok installed\n"
                                f"Architecture: {arch}\nVersion: 1\n"
                                + (f"Multi-Arch: {multi}\n" if multi else "")
                                + (f"{fields}\n" if fields else "") + "\n")
                control = os.path.join(folder, "control")
                with open(control, "w") as f:
                    f.write(f"# a comment\nSource: x\nBuild-Depends: {depends}\n")
                # The builder is amd64, as dpkg says of this one.
                contents.declared_root(control, host, profiles, folder + "/root", status)
                found = {fields["Package"] for _, fields in
                         contents.status_paragraphs(folder + "/root/status")}
                self.assertEqual(found, expected)


if __name__ == "__main__":
    unittest.main()
