"""The Windows runtime: the pipe errors only real Windows gives, and the
fine timer."""

import errno
import os
import re
import subprocess

import pytest

from common import WINDOWS, Case, Expected, When, run_alone


# Windows error codes that a write to a pipe can end with, as winerror.h has them.
ERROR_INVALID_PARAMETER = 87
ERROR_BROKEN_PIPE = 109
ERROR_DISK_FULL = 112
ERROR_NO_DATA = 232
ERROR_PIPE_NOT_CONNECTED = 233


@pytest.mark.kind(WINDOWS)
@pytest.mark.options(When(lambda options: options.exit_check, "needs --exit-check"))
class WindowsPipeErrors(Case):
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
        self.assertTrue(self.options.exit_check, "needs --exit-check")
        for windows_error, cause, reader_gone in self.CASES:
            with self.subTest(windows_error=windows_error, errno=cause):
                result = run_alone(
                    self.command(str(windows_error), str(cause), program=self.options.exit_check),
                    capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
                message = "" if reader_gone else "palindromes: write error" + (
                    f": {os.strerror(cause)}\r\n" if cause else "\r\n")
                self.assertEqual(result.stderr.decode(), message)
                self.assertEqual(result.returncode, 0 if reader_gone else 1)


@pytest.mark.kind(WINDOWS)
@pytest.mark.options(When(lambda options: options.emulator,
                          "needs Wine's relay trace: --emulator, Wine"))
class WindowsTimer(Expected):
    RELAY = re.compile(r"^(\w+):Call (winmm\.timeBeginPeriod|winmm\.timeEndPeriod|"
                       r"KERNEL32\.WriteFile)\((\w*)")

    def test_fine_tick_for_the_whole_run(self):
        # Wine's relay trace shows each call the program makes into a DLL.
        result = run_alone(self.command(), capture_output=True, stdin=subprocess.DEVNULL,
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
