"""The packages as a user downloads them."""

import contextlib
import gzip
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import time
import zipfile
from email.utils import parsedate_to_datetime

import pytest

from common import DEBIAN, ELF, TREE, Expected, When, missing, run_alone
import changelog  # after common, which puts cmake/ on the path
import facts
from images import assert_reproducible_stamp, assert_stripped_as_debian_strips, \
    assert_the_tested_program, elf_protections, pe_image
from terms import LINK_MAP, ArchiveTerms, DebianTerms, notices_of, sha256, sources_time, sums


def assert_gzip_header_fixed(test, data):
    """A gzip header as gzip -9n writes it: it names no file and no time."""
    test.assertEqual(data[3] & 0x08, 0, "the gzip header names a file")
    test.assertEqual(int.from_bytes(data[4:8], "little"), 0, "the gzip header has a time")


def gunzipped(test, data):
    """What a file packed by gzip -9n holds."""
    assert_gzip_header_fixed(test, data)
    return gzip.decompress(data)


def tar_entries(tar):
    return [(m.name, m.isdir(), m.mode, m.mtime, m.uid, m.gid, m.uname, m.gname)
            for m in tar.getmembers()]


def assert_entries_fixed(test, entries, program, *fixed):
    """Each member of an archive, (name, whether a folder, mode, the rest),
    says only what it holds: folders and the program 0755, other files 0644,
    the rest as fixed; and the members lie in order of name, not as the
    builder's folder listed them."""
    test.assertEqual(entries, [(name, is_dir, 0o755 if is_dir or name == program else 0o644,
                                *fixed) for name, is_dir, *_ in entries])
    names = [entry[0] for entry in entries]
    test.assertEqual(names, sorted(names))


@contextlib.contextmanager
def written(data, name="palindromes"):
    """The bytes as a program, in a folder of its own while the block runs."""
    with tempfile.TemporaryDirectory() as tmp:
        program = os.path.join(tmp, name)
        with open(program, "wb") as f:
            f.write(data)
        os.chmod(program, 0o755)
        yield program


def assert_writes_the_report(test, program):
    result = run_alone(test.command(program=program), capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=60)
    test.assertEqual((result.stdout, result.stderr, result.returncode), (test.report, b"", 0))


@pytest.mark.options(When(lambda options: options.packages and options.version,
                          "needs --packages and --version"))
class Package(ArchiveTerms, Expected):
    """The packages as a user downloads them: what they hold, and that it runs."""

    def setUp(self):
        super().setUp()
        if self.options.unpackaged:
            missing(self.options.unpackaged)
        self.assertTrue(self.options.packages, "needs --packages")
        # Packages of earlier versions may still lie beside it.
        self.packages = sorted(name for name in os.listdir(self.options.packages)
                               if name.startswith(f"palindromes-{self.options.version}-") and
                               name.endswith((".tar.gz", ".zip")))
        self.assertEqual(len(self.packages), 1, self.packages)
        self.package = os.path.join(self.options.packages, self.packages[0])
        self.windows = self.package.endswith(".zip")
        self.stem = self.packages[0].removesuffix(".zip").removesuffix(".tar.gz")
        self.packaged = "palindromes.exe" if self.windows else "bin/palindromes"
        # What the package holds beside the program, as the tree holds it.
        if self.windows:
            self.documents = {"README.md": "README.md"}
        else:
            self.documents = {"share/doc/palindromes/README.md": "README.md",
                              "share/man/man1/palindromes.1": "palindromes.1"}

    def members(self):
        if self.windows:
            with zipfile.ZipFile(self.package) as z:
                return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
        with tarfile.open(self.package) as t:
            return {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}

    def unpacked(self):
        """The package's program, as a user unpacks it."""
        return written(self.members()[f"{self.stem}/{self.packaged}"],
                       os.path.basename(self.packaged))

    def test_name_and_contents(self):
        # Named for the machine its program is for: on Linux as uname -m
        # says there, on Windows as the row is named.
        with self.unpacked() as program:
            row = facts.row_of(program)
        system = row["name"] if self.windows else f"linux-{row['build']['uname']}"
        self.assertEqual(self.stem, f"palindromes-{self.options.version}-{system}")
        members = self.members()
        self.assertEqual(set(members) - notices_of(members),
                         {f"{self.stem}/{path}" for path in [self.packaged, *self.documents]})
        for path, source in self.documents.items():
            with self.subTest(path), open(os.path.join(TREE, source), "rb") as f:
                self.assertEqual(members[f"{self.stem}/{path}"], f.read())

    @pytest.mark.kind(ELF)
    def test_manual_names_the_version(self):
        manual = self.members()[f"{self.stem}/share/man/man1/palindromes.1"].decode()
        title = shlex.split(manual.splitlines()[0])
        self.assertEqual(title[:3], [".TH", "PALINDROMES", "1"])
        self.assertEqual(title[4], f"palindromes {self.options.version}")
        # Dated as CHANGELOG.md dates this version.
        self.assertEqual(title[3], changelog.date_of(self.options.version))

    def test_archive_metadata_fixed(self):
        # Nothing in the archive says who made it, when, or how their folder
        # listed its files: only what it holds, and when the sources were made.
        # That two builds give the same bytes is .ci/reproducible's to show.
        epoch = sources_time(self.options.version)
        program = f"{self.stem}/{self.packaged}"
        if self.windows:
            with zipfile.ZipFile(self.package) as z:
                entries = [(m.filename, m.is_dir(), m.external_attr >> 16 & 0o7777, m.date_time,
                            m.create_system, m.extra) for m in z.infolist()]
            stamp = list(time.gmtime(max(epoch, facts.ZIP_EPOCH))[:6])
            stamp[5] -= stamp[5] % 2  # a zip keeps seconds in twos
            assert_entries_fixed(self, entries, program, tuple(stamp), 3, b"")
        else:
            with open(self.package, "rb") as f:
                assert_gzip_header_fixed(self, f.read(10))
            with tarfile.open(self.package) as t:
                assert_entries_fixed(self, tar_entries(t), program, epoch, 0, 0, "", "")

    def test_checksums(self):
        # Every file of the release: the archive, what lies beside it, and
        # the .deb and its .changes where one is made.
        released = [self.packages[0], *self.beside()]
        if self.options.debian_architecture:
            released += [f"palindromes_{self.options.version}_"
                         f"{self.options.debian_architecture}.{kind}" for kind in ("deb", "changes")]
        for name in released:
            self.assertTrue(os.path.isfile(os.path.join(self.options.packages, name)),
                            f"{name} is not beside the packages")
        folder = self.options.packages
        self.assertEqual(sums(folder), {name: sha256(folder, name) for name in released})
        # What a release hands out, and nothing else: no packer's working files.
        self.assertEqual(sorted(os.listdir(folder)), sorted([*released, "SHA256SUMS"]))

    @pytest.mark.options(LINK_MAP)
    @pytest.mark.options(When(lambda options: options.packages_again,
                              "needs --packages-again, which the users' builds give: a cross "
                              "build's packages come from the same tools"))
    def test_made_again_the_same(self):
        # The same build's packages made again, with a start-up file planted
        # in Python's site that imports another package's module into every
        # run: the same record but for its date, and every file it lists the
        # same bytes, by the record's own sums, as Debian's rebuilders do.
        from debian.deb822 import BuildInfo
        again = self.options.packages_again
        self.assertTrue(os.path.exists(os.path.join(again, "planted")),
                        "the planted file never ran")
        _, record = self.record()
        with open(os.path.join(again, self.record_name()[1])) as f:
            made_again = BuildInfo(f)
        self.assertEqual({k: v for k, v in made_again.items() if k != "Build-Date"},
                         {k: v for k, v in record.items() if k != "Build-Date"})
        for entry in made_again["Checksums-Sha256"]:
            with self.subTest(entry["name"]):
                self.assertEqual(sha256(again, entry["name"]), entry["sha256"])

    def test_program_is_the_tested_one(self):
        with self.unpacked() as program:
            assert_the_tested_program(self, program)

    def test_program_stripped_and_runs(self):
        with self.unpacked() as program:
            if self.windows:
                image = pe_image(program)
                self.assertEqual(image.FILE_HEADER.NumberOfSymbols, 0)
                assert_reproducible_stamp(self, image)
                image.close()
            else:
                assert_stripped_as_debian_strips(self, program)
                # Stripping keeps every protection the built program shows.
                self.assertEqual(elf_protections(program), elf_protections(self.program))
            assert_writes_the_report(self, program)

    # AddressSanitizer's interceptors call the C library's unchecked
    # functions, which hardening-check counts.
    @pytest.mark.options(When(lambda options: "address" not in (options.sanitizers or ""),
                              "the table is of programs without AddressSanitizer: needs no "
                              "address in --sanitizers"))
    def test_what_hardening_check_says(self):
        # Each line as docs/hardening.md gives it for this program, in order.
        if not shutil.which("hardening-check"):
            missing("needs hardening-check (devscripts)")
        with open(os.path.join(TREE, "docs", "hardening.md")) as f:
            table = f.read().split("\n## What hardening-check says\n", 1)[1]
        rows = re.findall(r"^\| `([^`]+)` \| ([^|]+) \|", table, re.M)
        kinds = {"every program"}
        if self.options.static:
            kinds |= {"a static program",
                      "a static PIE" if self.row["expect"]["static_pie"] else "a fixed address"}
        else:
            # An LTO link drops the routines nothing calls, the only
            # functions whose frames need a canary.
            lto = False
            if self.options.compile_commands:
                with open(self.options.compile_commands) as f:
                    lto = any(re.search(r"(^|\s)-flto(=\S+)?(\s|$)", entry.get("command") or
                                        " ".join(entry.get("arguments", [])))
                              for entry in json.load(f))
            kinds |= {"a dynamic program",
                      "a dynamic LTO program" if lto else "a dynamic program without LTO"}
        expected = [line for line, of in rows if kinds & set(of.strip().split(", "))]
        with self.unpacked() as program:
            done = subprocess.run(["hardening-check", program], capture_output=True, text=True,
                                  timeout=120, env=facts.C_LOCALE)
        if self.windows:
            self.assertEqual((done.stdout, done.returncode), ("", 1))
            self.assertIn("Not an ELF file", done.stderr)
        else:
            self.assertEqual([line.strip() for line in done.stdout.splitlines()[1:]], expected)


@pytest.mark.kind(DEBIAN)
class DebianPackage(DebianTerms, Expected):
    """The .deb as a Debian user gets it: named for its machine, what it
    holds, and installed, run and removed by dpkg."""

    # What it holds, with what the tree holds of it, or None where it is made.
    CONTENTS = {"usr/bin/palindromes": None,
                "usr/share/doc/palindromes/README.md.gz": None,
                "usr/share/doc/palindromes/copyright": None,
                "usr/share/doc/palindromes/changelog.gz": None,
                "usr/share/lintian/overrides/palindromes": None,
                "usr/share/man/man1/palindromes.1.gz": None}

    def setUp(self):
        super().setUp()
        self.name = f"palindromes_{self.options.version}_{self.options.debian_architecture}.deb"
        self.deb = os.path.join(self.options.packages, self.name)
        self.assertTrue(os.path.isfile(self.deb), f"no {self.name} in {self.options.packages}")

    def opened(self):
        """The .deb as python3-debian reads it: its members, the control and the files."""
        from debian.debfile import DebFile  # python3-debian, which a .deb's tests need
        return DebFile(self.deb)

    def fields(self):
        with self.opened() as deb:
            return deb.debcontrol()

    def files(self):
        with self.opened() as deb:
            t = deb.data.tgz()
            return {m.name.removeprefix("./"): t.extractfile(m).read()
                    for m in t.getmembers() if m.isfile()}

    def test_named_for_its_machine(self):
        # The machine the packaged program is for, as its image says, names it.
        with written(self.files()["usr/bin/palindromes"]) as program:
            row = facts.row_of(program)
        self.assertEqual(self.name, f"palindromes_{self.options.version}_{row['name']}.deb")
        self.assertEqual(self.fields()["Architecture"], row["name"])

    def test_control_fields(self):
        fields = self.fields()
        # A static program depends on nothing.
        self.assertEqual(set(fields), {"Package", "Version", "Architecture", "Maintainer",
                                       "Installed-Size", "Section", "Priority", "Built-Using",
                                       "Multi-Arch", "Description"})
        # Any architecture's packages may use it alike.
        self.assertEqual(fields["Multi-Arch"], "foreign")
        self.assertEqual(fields["Package"], "palindromes")
        self.assertEqual(fields["Version"], self.options.version)
        self.assertRegex(fields["Maintainer"], r"^palindromes <[^@ ]+@[^@ ]+\.invalid>$")
        summary, *extended = fields["Description"].splitlines()
        self.assertTrue(summary and extended, "no extended description")

    def test_each_lintian_override_says_why(self):
        # lintian takes the comment just above an override for its reason,
        # and passes an override without one: each has its own here.
        lines = self.files()["usr/share/lintian/overrides/palindromes"].decode().splitlines()
        overrides = [i for i, line in enumerate(lines) if line.strip() and not line.startswith("#")]
        self.assertTrue(overrides, "no override")
        for i in overrides:
            with self.subTest(lines[i]):
                self.assertRegex(lines[i - 1] if i else "", r"^#\s*\S",
                                 "no comment just above it says why")

    def test_contents(self):
        files = self.files()
        self.assertEqual(set(files), set(self.CONTENTS))
        for path, source in self.CONTENTS.items():
            if source:
                with self.subTest(path), open(os.path.join(TREE, source), "rb") as f:
                    self.assertEqual(files[path], f.read())
        # Packed as Debian packs documents, the README as it is over 4 KiB.
        for path, source in (("usr/share/man/man1/palindromes.1.gz", "palindromes.1"),
                             ("usr/share/doc/palindromes/README.md.gz", "README.md")):
            with self.subTest(path), open(os.path.join(TREE, source), "rb") as f:
                self.assertEqual(gunzipped(self, files[path]), f.read())
        with written(files["usr/bin/palindromes"]) as program:
            assert_stripped_as_debian_strips(self, program)

    def test_program_is_the_tested_one(self):
        with written(self.files()["usr/bin/palindromes"]) as program:
            assert_the_tested_program(self, program)
        # The very program of the archive beside it, stripped alike.
        version = self.options.version
        archives = [name for name in os.listdir(self.options.packages)
                    if name.startswith(f"palindromes-{version}-") and name.endswith(".tar.gz")]
        self.assertEqual(len(archives), 1, archives)
        with tarfile.open(os.path.join(self.options.packages, archives[0])) as t:
            archived = t.extractfile(f"{archives[0].removesuffix('.tar.gz')}/bin/palindromes")
            self.assertEqual(archived.read(), self.files()["usr/bin/palindromes"])

    def test_changes(self):
        # dpkg's .changes of the machine's release, as python3-debian reads
        # it: the .deb, its record, the archive and the program's source,
        # each with its size and sums.
        from debian.deb822 import Changes
        stem = f"palindromes_{self.options.version}_{self.options.debian_architecture}"
        with open(os.path.join(self.options.packages, f"{stem}.changes")) as f:
            changes = Changes(f)
        self.assertEqual((changes["Source"], changes["Version"], changes["Architecture"]),
                         ("palindromes", self.options.version, self.options.debian_architecture))
        listed = {entry["name"] for entry in changes["Files"]}
        self.assertLessEqual({f"{stem}.deb", f"{stem}.buildinfo", *(
            name for name in os.listdir(self.options.packages)
            if name.startswith(f"palindromes-{self.options.version}") and
            name.endswith(".tar.gz"))}, listed)
        for kind in ("md5", "sha1", "sha256"):
            field = "Files" if kind == "md5" else f"Checksums-{kind.title()}"
            for entry in changes[field]:
                with self.subTest(kind=kind, name=entry["name"]):
                    path = os.path.join(self.options.packages, entry["name"])
                    with open(path, "rb") as f:
                        data = f.read()
                    self.assertEqual((entry["md5sum" if kind == "md5" else kind], entry["size"]),
                                     (hashlib.new(kind, data).hexdigest(), str(len(data))))

    def test_changelog_from_the_tree(self):
        # As Debian's own parser reads it: CHANGELOG.md's entries, newest
        # first, this version's on top, each dated its day.
        from debian.changelog import Changelog  # python3-debian
        text = gunzipped(self, self.files()["usr/share/doc/palindromes/changelog.gz"]).decode()
        made = [(str(entry.version), parsedate_to_datetime(entry.date).date().isoformat(),
                 " ".join(" ".join(entry.changes()).split()))
                for entry in Changelog(text, strict=True)]
        # Plain text: Markdown's code marks left out.
        self.assertNotIn("`", text)
        written = [(version, date.isoformat(),
                    " ".join(f"* {change.replace('`', '')}" for change in changes))
                   for version, date, changes in changelog.entries()]
        self.assertEqual(made[0][0], self.options.version)
        self.assertEqual(made, written)

    def test_archive_metadata_fixed(self):
        # As for the archive: nothing says who made it, when, or in what
        # order their folder listed the files.
        epoch = sources_time(self.options.version)
        with self.opened() as deb:
            self.assertEqual([(m.name, m.mtime, m.owner, m.group, int(m.fmode, 8))
                              for m in deb.getmembers()],
                             [(name, epoch, 0, 0, 0o100644)
                              for name in ("debian-binary", "control.tar.xz", "data.tar.xz")])
            for part in ("control", "data"):
                with self.subTest(part):
                    assert_entries_fixed(self, tar_entries(getattr(deb, part).tgz()),
                                         "./usr/bin/palindromes", epoch, 0, 0, "root", "root")

    def test_installs_runs_and_removes(self):
        # Into a root of its own, where the package is the only one. dpkg
        # runs here as root, as CI does, or, for a contributor, as themself,
        # which dpkg allows for a root of their own when forced.
        with tempfile.TemporaryDirectory() as root:
            for folder in ("info", "updates"):
                os.makedirs(os.path.join(root, "var", "lib", "dpkg", folder))
            open(os.path.join(root, "var", "lib", "dpkg", "status"), "w").close()
            before = self.tree(root)
            dpkg = ["dpkg", f"--root={root}", "--log=/dev/null"]
            if os.geteuid() != 0:
                dpkg.append("--force-not-root")
            # dpkg looks for the programs it may need in PATH; a user's may lack sbin.
            env = {**os.environ, "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}

            def run_dpkg(*words):
                result = subprocess.run([*dpkg, *words], capture_output=True, text=True,
                                        env=env, timeout=120)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                return result.stdout

            # The scratch root takes packages of the machine's own architecture.
            run_dpkg("--add-architecture", self.options.debian_architecture)
            run_dpkg("--install", self.deb)
            listed = run_dpkg("--listfiles", "palindromes").split()
            self.assertIn("/usr/bin/palindromes", listed)
            assert_writes_the_report(self, os.path.join(root, "usr", "bin", "palindromes"))
            manual = os.path.join(root, "usr", "share", "man", "man1", "palindromes.1.gz")
            with gzip.open(manual) as installed, open(os.path.join(TREE, "palindromes.1"), "rb") as f:
                self.assertEqual(installed.read(), f.read())
            # Removed as `apt remove` removes it: nothing of it is left.
            run_dpkg("--remove", "palindromes")
            left = self.tree(root) - before
            self.assertEqual({path for path in left if not path.startswith("var/lib/dpkg/")},
                             set(), "left behind")
            self.assertEqual({path for path in left if "palindromes" in path}, set(),
                             "dpkg still knows of it")
            query = subprocess.run(["dpkg-query", f"--root={root}", "--show", "palindromes"],
                                   capture_output=True, text=True, env=env, timeout=60)
            self.assertNotEqual(query.returncode, 0, query.stdout)

    @staticmethod
    def tree(root):
        found = set()
        for folder, folders, files in os.walk(root):
            for name in folders + files:
                found.add(os.path.relpath(os.path.join(folder, name), root))
        return found
