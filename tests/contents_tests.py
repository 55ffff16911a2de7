"""cmake/contents.py's rules, on made-up maps and packages: which files a
link put into the program, and which source built what a package holds."""

import os
import sys
import tempfile
import unittest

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
            self.assertEqual(contents.read_by_link(link_map), sorted([taken, start]))
            # No package holds them, so their source and terms cannot be named.
            self.assertRaises(SystemExit, contents.Contents, link_map)


class Environment(unittest.TestCase):
    def test_read_back_by_python3_debian(self):
        # Values with what the field quotes, as Debian's own reader reads them.
        from debian.deb822 import BuildInfo
        env = {"CXXFLAGS": '-O2 -DNAME="a b"', "LDFLAGS": "", "SOURCE_DATE_EPOCH": "1"}
        record = BuildInfo(f"Source: palindromes\nEnvironment:{contents.environment_field(env)}\n")
        self.assertEqual(record.get_environment(), env)


if __name__ == "__main__":
    unittest.main()
