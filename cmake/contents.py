#!/usr/bin/env python3
"""What a program contains from others, found from the map of its link and
from dpkg, and what a package must carry for it (docs/terms.md says why):

  contents.py built-using MAP        prints the .deb's Built-Using
  contents.py notices MAP FOLDER --licences copy|refer [--suffix .txt] --version V
                                      writes FOLDER/copyright: the project's terms, the
                                      conditions for what it carries, and the copyright files
                                      of the packages that hold what the link read
  contents.py release MAP FOLDER --name NAME --version V --cache DIR --tree TREE
                      --epoch TIME [--tool TOOL]... [--package PACKAGE]... [--commit C]
                      [--environment NAME=VALUE]... [--compiled FOLDER]...
                      [--make-program NINJA]
                                      beside the packages in FOLDER: the build's record of
                                      them, the C library's sources and the program's own;
                                      prints the names of the files it wrote there

A file the link read is an object it loaded, or an archive of which it took
a member. Its package is the one dpkg says holds it; the source that built
it is that package's, but for a cross package (`libc6-dev-arm64-cross`),
made from one source (`cross-toolchain-base`) out of another's: its contents'
source is the entry of its Built-Using that its version names
(`2.36-8cross1`: `glibc (= 2.36-8)`).
"""

import argparse
import fcntl
import glob
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The sources whose licence lets a static program be passed on under other
# terms only if it can be relinked (the LGPL's section 6): what they are, and
# the licence's text as Debian ships it.
RELINKED = {"glibc": ("the GNU C Library", "LGPL-2.1")}
# The archive whose members make such a library part of the program. A
# dynamic program takes only start-up files and small helpers of it, under
# the library's own exception, and loads the rest.
STATIC_PART = {"glibc": "libc.a"}
COMMON_LICENCES = "/usr/share/common-licenses"
# Debian publishes such a source whole in a package of its own too, made for
# building against; where the archive does not serve the source package,
# that package, at the same version, is the source.
SOURCE_PACKAGES = {"glibc": "glibc-source"}


def read_by_link(link_map):
    """The files outside the build that the link put into the program."""
    with open(link_map) as f:
        lines = f.read().splitlines()
    taken = set()
    # The map opens with the archive members the link took, one to a line
    # at the margin as ARCHIVE(MEMBER), each with why beneath it.
    if lines and lines[0].startswith("Archive member included"):
        for line in lines[1:]:
            if line and not line[0].isspace():
                if not line.startswith("/") and "(" not in line:
                    break
                taken.add(line[:line.index("(")] if "(" in line else line)
    loaded = [line[len("LOAD "):].strip() for line in lines if line.startswith("LOAD ")]
    if not loaded:
        raise SystemExit(f"{link_map}: names no file that the link read")
    build = os.path.realpath(os.path.dirname(link_map))
    taken = {os.path.realpath(path) for path in taken}
    read = set()
    for path in loaded:
        real = os.path.realpath(path)
        if not os.path.isabs(path) or real.startswith(build + os.sep) or not os.path.exists(real):
            continue  # the build's own, or LTO's parts of the program, gone with the link
        with open(real, "rb") as f:
            head = f.read(512)
        if head.startswith(b"!<arch>"):
            if real in taken:
                read.add(real)
        elif b"\0" in head:  # an object; a text is a linker script
            read.add(real)
    return sorted(read)


def dpkg_query(*words):
    return subprocess.run(["dpkg-query", *words], capture_output=True, text=True).stdout


def owners(paths):
    """The packages that hold each path, asked once for all, as dpkg is slow
    to start: the path's target's first, then the path's own where it is a
    link (dpkg may know a target still by its name from before /usr held
    /lib and /bin)."""
    aliases = {}
    for path in paths:
        real = os.path.realpath(path)
        aliases[path] = list(dict.fromkeys([real, re.sub(r"^/usr(?=/)", "", real), path]))
    holders = {}
    for line in dpkg_query("--search", *sorted({a for n in aliases.values() for a in n})
                           ).splitlines():
        if not line.startswith("diversion by "):
            names, path = line.split(": ", 1)
            holders[path] = names.split(", ")
    found = {}
    for path, names in aliases.items():
        held = [package for name in names for package in holders.get(name, [])]
        if held:
            found[path] = list(dict.fromkeys(held))
    return found


def packages(names):
    """What dpkg says of each installed package: its version, architecture,
    source and Built-Using."""
    shown = dpkg_query("--show", "--showformat",
                       "${binary:Package}|${Architecture}|${Version}|${source:Package}|"
                       "${source:Version}|${Built-Using}\n", *sorted(set(names)))
    found = {}
    for line in shown.splitlines():
        name, arch, version, source, source_version, using = line.split("|")
        entries = [re.fullmatch(r"(\S+) \(= (\S+)\)", part.strip()).groups()
                   for part in using.split(",") if part.strip()]
        found[name] = {"name": name.split(":")[0], "arch": arch, "version": version,
                       "source": (source, source_version), "using": entries}
    return found


def contents_source(package):
    """The source that built what the package holds: its own, or, for a cross
    package, the Built-Using entry whose version its own begins with."""
    if not package["using"]:
        return package["source"]
    version = package["version"]
    named = [entry for entry in package["using"]
             if version.startswith(entry[1]) and not version[len(entry[1]):][:1].isdigit()]
    if len(named) != 1:
        raise SystemExit(f"{package['name']} {version} was built using "
                         f"{package['using']}; its version names not one of them, so the "
                         "source of what it holds is not known")
    return named[0]


class Contents:
    """The files the link read, their packages, and those packages' sources."""

    def __init__(self, link_map):
        self.files = read_by_link(link_map)
        holders = owners(self.files)
        missing = [path for path in self.files if path not in holders]
        if missing:
            raise SystemExit(f"{', '.join(missing)}: the link read it, and no package holds "
                             "it, so neither its source nor its terms can be found")
        if not self.files:
            raise SystemExit(f"{link_map}: the link read no file of a package, "
                             "not even a C library")
        self.packages = packages(held[0] for held in holders.values())
        self.holder = {path: self.packages[held[0]] for path, held in holders.items()}

    def relinked(self):
        """The sources, at their versions, of the libraries that the program
        contains whole and so must be relinkable (RELINKED)."""
        static = {contents_source(self.holder[path]) for path in self.files
                  if os.path.basename(path) == STATIC_PART.get(
                      contents_source(self.holder[path])[0])}
        return sorted(static)

    def sources(self):
        """Each source once, with the one version that built what it gave."""
        found = {}
        for package in self.packages.values():
            source, version = contents_source(package)
            if found.setdefault(source, version) != version:
                raise SystemExit(f"the program holds {source} at two versions, "
                                 f"{found[source]} and {version}")
        return dict(sorted(found.items()))


def built_using(link_map):
    return ", ".join(f"{s} (= {v})" for s, v in Contents(link_map).sources().items())


def licence_names(text):
    """The common licences a copyright file refers to, by their file's name."""
    return {name.rstrip(".") for name in
            re.findall(re.escape(COMMON_LICENCES) + r"/([A-Za-z0-9][A-Za-z0-9.+_-]*)", text)
            if os.path.isfile(os.path.join(COMMON_LICENCES, name.rstrip(".")))}


def notices(link_map, folder, licences, suffix, version):
    contents = Contents(link_map)
    with open(os.path.join(TREE, "cmake", "debian", "copyright")) as f:
        text = f.read()
    # The copyright files, each once, with the packages and files it covers.
    covered = {}
    for path in contents.files:
        package = contents.holder[path]
        copyright_file = os.path.realpath(f"/usr/share/doc/{package['name']}/copyright")
        covered.setdefault(copyright_file, {}).setdefault(
            f"{package['name']} {package['version']}", []).append(os.path.basename(path))
    texts = {}
    for copyright_file in covered:
        with open(copyright_file) as f:
            texts[copyright_file] = f.read()
    names = set().union(*map(licence_names, texts.values()))
    relinked = [(source, version, *RELINKED[source]) for source, version in contents.relinked()]
    names.update(licence for *_, licence in relinked)
    def text_of(licence):
        if licences == "copy":
            return f"licences/{licence}{suffix} beside this file"
        return os.path.join(COMMON_LICENCES, licence)

    if licences == "copy":
        named = f", as NAME{suffix}" if suffix else ""
        where = (f"Where a text below names a licence in {COMMON_LICENCES}, that\n"
                 f"licence's text is in licences/ beside this file{named}.")
        os.makedirs(os.path.join(folder, "licences"), exist_ok=True)
        for name in sorted(names):
            shutil.copyfile(os.path.join(COMMON_LICENCES, name),
                            os.path.join(folder, "licences", name + suffix))
    else:
        where = f"The licences the texts below name are in {COMMON_LICENCES}."
    text += ("\n\nWhat the program contains from others\n"
             "=====================================\n\n"
             "The program is linked statically: it contains code of the libraries below,\n"
             "which the packages named with each hold. Their terms follow, as their\n"
             f"packages give them.\n{where}\n")
    for source, at, library, licence in relinked:
        text += (f"\n{library[0].upper()}{library[1:]}\n{'-' * len(library)}\n\n"
                 f"The program contains parts of {library} ({source} {at}), which is\n"
                 f"under the GNU Lesser General Public License, version 2.1, whose text\n"
                 f"is {text_of(licence)}.\n"
                 "These are the conditions under which the packages of palindromes may carry\n"
                 "other people's code; the terms above grant what they ask.\n"
                 "To relink it with a changed library, take, from where this package came:\n"
                 f"the library's source as Debian publishes it ({source}_{at}.dsc and\n"
                 "the files it names), and the program's own source at the release's commit\n"
                 f"(palindromes-{version}.tar.gz), from which it is made.\n")
    for copyright_file, held in covered.items():
        heading = "; ".join(f"{name}: {', '.join(sorted(set(files)))}"
                            for name, files in sorted(held.items()))
        text += f"\n\n{'=' * 72}\n{heading}\n{'=' * 72}\n\n{texts[copyright_file]}"
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "copyright" + suffix), "w") as f:
        f.write(text)


# The variables the compiler reads as it runs that change the bytes. CMake
# reads the flags at the first configure alone, which passes them on
# (packaging.cmake); SOURCE_DATE_EPOCH is always recorded.
BUILD_ENVIRONMENT = ("CPATH", "CPLUS_INCLUDE_PATH", "LIBRARY_PATH", "COMPILER_PATH",
                     "GCC_EXEC_PREFIX")


def compiled_from(build, folders, make_program):
    """The files outside the build that the compiles of the program's own
    objects read, as the compiler told the build: its depfiles, which Ninja
    keeps in its log, of the objects in FOLDERS (its targets' own)."""
    build = os.path.realpath(build)
    folders = tuple(folder.rstrip("/") + "/" for folder in folders)
    words = []
    if os.path.isfile(os.path.join(build, "build.ninja")):
        text = subprocess.run([make_program or "ninja", "-C", build, "-t", "deps"],
                              capture_output=True, text=True, check=True,
                              env={**os.environ, "LC_ALL": "C"}).stdout
        ours = False
        for line in text.splitlines():
            if line and not line[0].isspace():
                ours = line.startswith(folders)
            elif ours and line.strip():
                words.append(line.strip())
    else:
        # Makefiles keep each object's depfile beside it.
        for folder in folders:
            for path in glob.glob(os.path.join(build, folder, "**", "*.d"), recursive=True):
                with open(path) as f:
                    words += [word.rstrip(":") for word in
                              f.read().replace("\\\n", " ").split(":", 1)[-1].split()]
    if not words:
        raise SystemExit(f"{build}: the build keeps no record of what its compiles read")
    tree = os.path.realpath(TREE)
    return sorted({os.path.realpath(w) for w in words if os.path.isabs(w) and
                   not os.path.realpath(w).startswith((build + os.sep, tree + os.sep))})


def closure(own, names):
    """The installed packages NAMES are, with every installed package each
    depends on, however deep, and the essential ones, as Debian's own
    record names them. Each is name (or name:arch) -> (arch, version)."""
    shown = dpkg_query("--show", "--showformat",
                       "${db:Status-Abbrev}|${binary:Package}|${Architecture}|${Version}|"
                       "${Essential}|${Provides}|${Pre-Depends}, ${Depends}\n")
    by_name, fields = {}, {}
    for line in shown.splitlines():
        status, package, arch, version, essential, provides, depends = line.split("|", 6)
        if not status.startswith("ii"):
            continue
        fields[package] = (arch, version, essential == "yes", depends)
        for name in [package.split(":")[0]] + [
                p.split("(")[0].strip() for p in provides.split(",") if p.strip()]:
            by_name.setdefault(name, []).append(package)

    def resolve(name, arch):
        name, _, qualifier = name.partition(":")
        found = [p for p in by_name.get(name, [])
                 if qualifier in ("", "any") or fields[p][0] == qualifier]
        near = [p for p in found if fields[p][0] in (arch, "all")]
        return near or found

    todo = [p for p in names if p in fields]
    todo += [p for p, (_, _, essential, _) in fields.items() if essential]
    done = set()
    while todo:
        package = todo.pop()
        if package in done:
            continue
        done.add(package)
        arch, _, _, depends = fields[package]
        for alternatives in depends.split(","):
            for alternative in alternatives.split("|"):
                word = alternative.split("(")[0].split("[")[0].strip()
                if word:
                    todo += resolve(word, own if arch == "all" else arch)
    return {p: fields[p][:2] for p in done}


def served(pinned):
    """Those of the (name, version) pairs whose version apt's lists no
    longer offer: a clean root could not install them."""
    try:
        out = subprocess.run(["apt-cache", "madison", *sorted({n for n, _ in pinned})],
                             capture_output=True, text=True,
                             env={**os.environ, "LC_ALL": "C"}).stdout
    except OSError:
        return []  # no apt, as in a clean root: nothing is known of the archive

    offered = set()
    for line in out.splitlines():
        parts = [part.strip() for part in line.split("|")]
        if len(parts) == 3:
            offered.add((parts[0], parts[1]))
    if not offered:
        return []  # apt has no lists, as in a clean root
    return sorted((n, v) for n, v in pinned if (n.split(":")[0], v) not in offered)


def environment_field(env):
    """Environment's lines, as deb-buildinfo(5) quotes them: NAME="VALUE",
    a backslash before each quote of the value."""
    return "".join(f'\n {n}="' + v.replace('"', '\\"') + '"' for n, v in sorted(env.items()))


def record(contents, link_map, folder, name, version, tools, made, epoch, commit=None,
           environment=(), compiled=(), make_program=None):
    """The build's record, in the form of Debian's .buildinfo: the packages
    it made, with their checksums; the environment that changed their
    bytes; and the packages, at their versions, that hold what the compile
    and the link read and the tools that made and packed it, with all they
    depend on."""
    paths = set(contents.files) | set(
        compiled_from(os.path.dirname(link_map), compiled, make_program))
    # Python's modules, which packaging imports, beside Python itself.
    paths.update(os.path.realpath(module.__file__) for module in list(sys.modules.values())
                 if getattr(module, "__file__", None))
    for tool in tools:
        found = shutil.which(tool)
        # Each link on the way to it too: /usr/bin/c++, an alternative, is
        # g++'s /usr/bin/g++, a link to g++-12's.
        for _ in range(40):  # as the kernel follows at most
            if not found:
                break
            paths.add(os.path.normpath(os.path.abspath(found)))
            found = os.path.islink(found) and os.path.join(os.path.dirname(found),
                                                            os.readlink(found))
    # A file that several architectures' packages share (a header of
    # libc6-dev:amd64 and :arm64) is the machine's, else the builder's.
    def pick(held):
        chosen = {}
        for package in held:
            base, _, arch = package.partition(":")
            if base not in chosen or arch in (name, build_arch) and \
                    chosen[base].partition(":")[2] != name:
                chosen[base] = package
        return chosen.values()

    build_arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                text=True, check=True).stdout.strip()
    installed = closure(build_arch, {p for held in owners(sorted(paths)).values()
                                     for p in pick(held)})
    depends = sorted(
        f"{p.split(':')[0]}{'' if arch in ('all', build_arch) else ':' + arch} (= {at})"
        for p, (arch, at) in installed.items())
    gone = served([(d.split(" ")[0], d.split("= ")[1][:-1]) for d in depends])
    if gone:
        print("warning: the archive no longer serves "
              f"{', '.join(f'{n} {v}' for n, v in gone)}; no clean root can install the "
              "record's packages, so the release cannot be rebuilt from it", file=sys.stderr)
    sums = {"Md5": [], "Sha1": [], "Sha256": []}
    for path in sorted(made, key=os.path.basename):
        with open(path, "rb") as f:
            data = f.read()
        for kind, lines in sums.items():
            lines.append(f" {hashlib.new(kind.lower(), data).hexdigest()} {len(data)} "
                         f"{os.path.basename(path)}")
    env = dict(word.split("=", 1) for word in environment)
    env.update((n, os.environ[n]) for n in BUILD_ENVIRONMENT if n in os.environ)
    # The time the build took, given or not, gives the same bytes given.
    env["SOURCE_DATE_EPOCH"] = str(epoch)
    quoted = environment_field(env)
    text = (f"Format: 1.0\nSource: palindromes\nBinary: palindromes\nArchitecture: {name}\n"
            f"Version: {version}\n"
            + "".join(f"Checksums-{kind}:\n" + "\n".join(lines) + "\n"
                      for kind, lines in sums.items())
            + f"Build-Architecture: {build_arch}\n"
            # The sources' time, not the clock's: the record is reproducible too.
            f"Build-Date: {time.strftime('%a, %d %b %Y %H:%M:%S +0000', time.gmtime(epoch))}\n"
            + (f"Commit: {commit}\n" if commit else "")
            + "Installed-Build-Depends:\n" + ",\n".join(" " + d for d in depends) + "\n"
            f"Environment:{quoted}\n")
    out = f"palindromes_{version}_{name}.buildinfo"
    with open(os.path.join(folder, out), "w") as f:
        f.write(text)
    return out


def apt(cache, *words):
    """apt-get with lists of the cache's own, of the sources of what the
    system's apt installs from; so neither root nor a deb-src line of the
    system's is needed. apt checks every file against the archive's
    signed lists."""
    lists = os.path.join(cache, "apt")
    for folder in ("lists/partial", "cache/archives/partial"):
        os.makedirs(os.path.join(lists, folder), exist_ok=True)
    return subprocess.run(
        ["apt-get", "-q", "-o", f"Dir::Etc::SourceList={lists}/sources.list",
         "-o", "Dir::Etc::SourceParts=/nonexistent", "-o", f"Dir::State::Lists={lists}/lists",
         "-o", f"Dir::Cache={lists}/cache", "-o", "Debug::NoLocking=1", *words],
        cwd=cache, capture_output=True, text=True)


def fetch_source(cache, source, version):
    """A source package as Debian publishes it, into the cache unless it is
    there: the names of its .dsc and the files that names, or an error. One
    build at a time: apt runs here without its own locks, and two updating
    the same lists at once leave them unauthenticated."""
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(cache, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return fetch_unlocked(cache, source, version)


def fetch_unlocked(cache, source, version):
    dsc = f"{source}_{version.split(':')[-1]}.dsc"

    def files():
        with open(os.path.join(cache, dsc)) as f:
            text = f.read()
        listed = text.split("\nChecksums-Sha256:\n", 1)[1]
        names = []
        for line in listed.splitlines():
            if not line.startswith(" "):
                break
            names.append(line.split()[2])
        return [dsc, *names]

    whole = f"{SOURCE_PACKAGES.get(source)}_{version.split(':')[-1]}_all.deb"
    if os.path.isfile(os.path.join(cache, dsc)) and \
            all(os.path.isfile(os.path.join(cache, name)) for name in files()):
        return files(), None
    if os.path.isfile(os.path.join(cache, whole)):
        return [whole], None
    os.makedirs(os.path.join(cache, "apt"), exist_ok=True)
    # The lists are brought up to date when they are older than the system's,
    # which name what is installed.
    lists = os.path.join(cache, "apt", "lists")
    system = glob.glob("/var/lib/apt/lists/*Release")
    if not glob.glob(os.path.join(lists, "*Sources*")) or \
            max(map(os.path.getmtime, system), default=0) > os.path.getmtime(lists):
        targets = subprocess.run(["apt-get", "indextargets", "--format",
                                  "$(REPO_URI) $(RELEASE) $(COMPONENT)", "Identifier: Packages"],
                                 capture_output=True, text=True).stdout
        with open(os.path.join(cache, "apt", "sources.list"), "w") as f:
            f.writelines(f"deb-src {line}\n" for line in sorted(set(targets.splitlines())))
        done = apt(cache, "update")
        if done.returncode != 0:
            return [], f"apt-get update: {done.stdout[-2000:]}{done.stderr}"
        os.utime(lists)
    # A source the archive did not serve is asked for again only once the
    # lists have changed.
    missing = os.path.join(cache, dsc + ".missing")
    if os.path.isfile(missing) and os.path.getmtime(missing) >= os.path.getmtime(lists):
        # What it did serve goes beside all the same: the .dsc, which names
        # the rest by its checksums, and the files it could fetch.
        there = []
        if os.path.isfile(os.path.join(cache, dsc)):
            there = [name for name in files() if os.path.isfile(os.path.join(cache, name))]
        with open(missing) as f:
            return there, f.read()
    done = apt(cache, "source", "--download-only", f"{source}={version}")
    if done.returncode != 0 and source in SOURCE_PACKAGES:
        # From the system's own lists, which apt checks it against as well.
        fallback = subprocess.run(
            ["apt-get", "-q", "download", f"{SOURCE_PACKAGES[source]}={version}"],
            cwd=cache, capture_output=True, text=True)
        if fallback.returncode == 0:
            return [whole], None
        done.stderr += f"apt-get download: {fallback.stdout[-2000:]}{fallback.stderr}"
    if done.returncode != 0:
        with open(missing, "w") as f:
            f.write(f"apt-get source: {done.stdout[-2000:]}{done.stderr}")
        return fetch_unlocked(cache, source, version)
    return files(), None


def source_archive(tree, folder, version, epoch):
    """The program's own source, the files git has or would add, as a
    tar.gz whose bytes depend only on them and on the sources' time."""
    try:
        listed = subprocess.run(["git", "-C", tree, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit(f"{tree}: git lists the program's source, which relinking it needs "
                         f"beside the packages, and it could not: {error}")
    name = f"palindromes-{version}.tar.gz"
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path in sorted(filter(None, listed.decode().split("\0"))):
            full = os.path.join(tree, path)
            if not os.path.isfile(full):
                continue  # deleted, not yet committed
            info = tarfile.TarInfo(f"palindromes-{version}/{path}")
            info.mode = 0o755 if os.stat(full).st_mode & 0o111 else 0o644
            info.mtime = epoch
            info.size = os.path.getsize(full)
            with open(full, "rb") as f:
                tar.addfile(info, f)
    with gzip.GzipFile(os.path.join(folder, name), "wb", compresslevel=9, mtime=0) as f:
        f.write(out.getvalue())
    return name


def release(link_map, folder, name, version, cache, tree, epoch, tools, made, commit=None,
            environment=(), compiled=(), make_program=None):
    """Beside the packages: the record, the relinked libraries' sources and
    the program's; the names of what it wrote, for SHA256SUMS."""
    contents = Contents(link_map)
    written = [record(contents, link_map, folder, name, version, tools, made, epoch, commit,
                      environment, compiled, make_program)]
    relinked = contents.relinked()
    if relinked:
        written.append(source_archive(tree, folder, version, epoch))
    for source, at in relinked:
        files, error = fetch_source(cache, source, at)
        if error:
            # The package is made all the same, and the test of what lies
            # beside it fails, naming what is missing.
            print(f"warning: no source of {source} {at} beside the packages: {error}",
                  file=sys.stderr)
        for file in files:
            there = os.path.join(folder, file)
            if not os.path.exists(there):
                try:
                    os.link(os.path.join(cache, file), there)
                except OSError:
                    shutil.copyfile(os.path.join(cache, file), there)
            written.append(file)
    return written


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = options.add_subparsers(dest="command", required=True)
    commands.add_parser("built-using").add_argument("map")
    notice = commands.add_parser("notices")
    notice.add_argument("map")
    notice.add_argument("folder")
    notice.add_argument("--licences", choices=["copy", "refer"], required=True)
    notice.add_argument("--suffix", default="")
    notice.add_argument("--version", required=True)
    made = commands.add_parser("release")
    made.add_argument("map")
    made.add_argument("folder")
    for option in ("--name", "--version", "--cache", "--tree"):
        made.add_argument(option, required=True)
    made.add_argument("--epoch", type=int, required=True)
    made.add_argument("--tool", action="append", default=[], dest="tools")
    made.add_argument("--package", action="append", default=[], dest="packages",
                      help="a package the record is of; it may still lie in CPack's folder")
    made.add_argument("--commit", help="the commit the packages were built from")
    made.add_argument("--environment", action="append", default=[], metavar="NAME=VALUE",
                      help="a variable configure read that changes the bytes")
    made.add_argument("--compiled", action="append", default=[], metavar="FOLDER",
                      help="a folder of the build that holds objects of the program")
    made.add_argument("--make-program", help="the build's Ninja, which keeps what compiles read")
    args = options.parse_args()
    if args.command == "built-using":
        print(built_using(args.map))
    elif args.command == "notices":
        notices(args.map, args.folder, args.licences, args.suffix, args.version)
    else:
        print("\n".join(release(args.map, args.folder, args.name, args.version, args.cache,
                                args.tree, args.epoch, args.tools, args.packages, args.commit,
                                args.environment, args.compiled, args.make_program)))


if __name__ == "__main__":
    main()
