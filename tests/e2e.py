"""End-to-end tests of the built program, run as a user runs it.

Usage: e2e.py --program PATH [--emulator=WORD]... [--crlf] [--config NAME] [--msvc]
              [--compile-commands PATH]
              [--exit-check PATH] [--version V] [--packages DIR] [unittest args...]
"""

import argparse
import errno
import functools
import hashlib
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

try:
    import resource
except ImportError:  # not on every host
    resource = None

ARGS = None


def expected_writes(newline):
    # Built from the digits: first and last equal, any middle; each line is
    # a write of its own, and the count ends the output without a line end.
    lines = [f"{a}{b}{a}" for a in range(1, 10) for b in range(10)]
    return [(line + newline).encode() for line in lines] + [newline.encode(), b"90"]


def command(*extra):
    return ARGS.emulator + [ARGS.program, *extra]


def run(*extra, timeout=60, prefix=(), **kwargs):
    return subprocess.run([*prefix, *command(*extra)], capture_output=True,
                          timeout=timeout, **kwargs)


class Expected(unittest.TestCase):
    def setUp(self):
        self.newline = "\r\n" if ARGS.crlf else "\n"
        self.writes = expected_writes(self.newline)
        self.report = b"".join(self.writes)

    def assert_write_error(self, cause, prefix=(), **how):
        result = subprocess.run([*prefix, *command()], stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, timeout=60, **how)
        message = f"palindromes: write error: {os.strerror(cause)}{self.newline}"
        self.assertEqual(result.stderr.decode(), message)
        self.assertEqual(result.returncode, 1)
        return result


class Report(Expected):
    def test_exact_bytes(self):
        result = run(stdin=subprocess.DEVNULL)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(len(result.stdout), 454 if ARGS.crlf else 363)
        self.assertEqual(result.stdout.count(b"\n"), 91)
        self.assertTrue(result.stdout.startswith(b"101" + self.newline.encode()))
        self.assertTrue(result.stdout.endswith(b"999" + 2 * self.newline.encode() + b"90"))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_arguments_and_input_ignored(self):
        for args in (["--help"], ["-v", "42", ""], ["1000", "2000"]):
            with self.subTest(args=args):
                result = run(*args, input=b"7\n1000\n")
                self.assertEqual(result.stdout, self.report)
                self.assertEqual(result.returncode, 0)
        # Standard input left open and silent: a program that read it would hang.
        read_end, write_end = os.pipe()
        try:
            result = run("x", stdin=read_end, timeout=30)
        finally:
            os.close(read_end)
            os.close(write_end)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(result.returncode, 0)

    @unittest.skipUnless(hasattr(os, "pipe2") and hasattr(os, "O_DIRECT"),
                         "needs Linux's packet pipes (O_DIRECT)")
    def test_one_write_per_line(self):
        # In a packet pipe every write stays a packet of its own, so a reader
        # sees exactly how the program flushed its output.
        read_end, write_end = os.pipe2(os.O_DIRECT)
        process = subprocess.Popen(command(), stdout=write_end, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        os.close(write_end)
        packets = []
        while packet := os.read(read_end, 4096):
            packets.append(packet)
        os.close(read_end)
        process.wait(timeout=60)
        self.assertEqual(packets, self.writes)
        self.assertEqual(process.stderr.read(), b"")
        self.assertEqual(process.returncode, 0)

    def test_reader_closed_early(self):
        # The reader is gone before the first write, so every write fails.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run(command(), stdout=write_end, stderr=subprocess.PIPE,
                                    stdin=subprocess.DEVNULL, timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk(self):
        with open("/dev/full", "wb") as full:
            self.assert_write_error(errno.ENOSPC, stdout=full)

    @unittest.skipUnless(os.name == "posix", "needs to close a descriptor in the child")
    def test_closed_output(self):
        self.assert_write_error(errno.EBADF, preexec_fn=lambda: os.close(1))

    @unittest.skipUnless(hasattr(socket, "AF_UNIX"), "needs Unix sockets")
    def test_socket_without_peer(self):
        # ENOTCONN sorts above EPIPE; it is a failure all the same. Windows'
        # C runtime has no such errno and makes it EINVAL.
        cause = errno.EINVAL if ARGS.crlf else errno.ENOTCONN
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as unconnected:
            self.assert_write_error(cause, stdout=unconnected.fileno())


def native_only(test):
    # An emulator makes writes of its own, which would take the failure.
    @functools.wraps(test)
    def checked(self):
        if ARGS.emulator:
            self.skipTest("the emulator's own writes would be hit")
        test(self)
    return checked


def untraceable_checks_off():
    # LeakSanitizer cannot work under ptrace; the untraced runs keep it.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def failing_write(nth, error):
    """The words that run a program whose nth write to its output fails."""
    if shutil.which("strace") is None:
        raise unittest.SkipTest("needs strace")
    # strace counts every write, a sanitizer's own among them: find which of
    # them is the nth to the output, in a run without failures.
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "log")
        dry = subprocess.run(["strace", "-qq", "-o", log, "-e", "trace=write", *command()],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, env=untraceable_checks_off(),
                             timeout=60)
        if b"ptrace" in dry.stderr:
            raise unittest.SkipTest("strace may not trace here")
        if dry.returncode != 0:
            raise AssertionError(f"the traced run failed: {dry.stderr.decode()}")
        with open(log) as f:
            writes = [line.startswith("write(1,") for line in f if line.startswith("write(")]
    when = [i for i, to_output in enumerate(writes, 1) if to_output][nth - 1]
    return ["strace", "-qq", "-o", os.devnull, "-e", "trace=write",
            "-e", f"inject=write:error={error}:when={when}"]


class FailedWrite(Expected):
    """One write fails, the others do not: the count's alone, or one between."""

    @native_only
    def test_last_write_file_too_large(self):
        # Only the count, the one write left for the exit, crosses the limit.
        limit = len(self.report) - 2

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        if resource is None:
            self.skipTest("needs resource limits")
        with tempfile.TemporaryFile() as out:
            self.assert_write_error(errno.EFBIG, stdout=out, preexec_fn=limit_file_size)
            out.seek(0)
            self.assertEqual(out.read(), self.report[:limit])

    @native_only
    def test_last_write_reader_gone(self):
        result = run(stdin=subprocess.DEVNULL, env=untraceable_checks_off(),
                     prefix=failing_write(len(self.writes), "EPIPE"))
        self.assertEqual(result.stdout, self.report[:-2])
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    @native_only
    def test_middle_write_fails(self):
        # Nothing is written after the failure, and its cause is kept.
        result = self.assert_write_error(errno.EIO, prefix=failing_write(45, "EIO"),
                                         stdout=subprocess.PIPE, env=untraceable_checks_off())
        self.assertEqual(result.stdout, b"".join(self.writes[:44]))


# Windows error codes that a write to a pipe can end with, as winerror.h has them.
ERROR_INVALID_PARAMETER = 87
ERROR_BROKEN_PIPE = 109
ERROR_DISK_FULL = 112
ERROR_NO_DATA = 232
ERROR_PIPE_NOT_CONNECTED = 233


class WindowsPipeErrors(unittest.TestCase):
    """The exit check on the errors that real Windows gives and Wine does not.

    The exit-check program fails a write, then leaves errno and _doserrno as
    the C runtime would after the given Windows error.
    """

    CASES = [
        # Windows error, errno the C runtime makes of it, the reader went away
        (ERROR_BROKEN_PIPE, errno.EPIPE, True),
        (ERROR_BROKEN_PIPE, errno.EINVAL, True),
        (ERROR_NO_DATA, errno.EINVAL, True),
        (ERROR_PIPE_NOT_CONNECTED, errno.EINVAL, True),
        (ERROR_INVALID_PARAMETER, errno.EINVAL, False),
        (ERROR_DISK_FULL, errno.ENOSPC, False),
        (ERROR_INVALID_PARAMETER, 0, False),  # no cause to name
    ]

    def test_reader_gone_or_write_error(self):
        if not ARGS.exit_check:
            self.skipTest("needs --exit-check")
        for windows_error, cause, reader_gone in self.CASES:
            with self.subTest(windows_error=windows_error, errno=cause):
                result = subprocess.run(
                    ARGS.emulator + [ARGS.exit_check, str(windows_error), str(cause)],
                    capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
                message = "" if reader_gone else "palindromes: write error" + (
                    f": {os.strerror(cause)}\r\n" if cause else "\r\n")
                self.assertEqual(result.stderr.decode(), message)
                self.assertEqual(result.returncode, 0 if reader_gone else 1)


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
        self.assertEqual(self.image.FILE_HEADER.Machine,
                         pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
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


class WindowsTimer(Expected):
    RELAY = re.compile(r"^(\w+):Call (winmm\.timeBeginPeriod|winmm\.timeEndPeriod|"
                       r"KERNEL32\.WriteFile)\((\w*)")

    def test_fine_tick_for_the_whole_run(self):
        # Wine's relay trace shows each call the program makes into a DLL.
        if not (ARGS.crlf and ARGS.emulator):
            self.skipTest("needs Wine's relay trace")
        result = subprocess.run(command(), capture_output=True, stdin=subprocess.DEVNULL,
                                env=dict(os.environ, WINEDEBUG="+relay"), timeout=120)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(result.returncode, 0)
        calls = [m.groups() for m in map(self.RELAY.match,
                                         result.stderr.decode(errors="replace").splitlines())
                 if m]
        periods = [(name, arg) for _, name, arg in calls if name.startswith("winmm")]
        self.assertEqual(periods, [("winmm.timeBeginPeriod", "00000001"),
                                   ("winmm.timeEndPeriod", "00000001")])
        # Asked for before the report's first write, on the program's thread.
        thread = next(t for t, name, _ in calls if name == "winmm.timeBeginPeriod")
        ours = [name for t, name, _ in calls if t == thread]
        self.assertEqual(ours[0], "winmm.timeBeginPeriod")
        self.assertGreater(ours.count("KERNEL32.WriteFile"), 0)


TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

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
            entries = json.load(f)
        self.commands = {}
        for entry in entries:
            words = entry.get("arguments") or shlex.split(entry["command"])
            # A build of several configurations lists each; keep the one under test.
            intdir = [w for w in words if w.startswith("-DCMAKE_INTDIR=")]
            if intdir and intdir[0] != f'-DCMAKE_INTDIR="{ARGS.config}"':
                continue
            source = os.path.relpath(os.path.realpath(entry["file"]), TREE)
            self.commands.setdefault(source, []).append(words)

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
                        self.assertIn(os.path.join(TREE, "cmake", "fortify.h"),
                                      [b for a, b in zip(words, words[1:]) if a == "-include"])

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
        self.assertIn("__fprintf_chk", symbols)


class Package(Expected):
    """The packages as a user downloads them: what they hold, and that it runs."""

    def setUp(self):
        super().setUp()
        if not ARGS.packages:
            self.skipTest("needs --packages")
        # Packages of earlier versions may still lie beside it.
        self.packages = sorted(name for name in os.listdir(ARGS.packages)
                               if name.startswith(f"palindromes-{ARGS.version}-") and
                               name.endswith((".tar.gz", ".zip")))
        self.assertEqual(len(self.packages), 1, self.packages)
        self.package = os.path.join(ARGS.packages, self.packages[0])
        self.windows = self.package.endswith(".zip")
        self.stem = self.packages[0].removesuffix(".zip").removesuffix(".tar.gz")
        self.program = "palindromes.exe" if self.windows else "bin/palindromes"
        self.readme = "README.md" if self.windows else "share/doc/palindromes/README.md"

    def members(self):
        if self.windows:
            with zipfile.ZipFile(self.package) as z:
                return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
        with tarfile.open(self.package) as t:
            return {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}

    def test_name_and_contents(self):
        members = self.members()
        self.assertEqual(set(members), {f"{self.stem}/{self.program}",
                                        f"{self.stem}/{self.readme}"})
        with open(os.path.join(os.path.dirname(__file__), "..", "README.md"), "rb") as f:
            self.assertEqual(members[f"{self.stem}/{self.readme}"], f.read())

    def test_checksums(self):
        with open(os.path.join(ARGS.packages, "SHA256SUMS")) as f:
            sums = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)
        with open(self.package, "rb") as f:
            self.assertEqual(sums, {self.packages[0]: hashlib.sha256(f.read()).hexdigest()})

    def test_program_stripped_and_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            program = os.path.join(tmp, self.program)
            os.makedirs(os.path.dirname(program), exist_ok=True)
            with open(program, "wb") as f:
                f.write(self.members()[f"{self.stem}/{self.program}"])
            os.chmod(program, 0o755)
            if self.windows:
                image = pe_image(program)
                self.assertEqual(image.FILE_HEADER.NumberOfSymbols, 0)
                assert_reproducible_stamp(self, image)
                image.close()
            else:
                with open(program, "rb") as f:
                    self.assertIsNone(elf_image(f).get_section_by_name(".symtab"))
            result = subprocess.run(ARGS.emulator + [program], capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[],
                        help="a word of the command that runs the program; repeatable")
    parser.add_argument("--config", default="", help="the configuration under test")
    parser.add_argument("--compile-commands", help="the build's compile_commands.json")
    parser.add_argument("--msvc", action="store_true", help="MSVC's linker made the program")
    parser.add_argument("--exit-check", help="the Windows exit-check program")
    parser.add_argument("--version", help="the version the program says it is")
    parser.add_argument("--packages", help="the folder the packages are made in")
    parser.add_argument("--crlf", action="store_true",
                        help="the platform ends each line with CR LF")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
