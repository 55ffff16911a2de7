"""Runs a test's command in a session of its own, and ends every process left
in that session once the command ends, or once this runner ends by any route.
ctest's time limit kills only the process it started, this runner, so a guard
outside the session watches for that.

Usage: python3 alone.py COMMAND [ARG...]

It exits as the command did. Off POSIX it only runs the command.
"""

import os
import signal
import subprocess
import sys
import time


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


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    if os.name != "posix":
        return subprocess.call(command)
    read_end, write_end = os.pipe()
    # Not inheriting the pipe, the command cannot keep the guard waiting.
    child = subprocess.Popen(command, start_new_session=True)
    if os.fork() == 0:
        # The guard: the pipe's end reads as closed once the runner is gone,
        # however it went. It holds none of ctest's pipes, which ctest waits on.
        os.close(write_end)
        for stop in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
            signal.signal(stop, signal.SIG_IGN)  # a Ctrl-C reaches the guard too
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        os.read(read_end, 1)
        end_session(child.pid)
        os._exit(0)
    os.close(read_end)
    status = child.wait()
    end_session(child.pid)
    if status < 0:
        # Ended by a signal: this runner ends by the same, for ctest to name.
        try:
            signal.signal(-status, signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # SIGKILL's cannot be set, nor need be
        os.kill(os.getpid(), -status)
        return 128 - status
    return status


if __name__ == "__main__":
    sys.exit(main())
