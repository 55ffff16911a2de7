"""The report as a user meets it, and what happens when its output fails."""

import errno
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from common import ARGS, Expected, command, run, unless

try:
    import resource
except ImportError:  # not on every host
    resource = None


class ExpectedOrError(Expected):
    def assert_write_error(self, cause, prefix=(), **how):
        result = subprocess.run([*prefix, *command()], stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, timeout=60, **how)
        message = f"palindromes: write error: {os.strerror(cause)}{self.newline}"
        self.assertEqual(result.stderr.decode(), message)
        self.assertEqual(result.returncode, 1)
        return result


class Report(ExpectedOrError):
    def test_exact_bytes(self):
        result = run(stdin=subprocess.DEVNULL)
        self.assertEqual(result.stdout, self.report)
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

    def test_writes_no_files(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run(stdin=subprocess.DEVNULL, cwd=folder)
            self.assertEqual(os.listdir(folder), [])
        self.assertEqual(result.stdout, self.report)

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


@unless(lambda options: options.emulator, "the emulator's own writes would take the failure")
class FailedWrite(ExpectedOrError):
    """One write fails, the others do not: the count's alone, or one between."""

    def test_last_write_file_too_large(self):
        # Only the count, the one write left for the exit, crosses the limit.
        # Whether the limit's signal is left as it comes or ignored, the
        # write fails and is reported.
        if resource is None:
            self.skipTest("needs resource limits")
        limit = len(self.report) - len(self.writes[-1])
        for disposition in (signal.SIG_DFL, signal.SIG_IGN):
            def limit_file_size():
                signal.signal(signal.SIGXFSZ, disposition)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

            with self.subTest(disposition=disposition), tempfile.TemporaryFile() as out:
                self.assert_write_error(errno.EFBIG, stdout=out, preexec_fn=limit_file_size)
                out.seek(0)
                self.assertEqual(out.read(), self.report[:limit])

    def test_last_write_reader_gone(self):
        result = run(stdin=subprocess.DEVNULL, env=untraceable_checks_off(),
                     prefix=failing_write(len(self.writes), "EPIPE"))
        self.assertEqual(result.stdout, b"".join(self.writes[:-1]))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_middle_write_fails(self):
        # Nothing is written after the failure, and its cause is kept.
        result = self.assert_write_error(errno.EIO, prefix=failing_write(45, "EIO"),
                                         stdout=subprocess.PIPE, env=untraceable_checks_off())
        self.assertEqual(result.stdout, b"".join(self.writes[:44]))
