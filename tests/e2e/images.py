"""The program's image, read with the libraries made for its format, and what
its code was compiled with."""

import json
import shlex
import unittest

from common import ARGS, TREE
from records import commands_by_source, tree_relative


# DLLs that every 64-bit Windows has; anything else would have to ship with us.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "advapi32.dll", "winmm.dll"}


def pe_image(path):
    import pefile  # only the Windows build needs it
    return pefile.PE(path)


def assert_reproducible_stamp(test, image):
    """What each linker promises of the image's time stamp."""
    if ARGS.msvc:
        # /Brepro makes the stamp a hash of the image, and says so.
        import pefile
        types = {d.struct.Type for d in getattr(image, "DIRECTORY_ENTRY_DEBUG", [])}
        test.assertIn(pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_REPRO"], types)
    else:
        test.assertEqual(image.FILE_HEADER.TimeDateStamp, 0)


def elf_image(f):
    from elftools.elf.elffile import ELFFile  # only the ELF builds need it
    return ELFFile(f)


class WindowsImage(unittest.TestCase):
    def setUp(self):
        self.image = pe_image(ARGS.program)
        self.header = self.image.OPTIONAL_HEADER
        # Each DLL the image imports, with the names it imports from it.
        self.imports = {entry.dll.decode().lower():
                        {i.name.decode() for i in entry.imports if i.name}
                        for entry in getattr(self.image, "DIRECTORY_ENTRY_IMPORT", [])}
        self.addCleanup(self.image.close)

    def test_static_console_pe32_plus(self):
        import pefile
        self.assertIsNotNone(ARGS.machine, "needs --machine")
        self.assertEqual(self.image.FILE_HEADER.Machine,
                         pefile.MACHINE_TYPE[f"IMAGE_FILE_MACHINE_{ARGS.machine}"])
        self.assertEqual(self.header.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)
        self.assertEqual(self.header.Subsystem,
                         pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"])
        self.assertIn("kernel32.dll", self.imports)
        extra = {d for d in set(self.imports) - SYSTEM_DLLS if not d.startswith("api-ms-win-crt-")}
        self.assertEqual(extra, set())

    def test_fine_timer_imported(self):
        self.assertLessEqual({"timeBeginPeriod", "timeEndPeriod"},
                             self.imports.get("winmm.dll", set()))

    def test_hardened(self):
        # A randomised 64-bit address, a movable image, and no code run from data.
        for name in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"):
            with self.subTest(name):
                self.assertTrue(getattr(self.header, f"IMAGE_DLLCHARACTERISTICS_{name}"),
                                f"DllCharacteristics {self.header.DllCharacteristics:#06x}")

    def test_reproducible_time_stamp(self):
        # The same sources give the same image whenever they are linked.
        assert_reproducible_stamp(self, self.image)

    def test_version_resource(self):
        strings = {}
        for info in getattr(self.image, "FileInfo", []):
            for entry in info:
                for table in getattr(entry, "StringTable", []):
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        expected = {
            "FileVersion": ARGS.version,
            "ProductVersion": ARGS.version,
            "ProductName": "palindromes",
            "InternalName": "palindromes",
            "OriginalFilename": "palindromes.exe",
        }
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(strings.get(key), value)
        self.assertTrue(strings.get("FileDescription"))
        # The numbers Windows compares versions by say the same.
        fixed = self.image.VS_FIXEDFILEINFO[0]
        numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16]
        self.assertEqual(".".join(map(str, numbers)), ARGS.version)


# The program's own code, and what every compiler that takes GNU options
# must have been given for it, besides what its machine takes.
PROGRAM_SOURCES = ["250522", "platform/runtime.cpp", "platform/sleep.cpp"]
GNU_HARDENING = ["-fstack-protector-strong", "-fstack-clash-protection"]
BY_MACHINE = {
    "x86_64": ["-fcf-protection"],
    # SSE2 for doubles that are IEEE doubles, not the x87's wider ones.
    "i386": ["-fcf-protection", "-msse2", "-mfpmath=sse"],
    "aarch64": ["-mbranch-protection=standard"],
    "arm": [],
    "ppc64": [],
    "riscv": [],
    "s390": [],
}
MSVC_HARDENING = ["/GS", "/guard:cf"]


def machine_of(path):
    """The machine a program is for, as its own image says."""
    with open(path, "rb") as f:
        if f.read(2) == b"MZ":
            image = pe_image(path)
            machine = image.FILE_HEADER.Machine
            image.close()
            return {0x8664: "x86_64", 0x14C: "i386", 0xAA64: "aarch64"}[machine]
        f.seek(0)
        name = elf_image(f)["e_machine"]
    return {"EM_X86_64": "x86_64", "EM_386": "i386", "EM_AARCH64": "aarch64", "EM_ARM": "arm",
            "EM_PPC64": "ppc64", "EM_RISCV": "riscv", "EM_S390": "s390"}[name]


class CompiledWith(unittest.TestCase):
    """What the program's own code was compiled with, as the build ran it."""

    def setUp(self):
        if not ARGS.compile_commands:
            self.skipTest("needs --compile-commands")
        with open(ARGS.compile_commands) as f:
            self.commands = commands_by_source(json.load(f), TREE, ARGS.config)

    def test_hardened_as_its_machine_allows(self):
        if ARGS.msvc:
            expected = MSVC_HARDENING
        else:
            expected = GNU_HARDENING + BY_MACHINE[machine_of(ARGS.program)]
        for source in PROGRAM_SOURCES:
            if ARGS.crlf and source == "platform/sleep.cpp":
                continue  # Windows has its own Sleep
            for words in self.commands[source]:
                with self.subTest(source=source):
                    missing = [flag for flag in expected if flag not in words]
                    self.assertEqual(missing, [], shlex.join(words))
                    if not ARGS.msvc:
                        forced = [b for a, b in zip(words, words[1:]) if a == "-include"]
                        self.assertIn("cmake/fortify.h",
                                      [tree_relative(path, TREE) for path in forced], forced)

    def test_fortified(self):
        # Where the optimiser ran, the exit check's message goes through the
        # checked printf.
        levels = [w for w in self.commands["platform/runtime.cpp"][0] if w.startswith("-O")]
        if not levels or levels[-1] == "-O0":
            self.skipTest("nothing is fortified without the optimiser")
        with open(ARGS.program, "rb") as f:
            symbols = {s.name for s in elf_image(f).get_section_by_name(".symtab").iter_symbols()}
        if "__asan_init" in symbols:
            self.skipTest("the C library does not fortify under AddressSanitizer")
        self.assertTrue("__fprintf_chk" in symbols, "the exit check's fprintf is unchecked")
