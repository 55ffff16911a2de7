"""End-to-end tests of the built program, run as a user runs it.

Usage: e2e.py --program PATH [--emulator WORD]... [--crlf] [--objdump PATH]
              [unittest args...]
"""

import argparse
import errno
import os
import subprocess
import sys
import unittest

ARGS = None


def expected_writes(newline):
    # Built from the digits: first and last equal, any middle; each line is
    # a write of its own, and the count ends the output without a line end.
    lines = [f"{a}{b}{a}" for a in range(1, 10) for b in range(10)]
    return [(line + newline).encode() for line in lines] + [newline.encode(), b"90"]


def command(*extra):
    return ARGS.emulator + [ARGS.program, *extra]


def run(*extra, timeout=60, **kwargs):
    return subprocess.run(command(*extra), capture_output=True, timeout=timeout,
                          **kwargs)


class Report(unittest.TestCase):
    def setUp(self):
        self.newline = "\r\n" if ARGS.crlf else "\n"
        self.writes = expected_writes(self.newline)
        self.report = b"".join(self.writes)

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

    def assert_write_error(self, cause, **how):
        result = subprocess.run(command(), stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                timeout=60, **how)
        message = f"palindromes: write error: {os.strerror(cause)}{self.newline}"
        self.assertEqual(result.stderr.decode(), message)
        self.assertEqual(result.returncode, 1)

    def test_full_disk(self):
        with open("/dev/full", "wb") as full:
            self.assert_write_error(errno.ENOSPC, stdout=full)

    def test_closed_output(self):
        self.assert_write_error(errno.EBADF, preexec_fn=lambda: os.close(1))


# DLLs that every 64-bit Windows has; anything else would have to ship with us.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll"}


class WindowsImage(unittest.TestCase):
    def test_static_console_pe32_plus(self):
        if not ARGS.objdump:
            self.skipTest("needs --objdump")
        headers = subprocess.run([ARGS.objdump, "-p", ARGS.program], capture_output=True,
                                 text=True, check=True).stdout
        fields = dict(line.split(None, 1) for line in headers.splitlines()
                      if line.startswith(("Magic", "Subsystem")))
        self.assertEqual(fields["Magic"].split()[0], "020b")  # PE32+
        self.assertEqual(fields["Subsystem"].split()[0], "00000003")  # console
        self.assertIn("file format pei-x86-64", headers)
        dlls = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines()
                if "DLL Name:" in line}
        self.assertIn("kernel32.dll", dlls)
        extra = {d for d in dlls - SYSTEM_DLLS if not d.startswith("api-ms-win-crt-")}
        self.assertEqual(extra, set())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[],
                        help="a word of the command that runs the program; repeatable")
    parser.add_argument("--objdump", help="objdump for the program's format")
    parser.add_argument("--crlf", action="store_true",
                        help="the platform ends each line with CR LF")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
