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

# Before the first release, so that no new version changes a test.
VERSION = "0.9.0"
GIT_ENV = {**os.environ, "GIT_AUTHOR_NAME": "a", "GIT_AUTHOR_EMAIL": "a@a.invalid",
           "GIT_COMMITTER_NAME": "a", "GIT_COMMITTER_EMAIL": "a@a.invalid",
           "GIT_COMMITTER_DATE": "@1000000000 +0000"}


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

    def test_built_using_names_the_cross_toolchain_too(self):
        held = contents.Contents.__new__(contents.Contents)
        held.packages = {
            "a": package("libc6-dev-armel-cross", "2.36-8cross1", ("cross-toolchain-base", "66"),
                         CROSS_LIBC),
            "b": package("libstdc++-12-dev-armel-cross", "12.2.0-14cross1",
                         ("gcc-12-cross", "15"), [("gcc-12", "12.2.0-14")])}
        with unittest.mock.patch.object(contents, "Contents", lambda _: held):
            self.assertEqual(contents.built_using("palindromes.map"),
                             "cross-toolchain-base (= 66), gcc-12 (= 12.2.0-14), "
                             "gcc-12-cross (= 15), glibc (= 2.36-8)")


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
    and a tree unpacked from it makes it again, without git; so does a tree
    that git archive made, which git finds unchanged."""

    def test_the_commit_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "tree")
            os.makedirs(os.path.join(tree, "tools"))
            for path, text, mode in (("250522", "committed\n", 0o644),
                                     ("tools/run", "#!/bin/sh\n", 0o755)):
                with open(os.path.join(tree, path), "w") as f:
                    f.write(text)
                os.chmod(os.path.join(tree, path), mode)
            env = GIT_ENV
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
                name = contents.source_archive(tree, made, VERSION, 1234, commit)
            self.assertEqual(len(said.getvalue().splitlines()), 1, said.getvalue())
            for path in ("250522", "my-private-notes.txt"):
                self.assertIn(path, said.getvalue())
            with tarfile.open(os.path.join(made, name)) as tar:
                held = {m.name: (m.mode, m.mtime, tar.extractfile(m).read())
                        for m in tar.getmembers()}
            top = f"palindromes-{VERSION}/"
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
            root = os.path.join(unpacked, f"palindromes-{VERSION}")
            self.assertEqual(contents.commit_file(root)[:2], (commit, 1000000000))
            contents.source_archive(root, again, VERSION, 1234, commit)
            with open(os.path.join(made, name), "rb") as one, \
                    open(os.path.join(again, name), "rb") as two:
                self.assertEqual(one.read(), two.read())
            with open(os.path.join(root, "250522"), "a") as f:
                f.write("changed\n")
            self.assertRaises(SystemExit, contents.source_archive, root, again, VERSION, 1234,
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
                self.assertRaises(SystemExit, contents.source_archive, tree, again, VERSION,
                                  1234, second)

    def test_a_tree_that_git_archive_made(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "tree")
            os.makedirs(os.path.join(tree, "cmake"))
            committed = "".join(f"{word} $Format:{placeholder}$\n"
                                for word, placeholder in contents.ARCHIVED.items())
            for path, text in ((".gitattributes", f"{contents.ARCHIVED_FILE} export-subst\n"),
                               (".gitignore", "build/\n"), ("250522", "committed\n"),
                               (contents.ARCHIVED_FILE, committed)):
                with open(os.path.join(tree, path), "w") as f:
                    f.write(text)
            for words in (["init", "-q"], ["add", "."], ["commit", "-qm", "one"]):
                subprocess.run(["git", "-C", tree, *words], check=True, env=GIT_ENV)
            commit = subprocess.run(["git", "-C", tree, "rev-parse", "HEAD"], check=True,
                                    capture_output=True, text=True).stdout.strip()
            archived = os.path.join(tmp, "archived")
            os.makedirs(archived)
            tar = subprocess.run(["git", "-C", tree, "archive", "HEAD"], check=True,
                                 capture_output=True).stdout
            with tarfile.open(fileobj=io.BytesIO(tar)) as t:
                t.extractall(archived)
            with open(os.path.join(archived, contents.ARCHIVED_FILE)) as f:
                self.assertEqual(f.read().splitlines()[:2],
                                 [f"commit {commit}", "time 1000000000"])
            # The very archive that the checkout makes, build/ aside.
            os.makedirs(os.path.join(archived, "build"))
            with open(os.path.join(archived, "build", "made"), "w") as f:
                f.write("made\n")
            archives = {}
            for name, folder in (("checkout", tree), ("git archive", archived)):
                made = os.path.join(tmp, name)
                os.makedirs(made)
                archive = contents.source_archive(folder, made, VERSION, 1234, commit)
                with open(os.path.join(made, archive), "rb") as f:
                    archives[name] = f.read()
            self.assertEqual(archives["git archive"], archives["checkout"])
            self.assertRaises(SystemExit, contents.source_archive, archived, tmp, VERSION, 1234,
                              "0" * 40)
            # Refused once a file is changed, added or taken away.
            for path, text in (("250522", "changed\n"), ("added", "new\n"), ("250522", None)):
                with self.subTest(path=path, text=text):
                    kept = os.path.join(tmp, "kept")
                    shutil.copytree(archived, kept)
                    if text is None:
                        os.unlink(os.path.join(kept, path))
                    else:
                        with open(os.path.join(kept, path), "w") as f:
                            f.write(text)
                    with self.assertRaises(SystemExit) as failed:
                        contents.source_archive(kept, tmp, VERSION, 1234, commit)
                    self.assertIn("not the tree of commit", str(failed.exception))
                    shutil.rmtree(kept)
            # In a checkout the file holds the placeholders: no commit.
            self.assertIsNone(contents.archived_files(tree))

    def test_the_tree_holds_the_placeholders(self):
        # As committed, so that git archive fills each in.
        committed = "".join(f"{word} $Format:{placeholder}$\n"
                            for word, placeholder in contents.ARCHIVED.items())
        if os.path.exists(os.path.join(contents.TREE, ".git")):
            with open(os.path.join(contents.TREE, contents.ARCHIVED_FILE)) as f:
                self.assertEqual(f.read(), committed)
            attributes = subprocess.run(["git", "-C", contents.TREE, "check-attr",
                                         "export-subst", contents.ARCHIVED_FILE], check=True,
                                        capture_output=True, text=True).stdout
            self.assertIn(": export-subst: set", attributes)



def signed_archive(folder):
    """A tiny archive, as the fetching step leaves it in the cache: a key of
    its own in KEYRING, an InRelease it signs, a Sources index of source a
    at version 1, and a_1.dsc with the file it names. Each link of the chain
    is a sum in the one above: returns the keyring and the files by name."""
    home = os.path.join(folder, "gnupg")
    os.makedirs(home, mode=0o700)
    gpg = ["gpg", "--batch", "--quiet", "--homedir", home, "--passphrase", "",
           "--pinentry-mode", "loopback"]
    subprocess.run([*gpg, "--quick-gen-key", "archive@example.invalid", "ed25519", "sign",
                    "never"], check=True, capture_output=True)
    keyring = os.path.join(folder, "keyring.gpg")
    with open(keyring, "wb") as f:
        f.write(subprocess.run([*gpg, "--export"], check=True, capture_output=True).stdout)
    files = {"a_1.tar.xz": b"the source\n"}
    files["a_1.dsc"] = ("Format: 3.0 (native)\nSource: a\nVersion: 1\nChecksums-Sha256:\n"
                        f" {hashlib.sha256(files['a_1.tar.xz']).hexdigest()} 11 a_1.tar.xz\n"
                        ).encode()
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    lists = os.path.join(folder, "apt", "lists")
    os.makedirs(lists)
    index = ("Package: b\nVersion: 1\n\nPackage: a\nVersion: 1\nChecksums-Sha256:\n"
             + "".join(f" {hashlib.sha256(d).hexdigest()} {len(d)} {n}\n"
                       for n, d in sorted(files.items()))).encode()
    files["Sources"] = index
    with open(os.path.join(lists, "example.invalid_debian_dists_test_main_source_Sources"),
              "wb") as f:
        f.write(index)
    release = ("Suite: test\nSHA256:\n"
               f" {hashlib.sha256(index).hexdigest()} {len(index)} main/source/Sources\n")
    signed = subprocess.run([*gpg, "--clearsign"], input=release.encode(), check=True,
                            capture_output=True).stdout
    files["InRelease"] = signed
    with open(os.path.join(lists, "example.invalid_debian_dists_test_InRelease"), "wb") as f:
        f.write(signed)
    return keyring, files


@unittest.skipUnless(shutil.which("gpg") or os.environ.get("CI") == "true", "needs gpg")
class Held(unittest.TestCase):
    """What of a source the cache holds: each file checked down the chain the
    archive signs, never taken by its name; a break anywhere fails, naming
    the file and the link."""

    LISTS = os.path.join("apt", "lists", "example.invalid_debian_dists_test_")
    CASES = [
        # what is changed: (file, its bytes), and what fails (None: held as
        # it is), by the file and the link its message names
        (None, None),
        (("InRelease", lambda data: data.replace(b"main/source/Sources",
                                                 b"main/source/Sourcez")),
         ("test_InRelease: its signature is not good",)),
        (("Sources", lambda data: data + b"\nPackage: c\n"),
         ("main_source_Sources: its SHA-256 is", "test_InRelease signs")),
        (("a_1.dsc", lambda data: data + b"\n"),
         ("a_1.dsc: its SHA-256 is", "main_source_Sources gives")),
        (("a_1.tar.xz", lambda data: b"a stand-in under its name\n"),
         ("a_1.tar.xz: its SHA-256 is", "a_1.dsc gives")),
    ]

    def path(self, cache, name):
        if name in ("InRelease", "Sources"):
            return os.path.join(cache, self.LISTS + ("InRelease" if name == "InRelease"
                                                     else "main_source_Sources"))
        return os.path.join(cache, name)

    def test_each_break_of_the_chain(self):
        for planted, fails in self.CASES:
            with self.subTest(planted and planted[0]), tempfile.TemporaryDirectory() as cache:
                keyring, files = signed_archive(cache)
                contents._INDEXES.clear()
                if planted:
                    name, change = planted
                    with open(self.path(cache, name), "wb") as f:
                        f.write(change(files[name]))
                if fails is None:
                    self.assertEqual(contents.held(cache, "a", "1", keyring),
                                     (["a_1.dsc", "a_1.tar.xz"], []))
                    continue
                with self.assertRaises(SystemExit) as failed:
                    contents.held(cache, "a", "1", keyring)
                for words in fails:
                    self.assertIn(words, str(failed.exception))

    def test_another_key_fails(self):
        with tempfile.TemporaryDirectory() as cache, tempfile.TemporaryDirectory() as other:
            signed_archive(cache)
            keyring, _ = signed_archive(other)
            contents._INDEXES.clear()
            with self.assertRaises(SystemExit) as failed:
                contents.held(cache, "a", "1", keyring)
            self.assertIn("its signature is not good", str(failed.exception))

    def test_what_the_cache_lacks(self):
        with tempfile.TemporaryDirectory() as cache:
            keyring, _ = signed_archive(cache)
            os.unlink(os.path.join(cache, "a_1.tar.xz"))
            contents._INDEXES.clear()
            self.assertEqual(contents.held(cache, "a", "1", keyring), (["a_1.dsc"],
                                                                       ["a_1.tar.xz"]))
            os.unlink(os.path.join(cache, "a_1.dsc"))
            self.assertEqual(contents.held(cache, "a", "1", keyring),
                             ([], ["a_1.dsc", "a_1.tar.xz"]))
            # A version the index does not list, and a cache with no index.
            self.assertEqual(contents.held(cache, "a", "2", keyring), ([], ["a_2.dsc"]))
            shutil.rmtree(os.path.join(cache, "apt"))
            contents._INDEXES.clear()
            self.assertEqual(contents.held(cache, "a", "1", keyring), ([], ["a_1.dsc"]))
            # The copyright names the lack.
            self.assertIn("lacks a_1.dsc", contents.beside_text([("a", "1")], cache))

    def test_what_the_archive_does_not_serve_is_found(self):
        # The fetching step asks the archive; a file it cannot get is named
        # in its one line, and in the copyright, with no list kept of them.
        said = "E: Failed to fetch http://example.invalid/a_1.tar.xz  404  Not Found"
        run = subprocess.run

        def apt_get(*words, **options):
            if words[0][:2] == ["apt-get", "indextargets"]:
                return subprocess.CompletedProcess(words[0], 0, "http://example.invalid t main\n")
            return run(*words, **options)

        shipped = unittest.mock.Mock(shipped=lambda: [("a", "1")])
        for served in (False, True):
            def apt(cache, *words, **options):
                if words[0] != "source":
                    return subprocess.CompletedProcess(words, 0, "", "")
                if served:
                    with open(os.path.join(cache, "a_1.tar.xz"), "wb") as f:
                        f.write(files["a_1.tar.xz"])
                    return subprocess.CompletedProcess(words, 0, "Reading package lists...\n",
                                                       "")
                return subprocess.CompletedProcess(words, 100, "", said)

            with self.subTest(served=served), tempfile.TemporaryDirectory() as cache, \
                    unittest.mock.patch.object(contents, "Contents", lambda _: shipped), \
                    unittest.mock.patch.object(contents, "apt", apt), \
                    unittest.mock.patch.object(contents.subprocess, "run", apt_get):
                keyring, files = signed_archive(cache)
                os.unlink(os.path.join(cache, "a_1.tar.xz"))
                contents._INDEXES.clear()
                with unittest.mock.patch.object(contents, "KEYRING", keyring):
                    if served:
                        contents.fetch("palindromes.map", cache)
                        self.assertEqual(contents.held(cache, "a", "1")[1], [])
                        continue
                    with self.assertRaises(SystemExit) as failed:
                        contents.fetch("palindromes.map", cache)
                    self.assertEqual(str(failed.exception),
                                     "the archive did not serve a_1.tar.xz (Failed to fetch "
                                     "http://example.invalid/a_1.tar.xz 404 Not Found)")
                    self.assertIn("This release lacks a_1.tar.xz",
                                  contents.beside_text([("a", "1")], cache))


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


# Dpkg's own parser of relations reads them, which a system without dpkg lacks.
@unittest.skipUnless(shutil.which("dpkg") or os.environ.get("CI") == "true", "needs dpkg")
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
                # The made-up status is an amd64 builder's.
                contents.declared_root(control, host, profiles, folder + "/root", status,
                                       build="amd64")
                found = {fields["Package"] for _, fields in
                         contents.status_paragraphs(folder + "/root/status")}
                self.assertEqual(found, expected)


if __name__ == "__main__":
    unittest.main()
