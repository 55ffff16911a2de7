#!/usr/bin/env python3
"""What a program contains from others, found from the map of its link and
from dpkg, and what a package must carry for it (docs/terms.md says why):

  contents.py built-using MAP        prints the .deb's Built-Using
  contents.py notices MAP FOLDER --licences copy|refer [--suffix .txt] --version V --cache DIR
                                      writes FOLDER/copyright: the project's terms, the
                                      conditions for what it carries, the sources the cache
                                      DIR holds of it, and the copyright files of the packages
                                      that hold what the link read
  contents.py declared-root --control CONTROL --host ARCH [--profiles P] --admindir DIR
                                      writes DIR/status: the installed packages a clean root
                                      of CONTROL's Build-Depends holds, which the record names
  contents.py fetch MAP --cache DIR  fetches into DIR, from Debian's archive, the sources
                                      that a release of the program carries; only it
                                      needs the network
  contents.py release MAP FOLDER --version V --cache DIR --tree TREE --epoch TIME
                      [--commit C]
                                      beside the packages in FOLDER: the sources the cache
                                      DIR holds of what the program contains, and the
                                      program's own; prints the names of the files it
                                      wrote there

A file the link read is an object it loaded, or an archive of which it took
a member. Its package is the one dpkg says holds it; the source that built
it is that package's, but for a cross package (`libc6-dev-arm64-cross`),
made from one source (`cross-toolchain-base`) out of another's: its contents'
source is the entry of its Built-Using that its version names
(`2.36-8cross1`: `glibc (= 2.36-8)`).
"""

import argparse
import fcntl
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import textwrap

from debian.copyright import Copyright, Error as CopyrightError, format_multiline
from debian.deb822 import Dsc, Release, Sources

from facts import C_LOCALE

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The sources whose licence lets a static program be passed on under other
# terms only if it can be relinked (the LGPL's section 6): what they are, and
# the licence as the library's own notice gives it (2.1 "or any later
# version"), whose text Debian ships without the "+".
RELINKED = {"glibc": ("the GNU C Library", "LGPL-2.1+")}
# The archive whose members make such a library part of the program. A
# dynamic program takes only start-up files and small helpers of it, under
# the library's own exception, and loads the rest.
STATIC_PART = {"glibc": "libc.a"}
COMMON_LICENCES = "/usr/share/common-licenses"
# The keys that sign the archive's Release files, which every source's sum
# comes down from.
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def read_by_link(link_map):
    """The files outside the build that the link put into the program."""
    with open(link_map) as f:
        lines = f.read().splitlines()
    build = os.path.realpath(os.path.dirname(link_map))
    taken = set()
    # The map may open with the archive members the link took: a heading, in
    # the linker's language, then one to a line at the margin as
    # ARCHIVE(MEMBER), each with why beneath it. They are known by that form,
    # not by the heading's words.
    for line in lines[1:]:
        if line and not line[0].isspace():
            archive = line[:line.index("(")] if line.endswith(")") and "(" in line else ""
            if not archive or not os.path.isfile(os.path.join(build, archive)):
                break
            taken.add(archive)
    loaded = [line[len("LOAD "):].strip() for line in lines if line.startswith("LOAD ")]
    if not loaded:
        raise SystemExit(f"{link_map}: names no file that the link read")
    taken = {os.path.realpath(os.path.join(build, path)) for path in taken}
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
            elif os.path.basename(real) in STATIC_PART.values():
                # A library the program would hold whole, loaded and never
                # taken: the map's list of members went unread, and its
                # terms would be lost.
                raise SystemExit(f"{link_map}: the link loaded {real}, and no member of it is "
                                 "read from the map")
        elif b"\0" in head:  # an object; a text is a linker script
            read.add(real)
    return sorted(read)


def dpkg_query(*words):
    try:
        return subprocess.run(["dpkg-query", *words], capture_output=True, text=True,
                              env=C_LOCALE).stdout
    except OSError as error:
        raise SystemExit(f"dpkg-query names the packages that hold what the program contains, "
                         f"and it could not run: {error}")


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

    def shipped(self):
        """The source packages a release carries beside its packages: the
        source of each file the link read, as Built-Using names it, and for
        a cross package (one whose contents' source is not its own) the cross
        toolchain's too, whose scripts controlled the compilation."""
        found = set(self.sources().items())
        found.update(package["source"] for package in self.packages.values()
                     if contents_source(package) != package["source"])
        return sorted(found)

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
    """Every source whose binary packages the program took in: for a cross
    package, its own (the cross toolchain's) beside its contents'."""
    shipped = Contents(link_map).shipped()
    twice = sorted({s for s, _ in shipped if [n for n, _ in shipped].count(s) > 1})
    if twice:
        raise SystemExit(f"the program holds {', '.join(twice)} at two versions")
    return ", ".join(f"{s} (= {v})" for s, v in shipped)


def licence_names(text, where):
    """The common licences a copyright file refers to, by their file's name;
    each must be there, for a package carries every licence it names."""
    names = {name.rstrip(".") for name in
             re.findall(re.escape(COMMON_LICENCES) + r"/([A-Za-z0-9][A-Za-z0-9.+_-]*)", text)}
    for name in sorted(names):
        if not os.path.isfile(os.path.join(COMMON_LICENCES, name)):
            raise SystemExit(f"{where} names {COMMON_LICENCES}/{name}, which is not there")
    return names


def beside_text(shipped, cache):
    """The copyright's words for the sources that stand beside the packages,
    each file by its name, and what of them the release lacks."""
    text = ("Beside this package, where it came from, stand these sources, as Debian\n"
            "publishes them, of what the program contains and of the scripts that\n"
            "built it, each in SHA256SUMS:\n\n")
    with locked(cache, exclusive=False):
        found = [held(cache, source, at) for source, at in shipped]
    for (source, at), (files, lacking) in zip(shipped, found):
        line = f"{source} {at}: {', '.join(files)}." if files else f"{source} {at}:"
        if lacking:
            line += (f" This release lacks {', '.join(lacking)}: the fetching step (the "
                     "build's target 'sources') did not get it from the archive.")
        text += textwrap.fill(line, 76, initial_indent="- ", subsequent_indent="  ",
                              break_long_words=False, break_on_hyphens=False) + "\n"
    return text


def linked_dynamically(link_map):
    """Whether the link loaded a shared library, as the map names it."""
    with open(link_map) as f:
        return bool(re.search(r"^LOAD \S+\.so(\.\d+)*$", f.read(), re.M))


def machine_readable(text, where):
    """The copyright file TEXT, read as Debian's tools read it (DEP-5)."""
    try:
        return Copyright(text.splitlines(), strict=True)
    except (CopyrightError, ValueError) as error:
        raise SystemExit(f"{where}: not machine-readable (DEP-5): {error}")


def notices(link_map, folder, licences, suffix, version, cache):
    """The copyright file, machine-readable (DEP-5): the project's terms, a
    paragraph of the program, saying what it contains from others and what
    stands beside it, and a licence paragraph for each notice that follows
    from that."""
    contents = Contents(link_map)
    own = os.path.join(TREE, "cmake", "debian", "copyright")
    with open(own) as f:
        text = f.read().rstrip("\n") + "\n"
    holder = machine_readable(text, own).find_files_paragraph("palindromes").copyright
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
    names = set().union(*(licence_names(text, path) for path, text in texts.items()))
    relinked = [(source, version, *RELINKED[source]) for source, version in contents.relinked()]
    names.update(licence.rstrip("+") for *_, licence in relinked)

    def text_of(licence):
        if licences == "copy":
            return f"licences/{licence}{suffix} beside this file"
        return os.path.join(COMMON_LICENCES, licence)

    if licences == "copy":
        named = f", as NAME{suffix}" if suffix else ""
        where = (f"Where a notice names a licence in {COMMON_LICENCES}, that licence's "
                 f"text is in licences/ beside this file{named}.")
        os.makedirs(os.path.join(folder, "licences"), exist_ok=True)
        for name in sorted(names):
            shutil.copyfile(os.path.join(COMMON_LICENCES, name),
                            os.path.join(folder, "licences", name + suffix))
    else:
        where = f"The licences the notices name are in {COMMON_LICENCES}."
    # Each notice is the licence paragraph of the first package it covers.
    notice = {path: min(held).split(" ")[0] for path, held in covered.items()}
    if linked_dynamically(link_map):
        how = ("The program is linked dynamically: it contains the start-up code and "
               "small helpers of the libraries below, and loads the rest.")
    else:
        how = "The program is linked statically: it contains code of the libraries below."
    said = "; ".join(f"{name}: {', '.join(sorted(set(files)))}"
                     for held in covered.values() for name, files in sorted(held.items()))
    comment = (f"{how} The link read these packages' files: "
               f"{said}. Each package's notice follows, in the licence paragraph named "
               f"after the package, as the package gives it. {where}")
    comment = textwrap.fill(comment, 76, break_long_words=False, break_on_hyphens=False)
    comment += "\n\n" + beside_text(contents.shipped(), cache)
    terms = " and ".join(["palindromes", *(licence for *_, licence in relinked),
                          *notice.values()])
    text += (f"\nFiles: */palindromes */palindromes.exe\n"
             f"Copyright: {holder}\n the holders that each notice below names\n"
             f"License: {terms}\nComment:{format_multiline(chr(10) + comment)}\n")
    for source, at, library, licence in relinked:
        body = (f"The program contains parts of {library} ({source} {at}), which is under "
                "the GNU Lesser General Public License, version 2.1, or (at your option) "
                f"any later version, whose text is {text_of(licence.rstrip('+'))}. "
                "These are the conditions under which the packages of palindromes may carry "
                "other people's code; the terms above grant what they ask. To relink it with "
                "a changed library, take, from where this package came, the library's source "
                "(above), and the program's own source at the release's commit "
                f"(palindromes-{version}.tar.gz), from which it is made.")
        text += (f"\nLicense: {licence}\n "
                 + format_multiline(textwrap.fill(body, 76, break_long_words=False,
                                                  break_on_hyphens=False)) + "\n")
    for copyright_file, name in notice.items():
        text += f"\nLicense: {name}\n{format_multiline(chr(10) + texts[copyright_file])[1:]}\n"
    machine_readable(text, "the copyright file made of it")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "copyright" + suffix), "w") as f:
        f.write(text)


# apt's options to give up at once on a host that does not answer.
APT_GIVES_UP = ["-o", "Acquire::Retries=0", "-o", "Acquire::http::Timeout=15",
                "-o", "Acquire::https::Timeout=15"]


def apt(cache, *words, tool="apt-get"):
    """apt with lists of the cache's own, of the sources of what the system's
    apt installs from; so neither root nor a deb-src line of the system's is
    needed. apt checks every file it fetches against the archive's signed
    lists. A host that does not answer is given up on at once, so that a
    fetch offline ends within a minute."""
    cache = os.path.abspath(cache)
    lists = os.path.join(cache, "apt")
    for folder in ("lists/partial", "cache/archives/partial", "parts"):
        os.makedirs(os.path.join(lists, folder), exist_ok=True)
    return subprocess.run(
        [tool, "-q", "-o", f"Dir::Etc::SourceList={lists}/sources.list",
         "-o", f"Dir::Etc::SourceParts={lists}/parts", "-o", f"Dir::State::Lists={lists}/lists",
         "-o", f"Dir::Cache={lists}/cache", "-o", "Debug::NoLocking=1",
         *APT_GIVES_UP,
         # Read as it is, so that another user may read the cache too.
         "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache=", *words],
        cwd=cache, capture_output=True, text=True, env=C_LOCALE)


def release_sums(path, keyring):
    """The SHA-256 of each index the Release file PATH names, read from what
    its signature covers, once gpgv finds that signature good by KEYRING."""
    try:
        done = subprocess.run(["gpgv", "--keyring", keyring, "--output", "-", path],
                              capture_output=True, env=C_LOCALE)
    except OSError as error:
        raise SystemExit(f"gpgv checks the archive's signature, and it could not run: {error}")
    if done.returncode != 0:
        said = [line for line in done.stderr.decode(errors="replace").splitlines()
                if "BAD" in line or "No public key" in line or "not" in line]
        raise SystemExit(f"{path}: its signature is not good by {keyring} "
                         f"({(said or ['gpgv: exit status %d' % done.returncode])[-1]}); "
                         "fetch the sources again")
    return {entry["name"]: entry["sha256"]
            for entry in Release(done.stdout.decode())["SHA256"]}


_INDEXES = {}


def indexes(cache, keyring):
    """The stanzas of the Sources indexes apt keeps in the cache, by source:
    each index only once its sum is the one its Release's signature covers.
    Read once, as they are large."""
    key = (os.path.abspath(cache), keyring)
    if key in _INDEXES:
        return _INDEXES[key]
    lists = os.path.join(cache, "apt", "lists")
    names = sorted(os.listdir(lists)) if os.path.isdir(lists) else []
    releases = [name.removesuffix("_InRelease") for name in names
                if name.endswith("_InRelease")]
    found = {}
    for name in names:
        if "_source_Sources" not in name:
            continue
        path = os.path.join(lists, name)
        signed = [r for r in releases if name.startswith(r + "_")]
        if not signed:
            raise SystemExit(f"{path}: no signed Release (InRelease) beside it names it; "
                             "fetch the sources again")
        release = os.path.join(lists, signed[0] + "_InRelease")
        # apt keeps main/source/Sources as ..._main_source_Sources.lz4.
        listed = re.sub(r"\.(lz4|gz|xz|bz2|zst)$", "",
                        name[len(signed[0]) + 1:]).replace("_", "/")
        digest = release_sums(release, keyring).get(listed)
        if digest is None:
            raise SystemExit(f"{path}: {release} signs no sum for {listed}; fetch the sources "
                             "again")
        data = subprocess.run(["/usr/lib/apt/apt-helper", "cat-file", path],
                              capture_output=True, check=True).stdout
        if hashlib.sha256(data).hexdigest() != digest:
            raise SystemExit(f"{path}: its SHA-256 is {hashlib.sha256(data).hexdigest()}, not "
                             f"the {digest} that {release} signs for {listed}; fetch the "
                             "sources again")
        for stanza in data.split(b"\n\n"):
            if stanza.startswith(b"Package: "):
                source = stanza[len(b"Package: "):stanza.find(b"\n")].decode()
                found.setdefault(source, []).append((path, stanza))
    _INDEXES[key] = found
    return found


def index(cache, source, version, keyring=None):
    """The files of SOURCE at VERSION, each name with its SHA-256, as the
    signed Sources index in the cache lists them: (the index, the files);
    None where it lists no such version (or the cache has no index)."""
    for path, stanza in indexes(cache, keyring or KEYRING).get(source, []):
        fields = Sources(stanza.decode())
        if fields["Version"] == version:
            return path, {entry["name"]: entry["sha256"] for entry in fields["Checksums-Sha256"]}
    return None


def checked(cache, name, digest, by):
    """Whether the cache holds NAME; it fails where it holds another file
    under that name than the one BY gives the sum of."""
    path = os.path.join(cache, name)
    if not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        found = hashlib.sha256(f.read()).hexdigest()
    if found != digest:
        raise SystemExit(f"{path}: its SHA-256 is {found}, not the {digest} that {by} gives, "
                         "so it is not the file of that name; remove it, and fetch the sources "
                         "again")
    return True


def held(cache, source, version, keyring=None):
    """What of SOURCE at VERSION the cache holds, each file checked down the
    chain the archive signs, never trusted by its name: the Release file's
    signature, the Sources index's sum in it, the .dsc's in that, each
    file's in the .dsc. The files, and those that the cache lacks."""
    dsc = f"{source}_{version.split(':')[-1]}.dsc"
    found = index(cache, source, version, keyring)
    if found is None:
        return [], [dsc]
    where, listed = found
    if dsc not in listed:
        raise SystemExit(f"{where}: lists {source} {version} without {dsc}")
    if not checked(cache, dsc, listed[dsc], where):
        return [], [dsc, *sorted(name for name in listed if name != dsc)]
    with open(os.path.join(cache, dsc)) as f:
        named = {entry["name"]: entry["sha256"] for entry in Dsc(f)["Checksums-Sha256"]}
    there = [dsc] + [name for name, digest in named.items()
                     if checked(cache, name, digest, os.path.join(cache, dsc))]
    return there, [name for name in named if name not in there]


def locked(cache, exclusive=True):
    """One build at a time fetches, and none reads the cache meanwhile: apt
    runs without its own locks, two updating the same lists at once leave
    them unauthenticated, and a file being fetched is not yet whole. A user
    who cannot write the cache reads it, as it is."""
    os.makedirs(cache, exist_ok=True)
    path = os.path.join(cache, "lock")
    try:
        lock = open(path, "a")
    except PermissionError:
        lock = open(path) if os.path.exists(path) else open(os.devnull)
    fcntl.flock(lock, fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH)
    return lock


# Where its own user cannot reach the cache (a tree under /root), apt
# says so and fetches as root: that is no failure.
UNSANDBOXED = re.compile(r"[NW]: Download is performed unsandboxed as root ")


def errors(done):
    """apt's lines of error, first those that say what it could not fetch."""
    lines = (done.stdout + done.stderr).splitlines()
    fetching = [line for line in lines if re.match(r"[EW]: Failed to fetch ", line)]
    return fetching + [line for line in lines if line.startswith(("E:", "Err:"))]


def failure(done):
    """apt's first line that says what it could not fetch, and from where."""
    lines = [line for line in (done.stdout + done.stderr).splitlines()
             if not UNSANDBOXED.match(line)]
    said = errors(done) + [line for line in lines if line.startswith("W:")]
    first = (said or lines or [f"exit status {done.returncode}"])[0]
    return re.sub(r"^[EW]: |\s+(?=\s)", "", first)


def fetch(link_map, cache):
    """Fetches into the cache, from Debian's archive, every source a release
    of the program carries beside its packages (Contents.shipped). It alone
    reaches the network; it fails in one line naming what it could not
    fetch, and from where."""
    needed = Contents(link_map).shipped()
    with locked(cache):
        # Each checked, so that a wrong file fails here, before any fetching.
        if not any([held(cache, *source)[1] for source in needed]):
            return
        targets = subprocess.run(["apt-get", "indextargets", "--format",
                                  "$(REPO_URI) $(RELEASE) $(COMPONENT)", "Identifier: Packages"],
                                 capture_output=True, text=True, check=True,
                                 env=C_LOCALE).stdout
        if not targets.strip():
            raise SystemExit("apt names no archive to fetch the sources from: "
                             "its lists are empty (apt-get update)")
        os.makedirs(os.path.join(cache, "apt"), exist_ok=True)
        with open(os.path.join(cache, "apt", "sources.list"), "w") as f:
            f.writelines(f"deb-src {line}\n" for line in sorted(set(targets.splitlines())))
        # apt says it updated even where it reached no host; any line of
        # error means this index is not the archive's of now.
        done = apt(cache, "update")
        if done.returncode != 0 or errors(done):
            raise SystemExit(f"the archive's index of sources could not be fetched: "
                             f"{failure(done)}")
        # The chain is checked again on the lists just fetched.
        _INDEXES.clear()
        unfetched = []
        for source, version in needed:
            if not held(cache, source, version)[1]:
                continue
            why = "the archive's Sources index lists no such version"
            if index(cache, source, version) is not None:
                why = failure(apt(cache, "source", "--only-source", "--download-only",
                                  f"{source}={version}"))
            # What the archive did not serve is named here, and in the
            # copyright of each package made without it.
            lacking = held(cache, source, version)[1]
            if lacking:
                unfetched.append(f"{', '.join(lacking)} ({why})")
        if unfetched:
            raise SystemExit(f"the archive did not serve {'; '.join(unfetched)}")


# The file a source archive carries that names its commit, the commit's
# time, and each file with its mode and SHA-256, one a line:
#   commit ID / time SECONDS / MODE SHA256 PATH...
# A tree unpacked from the archive is known by it, without git.
COMMIT_FILE = "COMMIT"


def commit_file(tree):
    """What the tree's COMMIT says: (commit, time, [(mode, sha256, path)]),
    or None where it has none."""
    try:
        with open(os.path.join(tree, COMMIT_FILE)) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    commit, time = lines[0].removeprefix("commit "), int(lines[1].removeprefix("time "))
    return commit, time, [tuple(line.split(" ", 2)) for line in lines[2:]]


# The file that git archive fills in, by its export-subst attribute, with
# the commit it archives, that commit's time and its tree, a line each
# (word, then placeholder); the commit holds the placeholders.
ARCHIVED_FILE = "cmake/archived-commit"
ARCHIVED = {"commit": "%H", "time": "%ct", "tree": "%T"}


def git(tree, *words, env=C_LOCALE, data=None):
    return subprocess.run(["git", "-C", tree, *words], capture_output=True, check=True,
                          env=env, input=data).stdout


def archived_files(tree):
    """In a tree that git archive made: its commit, the commit's files, as
    (mode, path, bytes), and its time, once git finds that the tree, with
    its ARCHIVED_FILE as committed, is the commit's tree; None in any other
    tree."""
    try:
        with open(os.path.join(tree, ARCHIVED_FILE)) as f:
            said = dict(line.split(" ", 1) for line in f.read().splitlines())
    except (FileNotFoundError, ValueError):
        return None
    if said.keys() != ARCHIVED.keys() or not all(re.fullmatch(r"[0-9a-f]+", said[word])
                                                 for word in ARCHIVED):
        return None  # not filled in: not made by git archive
    commit = said["commit"]
    committed = "".join(f"{word} $Format:{placeholder}$\n"
                        for word, placeholder in ARCHIVED.items()).encode()
    # An index of the tree's files, as git adds them, by the tree's own
    # .gitignore alone: nothing of the builder's configuration.
    with tempfile.TemporaryDirectory() as repository:
        env = {**C_LOCALE, "GIT_DIR": repository, "GIT_WORK_TREE": tree, "HOME": repository,
               "GIT_CONFIG_NOSYSTEM": "1"}
        env.pop("XDG_CONFIG_HOME", None)
        try:
            git(tree, "init", "-q", env=env)
            git(tree, "add", "-A", env=env)
            blob = git(tree, "hash-object", "-w", "--stdin", env=env, data=committed)
            git(tree, "update-index", "--cacheinfo", f"100644,{blob.decode().strip()},"
                f"{ARCHIVED_FILE}", env=env)
            made = git(tree, "write-tree", env=env).decode().strip()
            listed = git(tree, "ls-files", "-s", "-z", env=env).decode()
        except (OSError, subprocess.CalledProcessError) as error:
            raise SystemExit(f"{tree}: git checks that this tree, which git archive made, is "
                             f"commit {commit}, and it could not: {error}")
    if made != said["tree"]:
        raise SystemExit(f"{tree}: not the tree of commit {commit}, which git archive made it "
                         f"from: a file was changed, added or removed since")
    files = []
    for entry in filter(None, listed.split("\0")):
        mode, path = entry.split(" ", 1)[0], entry.split("\t", 1)[1]
        if mode not in ("100644", "100755"):
            raise SystemExit(f"{commit}: {path}: neither a file nor a folder")
        with open(os.path.join(tree, path), "rb") as f:
            files.append((mode[3:], path, f.read()))
    return commit, files, int(said["time"])


def commit_files(tree, commit):
    """The commit's files, as (mode, path, bytes), and its time: from git in
    a checkout, where the working tree's changes are left out, and said;
    else from a tree unpacked from the source archive or made by git
    archive, which must hold them unchanged. Each holds ARCHIVED_FILE as git
    archive fills it in."""
    if os.path.exists(os.path.join(tree, ".git")):
        try:
            archive = git(tree, "archive", "--format=tar", commit)
            time = int(git(tree, "log", "-1", "--format=%ct", commit))
            changed = git(tree, "status", "--porcelain", "-z", "--no-renames",
                          "--untracked-files=all").decode()
        except (OSError, subprocess.CalledProcessError) as error:
            raise SystemExit(f"{tree}: git gives the files of commit {commit}, which relinking "
                             f"the program needs beside the packages, and it could not: {error}")
        files = []
        with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
            for member in tar.getmembers():
                if member.isfile():
                    files.append(("755" if member.mode & 0o111 else "644", member.name,
                                  tar.extractfile(member).read()))
                elif not member.isdir():
                    raise SystemExit(f"{commit}: {member.name}: neither a file nor a folder")
        if any(path == COMMIT_FILE for _, path, _ in files):
            raise SystemExit(f"{commit} holds a {COMMIT_FILE} of its own, the name of the one "
                             "its source archive adds")
        left = [entry[3:] for entry in changed.split("\0") if entry]
        if left:
            print(f"The program's source archive is commit {commit}; the working tree's "
                  f"changes are left out of it: {', '.join(left)}", file=sys.stderr)
        return files, time
    listed = commit_file(tree)
    if listed is None:
        archived = archived_files(tree)
        if archived is None:
            raise SystemExit(f"{tree}: neither a git checkout, a source archive (no "
                             f"{COMMIT_FILE}) nor a tree that git archive made, so its files at "
                             "the commit are not known")
        named, files, time = archived
        if named != commit:
            raise SystemExit(f"{tree}/{ARCHIVED_FILE} names commit {named}, not {commit}: "
                             "configure again")
        return files, time
    named, time, entries = listed
    if named != commit:
        raise SystemExit(f"{tree}/{COMMIT_FILE} names commit {named}, not {commit}: configure "
                         "again")
    files = []
    for mode, digest, path in entries:
        with open(os.path.join(tree, path), "rb") as f:
            data = f.read()
        if hashlib.sha256(data).hexdigest() != digest:
            raise SystemExit(f"{os.path.join(tree, path)}: changed since commit {commit}, whose "
                             "files the program's source archive holds")
        files.append((mode, path, data))
    return files, time


def source_archive(tree, folder, version, epoch, commit):
    """The program's own source: the commit's files and COMMIT, as a tar.gz
    whose bytes depend only on them and on the sources' time."""
    if not commit:
        raise SystemExit("The commit of the program's source archive is not known: configure "
                         "found neither git in a checkout nor the archive's COMMIT")
    files, time = commit_files(tree, commit)
    listing = [f"commit {commit}", f"time {time}"]
    listing += [f"{mode} {hashlib.sha256(data).hexdigest()} {path}" for mode, path, data in files]
    files.append(("644", COMMIT_FILE, "\n".join(listing).encode() + b"\n"))
    name = f"palindromes-{version}.tar.gz"
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for mode, path, data in sorted(files, key=lambda file: file[1]):
            info = tarfile.TarInfo(f"palindromes-{version}/{path}")
            info.mode = int(mode, 8)
            info.mtime = epoch
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    with gzip.GzipFile(os.path.join(folder, name), "wb", compresslevel=9, mtime=0) as f:
        f.write(out.getvalue())
    return name


# What dpkg-genbuildinfo records is every installed package its closure of
# Build-Depends reaches, every alternative of each choice among them:
# libtool's `gcc | c-compiler` would name each other compiler the builder
# has. A clean root of the declared build holds, at each choice, the first
# alternative installed, as apt takes it; the record is read from a status
# of those packages alone, so that what else the builder installed stays
# out of it.

def status_paragraphs(path):
    """Each installed package's paragraph of dpkg's status, with its fields."""
    with open(path) as f:
        text = f.read()
    found = []
    for paragraph in text.split("\n\n"):
        fields = dict(re.findall(r"^([A-Za-z-]+): ?((?:.*)(?:\n .*)*)", paragraph, re.M))
        if fields.get("Status", "").endswith(" installed"):
            found.append((paragraph.strip("\n"), fields))
    return found


def reduced(relations, host, profiles):
    """A relation field as dpkg reduces it for the host and the profiles."""
    return subprocess.run(
        ["perl", "-MDpkg::Deps", "-e", "print deps_parse($ARGV[0], reduce_arch => 1, "
         "host_arch => $ARGV[1], build_dep => 1, reduce_profiles => 1, "
         "build_profiles => [split / /, $ARGV[2]])->output", relations, host, profiles],
        capture_output=True, text=True, check=True, env=C_LOCALE).stdout


def declared_root(control, host, profiles, admindir, status="/var/lib/dpkg/status",
                  build=None):
    """Writes ADMINDIR/status: the installed packages that a clean root of
    the declared build holds, from the Build-Depends of CONTROL for HOST
    under PROFILES, build-essential and the essential packages. The build
    machine is BUILD, or the one dpkg says."""
    if build is None:
        build = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                               text=True, check=True, env=C_LOCALE).stdout.strip()
    installed = status_paragraphs(status)
    by_name = {}
    for paragraph, fields in installed:
        package = (fields["Package"], fields["Architecture"])
        by_name.setdefault(fields["Package"], []).append(package)
        for provided in fields.get("Provides", "").split(","):
            if provided.strip():
                by_name.setdefault(provided.split("(")[0].strip(), []).append(package)
    fields_of = {(f["Package"], f["Architecture"]): f for _, f in installed}

    def satisfying(word, arch):
        """The installed packages that satisfy one alternative, from a
        package of ARCH."""
        name, _, qualifier = word.split("(")[0].strip().partition(":")
        found = []
        for package in by_name.get(name, []):
            their = fields_of[package]
            foreign = their.get("Multi-Arch") == "foreign" or package[1] == "all"
            if (qualifier == "native" and package[1] in (build, "all")) or \
                    (qualifier == "any" and their.get("Multi-Arch") in ("allowed", "foreign")) or \
                    (qualifier not in ("native", "any") and
                     (package[1] == (qualifier or arch) or foreign)):
                found.append(package)
        return found

    with open(control) as f:
        text = "\n".join(line for line in f.read().splitlines() if not line.startswith("#"))
    depends = re.search(r"^Build-Depends:((?:.*)(?:\n .*)*)", text, re.M)[1]
    todo = [(group, host) for group in reduced(depends, host, profiles).split(",")]
    todo.append(("build-essential:native", host))
    todo += [(package[0], package[1]) for package, f in fields_of.items()
             if f.get("Essential") == "yes"]
    chosen = set()
    while todo:
        group, arch = todo.pop()
        for word in group.split("|"):
            found = satisfying(word, arch)
            if found:
                break
        for package in found:
            if package in chosen:
                continue
            chosen.add(package)
            f = fields_of[package]
            own = build if package[1] == "all" else package[1]
            for field in ("Pre-Depends", "Depends"):
                todo += [(g, own) for g in f.get(field, "").replace("\n", " ").split(",")
                         if g.strip()]
    os.makedirs(admindir, exist_ok=True)
    with open(os.path.join(admindir, "status"), "w") as f:
        f.write("".join(paragraph + "\n\n" for paragraph, fields in installed
                        if (fields["Package"], fields["Architecture"]) in chosen))


def release(link_map, folder, version, cache, tree, epoch, commit=None):
    """Beside the packages: the sources of what the program contains as the
    cache holds them, and the program's own; the names of what it wrote."""
    contents = Contents(link_map)
    written = []
    relinked = contents.relinked()
    if relinked:
        written.append(source_archive(tree, folder, version, epoch, commit))
    # Only what the fetching step put into the cache, each file checked by
    # its sum; packaging itself never reaches the network. Each a copy of
    # its own: a release shares no file with the cache, or another build.
    unfetched = []
    with locked(cache, exclusive=False):
        found = [(source, at, *held(cache, source, at)) for source, at in contents.shipped()]
        for source, at, files, lacking in found:
            unfetched += lacking
            for file in files:
                there = os.path.join(folder, file)
                if os.path.lexists(there):
                    os.unlink(there)
                shutil.copyfile(os.path.join(cache, file), there)
                written.append(file)
    # A source an earlier run put here, and this one does not, goes: the
    # folder holds what SHA256SUMS lists.
    sums = os.path.join(folder, "SHA256SUMS")
    if os.path.isfile(sums):
        with open(sums) as f:
            before = {line.rstrip("\n").split("  ", 1)[-1] for line in f}
        for file in before - set(written):
            if not file.startswith("palindromes") and os.path.isfile(os.path.join(folder, file)):
                os.unlink(os.path.join(folder, file))
    if unfetched:
        # As its copyright says; the test of what lies beside names it too.
        print(f"the release lacks {', '.join(unfetched)}: the build's target 'sources' "
              "fetches them", file=sys.stderr)
    return written


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = options.add_subparsers(dest="command", required=True)
    commands.add_parser("built-using").add_argument("map")
    root = commands.add_parser("declared-root")
    for option in ("--control", "--host", "--admindir"):
        root.add_argument(option, required=True)
    root.add_argument("--profiles", default="")
    fetching = commands.add_parser("fetch")
    fetching.add_argument("map")
    fetching.add_argument("--cache", required=True)
    notice = commands.add_parser("notices")
    notice.add_argument("map")
    notice.add_argument("folder")
    notice.add_argument("--licences", choices=["copy", "refer"], required=True)
    notice.add_argument("--suffix", default="")
    notice.add_argument("--version", required=True)
    notice.add_argument("--cache", required=True)
    made = commands.add_parser("release")
    made.add_argument("map")
    made.add_argument("folder")
    for option in ("--version", "--cache", "--tree"):
        made.add_argument(option, required=True)
    made.add_argument("--epoch", type=int, required=True)
    made.add_argument("--commit", help="the commit the tree is (PALINDROMES_COMMIT)")
    args = options.parse_args()
    if args.command == "built-using":
        print(built_using(args.map))
    elif args.command == "declared-root":
        declared_root(args.control, args.host, args.profiles, args.admindir)
    elif args.command == "fetch":
        fetch(args.map, args.cache)
    elif args.command == "notices":
        notices(args.map, args.folder, args.licences, args.suffix, args.version, args.cache)
    else:
        print("\n".join(release(args.map, args.folder, args.version, args.cache, args.tree,
                                args.epoch, args.commit)))


if __name__ == "__main__":
    main()
