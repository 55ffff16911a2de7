"""The report as a user meets it, what happens when its output fails, and
that it writes no file anywhere."""

import errno
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pytest

from common import Expected, When, expected_writes, missing, run_alone, started, wine

try:
    import resource
except ImportError:  # not on every host
    resource = None


class ExpectedOrError(Expected):
    def assert_write_error(self, cause, prefix=(), **how):
        result = run_alone([*prefix, *self.command()], stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, timeout=60, **how)
        message = f"palindromes: write error: {os.strerror(cause)}{self.newline}"
        self.assertEqual(result.stderr.decode(), message)
        self.assertEqual(result.returncode, 1)
        return result


class Report(ExpectedOrError):
    def test_exact_bytes(self):
        result = self.run_program(stdin=subprocess.DEVNULL)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_arguments_and_input_ignored(self):
        for args in (["--help"], ["-v", "42", ""], ["1000", "2000"]):
            with self.subTest(args=args):
                result = self.run_program(*args, input=b"7\n1000\n")
                self.assertEqual(result.stdout, self.report)
                self.assertEqual(result.returncode, 0)
        # Standard input left open and silent: a program that read it would hang.
        read_end, write_end = os.pipe()
        try:
            result = self.run_program("x", stdin=read_end, timeout=30)
        finally:
            os.close(read_end)
            os.close(write_end)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(result.returncode, 0)

    def test_writes_no_files(self):
        # By the calls it makes, wherever they point; a read-only file
        # system would refuse them without a trace.
        if wine(self.options):
            result, calls = windows_file_changes(self)
        else:
            result, calls = linux_file_changes(self)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(calls, [])

    def test_writes_no_files_untraced(self):
        # Where it cannot tell it is watched: nothing it could write to has
        # changed after it.
        with tempfile.TemporaryDirectory() as folder:
            result, changes = isolated_changes(self, folder)
        self.assertEqual(result.stdout, self.report)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(changes, [], "changed by an untraced run")

    @pytest.mark.host(hasattr(os, "pipe2") and hasattr(os, "O_DIRECT"),
              "needs Linux's packet pipes (O_DIRECT)")
    def test_one_write_per_line(self):
        # In a packet pipe every write stays a packet of its own, so a reader
        # sees exactly how the program flushed its output; within the case's
        # deadline, so that a hang fails the case.
        read_end, write_end = os.pipe2(os.O_DIRECT)
        deadline = time.monotonic() + self.options.deadline
        with started(self.command(), stdout=write_end, stderr=subprocess.PIPE,
                     stdin=subprocess.DEVNULL) as process:
            os.close(write_end)
            packets = []
            try:
                while select.select([read_end], [], [], max(0, deadline - time.monotonic()))[0]:
                    if not (packet := os.read(read_end, 4096)):
                        break
                    packets.append(packet)
                else:
                    raise subprocess.TimeoutExpired(process.args, self.options.deadline)
            finally:
                os.close(read_end)
            _, error = process.communicate(timeout=max(0, deadline - time.monotonic()))
        self.assertEqual(packets, self.writes)
        self.assertEqual(error, b"")
        self.assertEqual(process.returncode, 0)

    def test_reader_closed_early(self):
        # The reader is gone before the first write, so every write fails.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = run_alone(self.command(), stdout=write_end, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    @pytest.mark.host(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk(self):
        with open("/dev/full", "wb") as full:
            self.assert_write_error(errno.ENOSPC, stdout=full)

    @pytest.mark.host(os.name == "posix", "needs to close a descriptor in the child")
    def test_closed_output(self):
        self.assert_write_error(errno.EBADF, preexec_fn=lambda: os.close(1))

    @pytest.mark.host(hasattr(socket, "AF_UNIX"), "needs Unix sockets")
    def test_socket_without_peer(self):
        # ENOTCONN sorts above EPIPE; it is a failure all the same. Windows'
        # C runtime has no such errno and makes it EINVAL.
        cause = errno.EINVAL if self.options.crlf else errno.ENOTCONN
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as unconnected:
            self.assert_write_error(cause, stdout=unconnected.fileno())


# The file systems of the kernel's and of devices, which an overlay cannot
# lie over: bound read-only, a write there fails. Every other that can be
# written is an overlay, whose upper layer shows what changed.
KERNEL_FILE_SYSTEMS = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs",
                       "debugfs", "tracefs", "bpf", "pstore", "configfs", "fusectl", "hugetlbfs",
                       "binfmt_misc", "autofs", "efivarfs", "nsfs", "selinuxfs", "rpc_pipefs"}


def isolated_changes(case, folder):
    """A run of the program, untraced, in the folder, in a mount and IPC
    namespace of its own: its root an overlay of the host's, each writable
    file system in it an overlay too, the others bound read-only, and its
    message queues those of a new namespace. What changed in any of them
    after it, as paths. Under Wine, in a Wine session of its own, whose
    registry reads the same after the run as before it."""
    if shutil.which("unshare") is None:
        missing("needs unshare, to run the program in a mount namespace of its own")
    changes = os.path.join(folder, "changes")
    scratch = os.path.join(folder, "scratch")
    run = os.path.join(folder, "run")
    os.mkdir(scratch)
    os.mkdir(run)
    # As root it needs no user namespace of its own, whose mounts would be locked.
    words = ["unshare", "--mount", "--ipc", "--propagation=private", "--fork"]
    if os.geteuid() != 0:
        words.append("--map-root-user")
    words += [sys.executable, os.path.realpath(__file__), "--isolated", scratch, changes]
    if wine(case.options):
        # Wine itself, in the prefix that the emulator (cmake/wine-run.sh
        # PREFIX) is given, not through it: its server runs outside.
        words += ["--wine", case.emulator[-1], "setarch", "-R", "wine", case.program]
    else:
        words += case.command()
    result = run_alone(words, capture_output=True, stdin=subprocess.DEVNULL, cwd=run,
                       timeout=max(case.options.deadline, 120))
    if not os.path.exists(changes):
        said = result.stderr.decode(errors="replace")
        if said.startswith(("unshare: ", "isolated: cannot mount")):
            missing(f"needs a mount namespace of its own: {said.strip()}")
        raise AssertionError(f"the namespace was not made: {said}")
    with open(changes) as f:
        return result, f.read().splitlines()


def unescaped(path):
    """A path as /proc/self/mountinfo has it, octal escapes undone."""
    return re.sub(r"\\([0-7]{3})", lambda found: chr(int(found[1], 8)), path)


# What a Wine session changes of its own, at every start: the prefix's
# registry files (whose keys' times it rewrites; the registry is compared
# instead), the file it locks the prefix's update with, its devices' links,
# and its server's socket and lock.
def wine_own(prefix):
    own = r"/(?:(?:user|system|userdef)\.reg|\.update-timestamp|dosdevices/[^/]+)$"
    server = r"/wine-[^/]+/server-[0-9a-f]+-[0-9a-f]+(?:/|$)"
    return re.compile(f"^{re.escape(os.path.realpath(prefix))}{own}|{server}")


# The registry, as Wine's own reg tool exports it: HKEY_USERS holds
# HKEY_CURRENT_USER.
REGISTRY = ["HKEY_LOCAL_MACHINE", "HKEY_USERS"]


def isolated(scratch, changes, command):
    """In the namespace (isolated_changes): makes the root, runs the command
    chrooted in it, in the same folder, and writes what changed; its status
    is the command's. Given --wine PREFIX first, it exports the registry
    before and after, and ends the session."""
    prefix = None
    if command[:1] == ["--wine"]:
        prefix, command = command[1], command[2:]

    def mount(*words):
        if subprocess.run(["mount", *words]).returncode != 0:
            sys.exit(f"isolated: cannot mount {' '.join(words)}")

    with open("/proc/self/mountinfo") as f:
        mounts = {}
        for line in f:
            fields, _, rest = line.partition(" - ")
            fields, rest = fields.split(), rest.split()
            point = unescaped(fields[4])
            if point != scratch and not point.startswith(scratch + "/"):
                mounts.pop(point, None)  # the last at a point covers those before
                mounts[point] = (rest[0], "rw" in fields[5].split(","))
    mount("-t", "tmpfs", "palindromes-scratch", scratch)
    root = os.path.join(scratch, "root")
    os.mkdir(root)
    # The new namespace's queues, wherever they are mounted.
    queues = os.path.join(scratch, "queues")
    os.mkdir(queues)
    mount("-t", "mqueue", "palindromes-queues", queues)
    uppers = [("/dev/mqueue (a message queue)", queues)]
    # Each point after the one it lies in.
    depth = lambda mounted: mounted[0].rstrip("/").count("/")  # noqa: E731
    for n, (point, (kind, writable)) in enumerate(sorted(mounts.items(), key=depth)):
        target = root + point.rstrip("/") if point != "/" else root
        if not os.path.isdir(target) and point != "/":
            continue  # under a point an earlier mount there covers
        if kind == "mqueue":
            mount("-t", "mqueue", "palindromes-queues", target)
        elif writable and kind not in KERNEL_FILE_SYSTEMS:
            upper, work = (os.path.join(scratch, str(n), part) for part in ("upper", "work"))
            os.makedirs(upper)
            os.makedirs(work)
            lower = re.sub(r"([\\:,])", r"\\\1", point)
            mount("-t", "overlay", "palindromes-overlay",
                  "-o", f"lowerdir={lower},upperdir={upper},workdir={work}", target)
            uppers.append((point, upper))
        else:
            mount("--bind", point, target)
            mount("-o", "remount,bind,ro", target)
    # A folder both sides see, outside every overlay, where the scratch
    # folder is in the root.
    shared = os.path.join(scratch, "shared")
    os.mkdir(shared)
    mount("--bind", shared, root + scratch)
    here = os.getcwd()

    def enter():
        os.chroot(root)
        os.chdir(here)

    def registry(when):
        for key in REGISTRY:
            exported = "Z:" + os.path.join(scratch, f"{when}-{key}.reg").replace("/", "\\")
            subprocess.run(["setarch", "-R", "wine", "reg", "export", key, exported, "/y"],
                           preexec_fn=enter, env=session, stdout=subprocess.DEVNULL, check=True)
        return [open(os.path.join(shared, f"{when}-{key}.reg"), "rb").read() for key in REGISTRY]

    if prefix:
        session = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        # Its start-up done, as cmake/wine-run.sh does it.
        subprocess.run(["setarch", "-R", "wine", "wineboot"], preexec_fn=enter, env=session,
                       stdout=subprocess.DEVNULL, check=True)
        before = registry("before")
    status = subprocess.run(command, preexec_fn=enter,
                            env=session if prefix else None).returncode
    changed = []
    if prefix:
        changed += [f"the registry's {key}, as Wine's reg tool exports it"
                    for key, old, new in zip(REGISTRY, before, registry("after")) if old != new]
        subprocess.run(["wineserver", "-k"], preexec_fn=enter, env=session)
        subprocess.run(["wineserver", "-w"], preexec_fn=enter, env=session)
    for point, top in uppers:
        for parent, folders, files in os.walk(top):
            for name in folders + files:
                path = os.path.join(parent, name)
                # A folder is named by what changed in it, if anything did.
                if os.path.isdir(path) and not os.path.islink(path) and os.listdir(path):
                    continue
                path = os.path.normpath(os.path.join(point, os.path.relpath(path, top)))
                if not (prefix and wine_own(prefix).search(path)):
                    changed.append(path)
    with open(changes, "w") as f:
        f.writelines(f"{path}\n" for path in changed)
    return status


def untraceable_checks_off():
    # LeakSanitizer cannot work under ptrace; the untraced runs keep it.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


# The calls that open, make, remove, rename or cut short a file, or change
# its mode, owner, times or extended attributes, in each name Linux has for
# them; ioctl, which can change its attributes; bind, which makes a Unix
# socket's file; mq_open, which makes a message queue, and acct, which has
# the kernel write a file; and those that take a program's calls out of
# strace's sight. strace passes over those marked "?" that this host lacks.
FILE_CALLS = ["open", "openat", "openat2", "open_by_handle_at", "creat", "mkdir", "mkdirat",
              "mknod", "mknodat", "link", "linkat", "symlink", "symlinkat", "unlink",
              "unlinkat", "rmdir", "rename", "renameat", "renameat2", "truncate",
              "truncate64", "ftruncate", "ftruncate64",
              "chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat",
              "chown32", "fchown32", "lchown32", "utime", "utimes", "utimensat",
              "utimensat_time64", "futimesat", "setxattr", "lsetxattr", "fsetxattr", "setxattrat",
              "removexattr", "lremovexattr", "fremovexattr", "removexattrat",
              "ioctl", "bind", "mq_open", "acct", "clone", "clone3", "io_uring_setup"]
TRACED_CALL = re.compile(r"^(?:\d+ +)?(\w+)\((.*)")
OPENED_TO_CHANGE = re.compile(r"\b(?:O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE)\b")
# The ioctl requests, as strace names them, that only ask: a terminal's
# settings and size, what is left to read, a file's attributes and layout.
# Any other may change a file, even through a descriptor opened to read.
IOCTL_ASKS = re.compile(r"\w+, (?:TCGETS2?|TCGETA|TIOCG\w+|FIONREAD|FIOQSIZE|FIGETBSZ|FIBMAP"
                        r"|FS_IOC(?:32)?_GET\w+|FS_IOC_FSGETXATTR|FS_IOC_FIEMAP)\b")


def file_change(line):
    """Why a traced call changes a file, or hides what follows from the trace;
    None if it does neither. Any call but an open, an ioctl, a bind, an
    mq_open and a clone changes one, wherever it points, and whether or not
    it succeeded."""
    found = TRACED_CALL.match(line)
    if not found:
        return None  # the rest of a call that another process broke into
    call, args = found.groups()
    if call.startswith("open"):
        return "opens a file to change it" if OPENED_TO_CHANGE.search(args) else None
    if call == "ioctl":
        return None if IOCTL_ASKS.match(args) else "asks a device or file to change"
    if call == "bind":
        # An abstract socket's name, shown as @"...", makes no file.
        return "makes a socket's file" if 'sa_family=AF_UNIX, sun_path="' in args else None
    if call == "mq_open":
        return "makes a message queue" if "O_CREAT" in args else None
    if call in ("clone", "clone3"):
        return "starts a child that strace cannot follow" if "CLONE_UNTRACED" in args else None
    if call == "io_uring_setup":
        return "starts io_uring, whose calls strace cannot see"
    return "changes a file"


def linux_file_changes(case):
    """A run of the program, and the calls it made that change a file. Under
    qemu they are the emulator's, which makes the guest's calls as its own."""
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "log")
        result = case.run_program(stdin=subprocess.DEVNULL, cwd=folder,
                                  env=untraceable_checks_off(), prefix=traced(log, FILE_CALLS))
        with open(log) as f:
            return result, [f"{why}: {line}" for line in f if (why := file_change(line))]


# Wine's own processes keep its prefix's files, so under Wine its relay
# trace shows the program's calls instead: each file call of Windows' ends
# in one of these of ntdll's, whose arguments say whether it changes a file.
NT_FILE_CALL = re.compile(r"^(\w+):\w+:Call ntdll\.(NtCreateFile|NtOpenFile|NtDeleteFile|"
                          r"NtSetInformationFile|NtSetEaFile|NtSetSecurityObject)\(([^)]*)\)")
# GENERIC_WRITE, GENERIC_ALL, WRITE_OWNER, WRITE_DAC, DELETE,
# FILE_WRITE_ATTRIBUTES, FILE_WRITE_EA, FILE_APPEND_DATA, FILE_WRITE_DATA.
WRITE_ACCESS = 0x40000000 | 0x10000000 | 0x80000 | 0x40000 | 0x10000 | 0x100 | 0x10 | 0x4 | 0x2
FILE_OPEN = 1
FILE_DELETE_ON_CLOSE = 0x1000
# What NtSetInformationFile sets of the handle alone: its position, its
# mode, a pipe's state, a mailslot's timeout, its completion port and its
# I/O priority. Every other class changes the file: its times and attributes
# (4), its name, links, size, extended attributes...
HANDLE_INFORMATION = {14, 16, 23, 27, 30, 43}


# Every way Windows starts a process ends in this call of ntdll's.
CHILD_STARTED = re.compile(r"^\w+:\w+:Call ntdll\.NtCreateUserProcess\(")
# Calls refused by name: those that remove, rename, save or load the
# registry's keys and values, which it keeps in the prefix's files (Wine's
# own start-up sets values, the same each time, but removes none); and one
# that Wine only pretends to make, which on Windows would make a link.
REFUSED = re.compile(r"^\w+:\w+:Call (?:ntdll\.Nt(?:Delete|DeleteValue|Rename|Save|SaveKeyEx|"
                     r"Restore|Load|LoadKeyEx|Replace|Unload)Key|KERNEL(?:32|BASE)\."
                     r"CreateSymbolicLink[AW])\(")


def changes_a_file(call, args):
    # Each argument as its 32 bits; the trace shows some with more.
    word = [int(arg, 16) & 0xFFFFFFFF for arg in args.split(",")]
    if call == "NtCreateFile":
        access, disposition, options = word[1], word[7], word[8]
        return bool(access & WRITE_ACCESS or disposition != FILE_OPEN
                    or options & FILE_DELETE_ON_CLOSE)
    if call == "NtOpenFile":
        return bool(word[1] & WRITE_ACCESS or word[5] & FILE_DELETE_ON_CLOSE)
    if call == "NtSetInformationFile":
        return word[4] not in HANDLE_INFORMATION
    return True


def windows_file_changes(case):
    """A run of the program under Wine, and its calls that change a file: of
    its own process, and of any other the trace shows as its own. A child
    that it starts fails too, as its work is not the program's to do."""
    result = run_alone(case.command(), capture_output=True, stdin=subprocess.DEVNULL,
                       env=dict(os.environ, WINEDEBUG="+pid,+relay"), timeout=120)
    trace = result.stderr.decode(errors="replace").splitlines()
    # Each line starts with its process; the program's come first. Wine's
    # server is up before the program starts (cmake/wine-run.sh), so no
    # process of Wine's own shows in the trace.
    ours = next(found[1] for line in trace if (found := re.match(r"(\w+):\w+:", line)))
    children = [f"starts a child process: {line}" for line in trace
                if line.startswith(f"{ours}:") and CHILD_STARTED.search(line)]
    refused = [line for line in trace if REFUSED.match(line)]
    return result, children + refused + [line for line in trace
                                         if (call := NT_FILE_CALL.match(line))
                                         and changes_a_file(*call.groups()[1:])]


def strace_or_skip():
    if shutil.which("strace") is None:
        missing("needs strace")
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"],
                           stderr=subprocess.PIPE, timeout=60)
    if probe.returncode != 0 and b"ptrace" in probe.stderr:
        missing("strace may not trace here")


def traced(log, calls):
    """The words that run a program, and each process it starts, under strace,
    which logs the given calls in log."""
    strace_or_skip()
    return ["strace", "-f", "-qq", "-o", log,
            "-e", "trace=" + ",".join("?" + call for call in calls)]


def failing_write(command, nth, error):
    """The words that run a program (the command's) whose nth write to its
    output fails."""
    strace_or_skip()
    # strace counts every write, a sanitizer's own and Wine's among them:
    # find which of them is the nth to the output, in a run without failures
    # into a pipe, as the runs with one have. The output is descriptor 1,
    # or under Wine one of its own: the one that the first line goes to.
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "log")
        dry = run_alone(["strace", "-qq", "-o", log, "-e", "trace=write", *command],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        stdin=subprocess.DEVNULL, env=untraceable_checks_off(), timeout=60)
        if dry.returncode != 0:
            raise AssertionError(f"the traced run failed: {dry.stderr.decode()}")
        with open(log) as f:
            writes = [line for line in f if line.startswith("write(")]
    first = re.compile(r'write\((\d+), "' + re.escape(expected_writes("")[0].decode()))
    output = next(found[1] for line in writes if (found := first.match(line)))
    when = [i for i, line in enumerate(writes, 1)
            if line.startswith(f"write({output}, ")][nth - 1]
    return ["strace", "-qq", "-o", os.devnull, "-e", "trace=write",
            "-e", f"inject=write:error={error}:when={when}"]


# Said in the machines' table as it is: Wine, not a missing option, rules it out.
NOT_UNDER_WINE = When(lambda options: not wine(options),
                      "the file-size limit is the host's, and its signal ends Wine: Windows has "
                      "neither, so the program cannot ignore it")


class FailedWrite(ExpectedOrError):
    """One write fails, the others do not: the count's alone, or one between."""

    @pytest.mark.options(NOT_UNDER_WINE)
    def test_last_write_file_too_large(self):
        # Only the count, the one write left for the exit, crosses the limit.
        # Whether the limit's signal is left as it comes or ignored, the
        # write fails and is reported.
        if resource is None:
            missing("needs resource limits")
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
        result = self.run_program(stdin=subprocess.DEVNULL, env=untraceable_checks_off(),
                     prefix=failing_write(self.command(), len(self.writes), "EPIPE"))
        self.assertEqual(result.stdout, b"".join(self.writes[:-1]))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_middle_write_fails(self):
        # Nothing is written after the failure, and its cause is kept. Wine
        # makes the host's EIO a Windows error the C runtime calls EINVAL.
        cause = errno.EINVAL if self.options.crlf else errno.EIO
        result = self.assert_write_error(cause, prefix=failing_write(self.command(), 45, "EIO"),
                                         stdout=subprocess.PIPE, env=untraceable_checks_off())
        self.assertEqual(result.stdout, b"".join(self.writes[:44]))


if __name__ == "__main__":
    # isolated_changes' own run, in its namespace: --isolated SCRATCH CHANGES COMMAND...
    if sys.argv[1:2] == ["--isolated"]:
        sys.exit(isolated(*sys.argv[2:4], sys.argv[4:]))
