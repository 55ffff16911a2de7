"""Runs a test's command in a session of its own, and ends every process left
in that session once the command ends, or once this runner ends by any route.
ctest's time limit kills only the process it started, this runner, so a guard
outside the session watches for that. The guard is in a session of its own
too, and this runner dies with ctest (the kernel's parent-death signal): so
however ctest dies, killed alone, with its group or with its session, the
test's processes end at once.

Usage: python3 alone.py [--verdict PASSED SKIPPED] COMMAND [ARG...]

It exits as the command did. With --verdict, the command's closing line,
matched against the regular expressions PASSED and SKIPPED (those ctest
reads), must agree with its exit status: passed with 0, skipped with 77, and
neither with any other. Where they disagree, it says so in a last line of
its own, which ctest's expressions then do not match, and exits 1. Off POSIX
it only runs the command, and judges it so.
"""

import ctypes
import os
import re
import signal
import subprocess
import sys
import threading
import time

# What the closing line and the exit status must agree on.
SKIPPED = 77
# Linux's prctl option.
PR_SET_PDEATHSIG = 1


def members(session):
    """The live processes of a session; where /proc cannot say, its leader's group."""
    if not os.path.isdir("/proc/self"):
        return None
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                # The fields after the name, which may hold spaces: state,
                # parent, group, session.
                state, _, _, sid = f.read().rsplit(")", 1)[1].split()[:4]
        except (OSError, IndexError, ValueError):
            continue  # gone meanwhile
        if int(sid) == session and state not in "ZX":
            found.append(int(pid))
    return found


def end_session(session):
    """Kills the session's processes until none is left: one may fork meanwhile."""
    while True:
        pids = members(session)
        if pids is None:
            try:
                os.killpg(session, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            return
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)


def die_with_parent():
    """Asks Linux to kill this runner once its parent, ctest, is gone, as the
    guard then sees. Where there is no such call, the guard alone remains."""
    parent = os.getppid()
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    except (OSError, AttributeError):
        return
    if os.getppid() != parent:
        os._exit(1)  # gone before the call took


def copy(source, lines):
    """Copies the command's output to this runner's, keeping its last bytes."""
    out = sys.stdout.buffer
    while chunk := os.read(source, 65536):
        out.write(chunk)
        out.flush()
        lines[0] = (lines[0] + chunk)[-4096:]


def disagreement(status, tail, passed, skipped):
    """What is wrong between the exit status and the closing line; None if
    they agree."""
    said = tail.decode(errors="replace")
    says = ("passed" if re.search(passed, said) else
            "skipped" if re.search(skipped, said) else None)
    expected = {0: "passed", SKIPPED: "skipped"}.get(status)
    if says == expected:
        return None
    last = (said.splitlines() or [""])[-1]
    return (f"alone: the command exited {status}, yet its closing line says "
            f"{says or 'no verdict'} ({last!r}): failed")


def main():
    command = sys.argv[1:]
    verdict = None
    if command[:1] == ["--verdict"]:
        verdict, command = command[1:3], command[3:]
    if not command or (verdict is not None and len(verdict) < 2):
        sys.exit(__doc__)
    if os.name != "posix":
        if verdict is None:
            return subprocess.call(command)
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        tail = [b""]
        copy(child.stdout.fileno(), tail)
        return judged(child.wait(), tail[0], verdict)
    die_with_parent()
    read_end, write_end = os.pipe()
    # Not inheriting the pipe, the command cannot keep the guard waiting.
    output = None
    if verdict is not None:
        output, into = os.pipe()
        # Both streams in one pipe, in the order written.
        child = subprocess.Popen(command, start_new_session=True, stdout=into, stderr=into)
        os.close(into)
    else:
        child = subprocess.Popen(command, start_new_session=True)
    if os.fork() == 0:
        # The guard: the pipe's end reads as closed once the runner is gone,
        # however it went. It holds none of ctest's pipes, which ctest waits
        # on, and is in neither ctest's group nor its session, which may be
        # killed whole.
        os.setsid()
        os.close(write_end)
        for stop in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
            signal.signal(stop, signal.SIG_IGN)  # a Ctrl-C reaches the guard too
        if output is not None:
            os.close(output)
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        os.read(read_end, 1)
        end_session(child.pid)
        os._exit(0)
    os.close(read_end)
    tail = [b""]
    if output is not None:
        copier = threading.Thread(target=copy, args=(output, tail), daemon=True)
        copier.start()
    status = child.wait()
    end_session(child.pid)
    if output is not None:
        # Whatever the session left open is closed now; one that left the
        # session is waited for no more than this.
        copier.join(5)
        sys.stdout.flush()
    if status < 0:
        # Ended by a signal: this runner ends by the same, for ctest to name.
        try:
            signal.signal(-status, signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # SIGKILL's cannot be set, nor need be
        os.kill(os.getpid(), -status)
        return 128 - status
    return status if verdict is None else judged(status, tail[0], verdict)


def judged(status, tail, verdict):
    """The exit status, or 1 where it and the closing line disagree, which
    a last line then says."""
    wrong = disagreement(status, tail, *verdict)
    if wrong:
        print(wrong, flush=True)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
