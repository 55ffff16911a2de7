"""cmake/writer.py's checks of what no table makes, on made-up files: the
changelog's headings, the docs' length, a version left behind, and rows
that would give two machines one package."""

import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
import changelog  # noqa: E402
import writer  # noqa: E402

TREE = writer.TREE


def written(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class ChangelogHeadings(unittest.TestCase):
    CASES = [
        # heading, whether it is an entry's
        ("## 0.9.1, 2027-01-02", True),
        ("## 0.9.1 - 2027-01-02", False),
        ("## 0.9.1 2027-01-02", False),
        ("## 0.9.1, 2 January 2027", False),
        ("## 0.9.1,2027-01-02", False),
    ]

    def test_heading_form(self):
        for heading, good in self.CASES:
            with self.subTest(heading), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "CHANGELOG.md")
                written(folder, {"CHANGELOG.md": f"# Changes\n\n{heading}\n\n- A change.\n"})
                if good:
                    self.assertEqual(changelog.entries(path)[0][0], "0.9.1")
                    continue
                with self.assertRaises(SystemExit) as failed:
                    changelog.entries(path)
                self.assertIn(heading, str(failed.exception))
                self.assertIn(changelog.FORM, str(failed.exception))
        self.assertTrue(changelog.HEADING.fullmatch(changelog.FORM.split(":")[0] + "\n"))

    def test_missing_entry_says_the_form(self):
        with mock.patch.object(changelog, "entries", return_value=[]), \
                self.assertRaises(SystemExit) as failed:
            changelog.date_of("0.9.1")
        self.assertIn(changelog.FORM, str(failed.exception))


class DocsLength(unittest.TestCase):
    def made(self, words, building_lines):
        """The docs as made: README.md holds the words, BUILDING.md the lines."""
        files = {os.path.join(TREE, doc): "" for doc in writer.DOCS}
        files[os.path.join(TREE, "README.md")] = "word " * (words - building_lines)
        files[os.path.join(TREE, "BUILDING.md")] = "line\n" * building_lines
        return files

    def test_limits(self):
        most, lines = writer.MOST_WORDS, writer.MOST_BUILDING_LINES
        for words, building_lines, over in [(most, lines, []), (most + 1, lines, ["words"]),
                                            (most, lines + 1, ["lines"]),
                                            (most + 1, lines + 1, ["words", "lines"])]:
            with self.subTest(words=words, lines=building_lines):
                found = writer.too_long(self.made(words, building_lines))
                self.assertEqual(len(found), len(over), found)
                for problem, what in zip(found, over):
                    self.assertIn(what, problem)


class StaleVersions(unittest.TestCase):
    # Versions before the first release, so that no bump makes these stale.
    FILES = {"README.md": "sudo apt install ./palindromes_0.9.0_amd64.deb\n",
             "docs/terms.md": "A record, palindromes_0.9.1_arm64.buildinfo.\n",
             "tests/case.py": "VERSION = '0.9.0'\n",
             "CHANGELOG.md": "## 0.9.0, 2026-12-20\n",
             "build/packages/x.txt": "0.9.0\n",
             "other.txt": "glibc 10.9.0, cmake 0.9.0.1 and 0.9.01, none of them ours\n"}

    def test_older_version_found_outside_the_changelog(self):
        with tempfile.TemporaryDirectory() as tree:
            written(tree, self.FILES)
            found = writer.stale_versions({}, tree=tree, older=["0.9.0"])
        self.assertEqual(sorted(line.split(":")[0] for line in found),
                         ["README.md", os.path.join("tests", "case.py")])

    def test_every_encoding_read(self):
        # Digits read the same in each; a file none of them reads fails.
        line = "palindromes_0.9.0_amd64.deb, caf\u00e9\n"
        for encoding, found in [("utf-8", "older"), ("latin-1", "older"),
                                ("utf-16", "older"), ("utf-32", "older"),
                                ("utf-16-le", "not read as text")]:
            with self.subTest(encoding), tempfile.TemporaryDirectory() as tree:
                with open(os.path.join(tree, "README.md"), "wb") as f:
                    f.write(line.encode(encoding))
                said = writer.stale_versions({}, tree=tree, older=["0.9.0"])
                self.assertEqual(len(said), 1, said)
                self.assertIn(found, said[0])
                self.assertTrue(said[0].startswith("README.md:"), said)

    def test_made_text_is_what_counts(self):
        with tempfile.TemporaryDirectory() as tree:
            written(tree, {"README.md": self.FILES["README.md"]})
            made = {os.path.join(tree, "README.md"): "palindromes_0.9.1_amd64.deb\n"}
            self.assertEqual(writer.stale_versions(made, tree=tree, older=["0.9.0"]), [])

    def test_docs_name_files_by_the_version(self):
        with mock.patch.object(writer.facts, "version", return_value="0.9.1"):
            self.assertEqual(
                writer.versioned("`palindromes-0.9.0-win64.zip`, palindromes_0.9.0_arm64.deb, "
                                 '"palindromes 0.9.0", palindromes-0.9.0.tar.gz, cmake 3.25.1\n'),
                "`palindromes-0.9.1-win64.zip`, palindromes_0.9.1_arm64.deb, "
                '"palindromes 0.9.1", palindromes-0.9.1.tar.gz, cmake 3.25.1\n')


class RowsApart(unittest.TestCase):
    def test_the_table_has_no_clash(self):
        self.assertEqual(writer.clashes(), [])

    def test_clash_names_both_rows(self):
        mipsel = writer.facts.row("mipsel")
        win64 = writer.facts.row("win64")
        for row, first, given in [
                # mipsel's copy as big-endian mips: one uname, so one .tar.gz.
                ({**mipsel, "name": "mips"}, "mipsel",
                 f"palindromes-{writer.facts.version()}-linux-mips.tar.gz"),
                ({**mipsel, "build": {**mipsel["build"], "uname": "mips64"}}, "mipsel",
                 "the name mipsel"),
                ({**win64, "name": "win64b"}, "win64", "Windows machine AMD64")]:
            with self.subTest(row["name"]), \
                    mock.patch.object(writer, "MACHINES", writer.MACHINES + [row]):
                found = writer.clashes()
                self.assertTrue(found)
                self.assertIn(f"rows {first} and {row['name']} both give {given}", found[0])


if __name__ == "__main__":
    unittest.main()
