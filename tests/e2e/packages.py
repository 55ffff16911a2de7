"""The packages as a user downloads them."""

import hashlib
import os
import shlex
import subprocess
import tarfile
import tempfile
import time
import zipfile

from common import ARGS, TREE, Expected, command, elf, given, platform
import targets
from images import assert_reproducible_stamp, elf_image, elf_protections, pe_image

# The earliest time a zip can hold, which stands in for the sources' time
# where nothing else gives one.
FALLBACK_EPOCH = 315532800

def sources_time():
    """When the sources were made: as the builder says, or the last commit."""
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if given.isdigit():
        return int(given)
    try:
        out = subprocess.run(["git", "-C", TREE, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, timeout=60).stdout.strip()
    except OSError:
        out = ""
    return int(out) if out.isdigit() else FALLBACK_EPOCH


@given(lambda options: options.packages and options.version, "needs --packages and --version")
class Package(Expected):
    """The packages as a user downloads them: what they hold, and that it runs."""

    def setUp(self):
        super().setUp()
        self.assertTrue(ARGS.packages, "needs --packages")
        # Packages of earlier versions may still lie beside it.
        self.packages = sorted(name for name in os.listdir(ARGS.packages)
                               if name.startswith(f"palindromes-{ARGS.version}-") and
                               name.endswith((".tar.gz", ".zip")))
        self.assertEqual(len(self.packages), 1, self.packages)
        self.package = os.path.join(ARGS.packages, self.packages[0])
        self.windows = self.package.endswith(".zip")
        self.stem = self.packages[0].removesuffix(".zip").removesuffix(".tar.gz")
        self.program = "palindromes.exe" if self.windows else "bin/palindromes"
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

    def unpacked_program(self, folder):
        """The package's program, written into folder as a user unpacks it."""
        program = os.path.join(folder, self.program)
        os.makedirs(os.path.dirname(program), exist_ok=True)
        with open(program, "wb") as f:
            f.write(self.members()[f"{self.stem}/{self.program}"])
        os.chmod(program, 0o755)
        return program

    def test_name_and_contents(self):
        # Named for the machine its program is for: on Linux as uname -m
        # says there, on Windows as the row is named.
        with tempfile.TemporaryDirectory() as tmp:
            row = targets.row_of(self.unpacked_program(tmp))
        system = row["name"] if self.windows else f"linux-{row['build']['uname']}"
        self.assertEqual(self.stem, f"palindromes-{ARGS.version}-{system}")
        members = self.members()
        self.assertEqual(set(members),
                         {f"{self.stem}/{path}" for path in [self.program, *self.documents]})
        for path, source in self.documents.items():
            with self.subTest(path), open(os.path.join(TREE, source), "rb") as f:
                self.assertEqual(members[f"{self.stem}/{path}"], f.read())

    @platform(elf)
    def test_manual_names_the_version(self):
        manual = self.members()[f"{self.stem}/share/man/man1/palindromes.1"].decode()
        title = shlex.split(manual.splitlines()[0])
        self.assertEqual(title[:3], [".TH", "PALINDROMES", "1"])
        self.assertEqual(title[4], f"palindromes {ARGS.version}")

    def test_archive_metadata_fixed(self):
        # Nothing in the archive says who made it, when, or how their folder
        # listed its files: only what it holds, and when the sources were made.
        # That two builds give the same bytes is .ci/reproducible's to show.
        epoch = sources_time()

        def mode(name, is_dir):
            return 0o755 if is_dir or name == f"{self.stem}/{self.program}" else 0o644

        if self.windows:
            with zipfile.ZipFile(self.package) as z:
                members = z.infolist()
            stamp = list(time.gmtime(max(epoch, FALLBACK_EPOCH))[:6])
            stamp[5] -= stamp[5] % 2  # a zip keeps seconds in twos
            entries = [(m.filename, m.is_dir(), m.external_attr >> 16 & 0o7777,
                        m.date_time, m.create_system, m.extra) for m in members]
            expected = [(name, is_dir, mode(name, is_dir), tuple(stamp), 3, b"")
                        for name, is_dir, *_ in entries]
        else:
            with open(self.package, "rb") as f:
                header = f.read(10)
            self.assertEqual(header[3] & 0x08, 0, "the gzip header names a file")
            self.assertEqual(int.from_bytes(header[4:8], "little"), 0, "the gzip header has a time")
            with tarfile.open(self.package) as t:
                members = t.getmembers()
            entries = [(m.name, m.isdir(), m.mode, m.mtime, m.uid, m.gid, m.uname, m.gname)
                       for m in members]
            expected = [(name, is_dir, mode(name, is_dir), epoch, 0, 0, "", "")
                        for name, is_dir, *_ in entries]
        self.assertEqual(entries, expected)
        names = [entry[0] for entry in entries]
        self.assertEqual(names, sorted(names))

    def test_checksums(self):
        with open(os.path.join(ARGS.packages, "SHA256SUMS")) as f:
            sums = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)
        with open(self.package, "rb") as f:
            self.assertEqual(sums, {self.packages[0]: hashlib.sha256(f.read()).hexdigest()})

    def test_program_stripped_and_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            program = self.unpacked_program(tmp)
            if self.windows:
                image = pe_image(program)
                self.assertEqual(image.FILE_HEADER.NumberOfSymbols, 0)
                assert_reproducible_stamp(self, image)
                image.close()
            else:
                with open(program, "rb") as f:
                    self.assertIsNone(elf_image(f).get_section_by_name(".symtab"),
                                      "the program keeps its symbol table")
                # Stripping keeps every protection the built program shows.
                self.assertEqual(elf_protections(program), elf_protections(ARGS.program))
            result = subprocess.run(command(program=program), capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
