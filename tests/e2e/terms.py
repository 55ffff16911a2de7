"""What a release carries for what its program contains from others: the
notices, the record of what built it, and the sources relinking needs.

What the program contains is read here from its link's map, as the linker
wrote it, and from dpkg, on the machine that built it. A cross package's
contents are taken to come from the source that builds its namesake for the
machine itself (`libc6-dev-arm64-cross`: `libc6-dev`'s, glibc)."""

import calendar
import datetime
import functools
import glob
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

import pytest

from common import ELF, TREE, When, missing
import changelog  # after common, which puts cmake/ on the path
from facts import C_LOCALE
from images import owners

LICENCES = "/usr/share/common-licenses"
# The words of what the LGPL's section 6 asks of a static program.
RELINKING = ["GNU C Library", "GNU Lesser General Public License, version 2.1"]
# The project's one grant, which the LGPL's section 6 asks for.
GRANT = "may modify it for their own use, and reverse engineer it to debug such changes"
# The words by which the GNU C Library's own notice grants its licence's
# later versions, which its short name then says (LGPL-2.1+).
LATER_VERSIONS = "version 2.1 of the License, or (at your option) any later version"


def holder():
    """The project's copyright line: the year of its first release, as
    CHANGELOG.md dates it, and its name, as CMakeLists.txt's project() has it."""
    with open(os.path.join(TREE, "CHANGELOG.md")) as f:
        first = re.findall(r"^## \S+, (\d{4})-\d\d-\d\d$", f.read(), re.M)[-1]
    with open(os.path.join(TREE, "CMakeLists.txt")) as f:
        name = re.search(r"^project\((\w+)", f.read(), re.M)[1]
    return f"{first} {name}."


def machine_readable(text):
    """The copyright file as Debian's reader reads it, strictly (DEP-5): its
    paragraph of the whole, its paragraph of the program, and its licence
    paragraphs by their names."""
    import io
    from debian.copyright import Copyright, LicenseParagraph
    read = Copyright(io.StringIO(text), strict=True)
    files = {" ".join(p.files): p for p in read.all_files_paragraphs()}
    licences = {p.license.synopsis: p.license.text for p in read.all_paragraphs()
                if isinstance(p, LicenseParagraph)}
    return files, licences


def read_by_link(link_map):
    """The files outside the build that the link put into the program: each
    archive it took a member of, and each object it loaded."""
    with open(link_map) as f:
        text = f.read()
    archives = set(re.findall(r"^(/[^\s(]+)\([^)\n]+\)$", text, re.M))
    objects = set(re.findall(r"^LOAD (/\S+\.o)$", text, re.M))
    # Less the link's own temporaries, gone with it: LTO's parts of the
    # program, made from its own sources.
    return sorted({os.path.realpath(path) for path in archives | objects
                   if os.path.exists(path)})


def query(*words):
    return subprocess.run(["dpkg-query", *words], capture_output=True, text=True,
                          timeout=120, env=C_LOCALE).stdout


def aliases(path):
    """The names dpkg may know a file by: as opened, each link on the way to
    it (/usr/bin/c++, an alternative, is g++'s /usr/bin/g++), as it truly
    is, and from before /usr held /lib and /bin."""
    hops = [path]
    while os.path.islink(hops[-1]) and len(hops) < 40:
        hops.append(os.path.join(os.path.dirname(hops[-1]), os.readlink(hops[-1])))
    real = os.path.realpath(path)
    return list(dict.fromkeys([*map(os.path.normpath, hops), real,
                               re.sub(r"^/usr(?=/)", "", real)]))


def holders(paths):
    """Each path's package, as dpkg says; the first, where several hold it."""
    return {path: names[0] for path, names in owners(paths).items() if names}


def pinned(text):
    """A relation field of packages each at one version, `name (= version)`,
    read by python3-debian: (name, version) pairs in its order, the name with
    its architecture where it has one (`libc6-dev:arm64`)."""
    from debian.deb822 import PkgRelation
    if not text.strip():
        return []
    found = []
    for alternatives in PkgRelation.parse_relations(text):
        entry = alternatives[0]
        assert len(alternatives) == 1 and entry["version"] and entry["version"][0] == "=", \
            f"not one package at one version: {PkgRelation.str([alternatives])}"
        name = entry["name"] + (f":{entry['archqual']}" if entry["archqual"] else "")
        found.append((name, entry["version"][1]))
    return found


def shown(names):
    """name -> (version, source, source version, Built-Using entries)."""
    out = query("--show", "--showformat", "${binary:Package}|${Version}|${source:Package}|"
                "${source:Version}|${Built-Using}\n", *names)
    found = {}
    for line in out.splitlines():
        name, version, source, source_version, using = line.split("|")
        found[name] = (version, source, source_version, set(pinned(using)))
        found[name.split(":")[0]] = found[name]
    return found


@functools.lru_cache(maxsize=None)
def native_source(name):
    """The source of the package NAME for the machine itself, as dpkg says
    where it is installed, else as apt says (which is slow to start)."""
    installed = query("--show", "--showformat", "${source:Package}\n", name).split()
    if installed:
        return installed[0]
    from debian.deb822 import Packages
    out = subprocess.run(["apt-cache", "show", "--no-all-versions", name], capture_output=True,
                         text=True, timeout=120, env=C_LOCALE).stdout
    # No paragraph where apt knows no such package.
    found = Packages(out)
    return found.source if "Package" in found else name


def source_of(name, facts):
    """The source, at its version, of what the package holds."""
    version, source, source_version, using = facts
    cross = re.fullmatch(r"(.+)-[a-z0-9]+-cross", name.split(":")[0])
    if not cross:
        return source, source_version
    native = native_source(cross.group(1))
    versions = sorted(v for s, v in using if s == native)
    assert len(versions) == 1, f"{name}: built using {using}, not once {native}"
    return native, versions[0]


class Contained:
    """The files the link read, and their packages' facts; a part of the
    package's cases (packages.py), read when a case asks."""

    def contained(self):
        self.assertTrue(self.options.link_map, "needs --link-map")
        self.read = read_by_link(self.options.link_map)
        self.holder = holders(self.read)
        self.assertEqual([path for path in self.read if path not in self.holder], [],
                         "read by the link, held by no package")
        self.facts = shown(sorted(set(self.holder.values())))

    def sources(self):
        return {source_of(name, self.facts[name]) for name in self.holder.values()}

    def c_library(self):
        """The source of the C library the program contains, if it is glibc's."""
        found = [source_of(self.holder[path], self.facts[self.holder[path]])
                 for path in self.read if os.path.basename(path) == "libc.a"]
        return found[0] if found else None

    def shipped(self):
        """The sources a release carries, and Built-Using names: the source
        of each file the link read, and for a cross package its own too,
        the cross toolchain's."""
        found = self.sources()
        for name in set(self.holder.values()):
            version, source, source_version, using = self.facts[name]
            if using:
                found.add((source, source_version))
        return found

    def assert_notices(self, text, licence_file):
        """The copyright file, read as Debian reads it: the project's holder
        and its one grant, as they must be; each contained package's
        notice, whole, under the program's licence; each licence it names;
        for the GNU C Library, its licence as its notice names it."""
        files, licences = machine_readable(text)
        self.assertEqual(sorted(files), ["*", "*/palindromes */palindromes.exe"])
        whole, program = files["*"], files["*/palindromes */palindromes.exe"]
        self.assertEqual(whole.copyright, holder())
        self.assertEqual(program.copyright.splitlines()[0], holder())
        self.assertEqual(whole.license.synopsis, "palindromes")
        self.assertEqual(" ".join(whole.license.text.split()).count(GRANT), 1)
        self.assertEqual(text.count("reverse engineer"), 1)
        # Linked as the build says it is.
        how = "statically" if self.options.static else "dynamically"
        self.assertIn(f"The program is linked {how}:", " ".join(program.comment.split()))
        named = program.license.synopsis.split(" and ")
        for name in sorted(set(self.holder.values())):
            base = name.split(":")[0]
            with self.subTest(name), open(f"/usr/share/doc/{base}/copyright") as f:
                notice = f.read()
            notices = [n for n in named if licences.get(n) is not None and
                       [line.rstrip() for line in licences[n].splitlines()] ==
                       [line.rstrip() for line in notice.rstrip("\n").splitlines()]]
            self.assertTrue(notices, f"{base}'s notice is not a licence of the program")
        for name in set(re.findall(re.escape(LICENCES) + r"/([\w.+-]*\w)", text)):
            if os.path.isfile(os.path.join(LICENCES, name)):
                with self.subTest(name), open(os.path.join(LICENCES, name), "rb") as f:
                    self.assertEqual(licence_file(name), f.read())
        if self.c_library() and self.c_library()[0] == "glibc":
            with open(f"/usr/share/doc/{self.holder[self.libc_path()].split(':')[0]}"
                      "/copyright") as f:
                self.assertIn(LATER_VERSIONS, " ".join(f.read().split()))
            self.assertIn("LGPL-2.1+", named)
            for words in RELINKING:
                self.assertIn(words, " ".join(licences["LGPL-2.1+"].split()))
            self.assertEqual(licence_file("LGPL-2.1"), open(f"{LICENCES}/LGPL-2.1", "rb").read())
        else:
            self.assertNotIn("LGPL-2.1+", named)

    def libc_path(self):
        return [path for path in self.read if os.path.basename(path) == "libc.a"][0]


def notices_of(members):
    """The archive's members that are the notices: the copyright file and
    the licences beside it."""
    return {m for m in members
            if re.search(r"/(copyright(\.txt)?|licences/[^/]+)$", m.removeprefix("./"))}


def sums(packages):
    with open(os.path.join(packages, "SHA256SUMS")) as f:
        return dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)


def digest(packages, name, kind):
    with open(os.path.join(packages, name), "rb") as f:
        return hashlib.new(kind, f.read()).hexdigest()


def sha256(packages, name):
    return digest(packages, name, "sha256")


def sources_time(version):
    """When the sources were made: as the builder says, else the start of
    the day CHANGELOG.md dates the version, which no file may be after."""
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if given.isdigit():
        return int(given)
    day = datetime.date.fromisoformat(changelog.date_of(version))
    return calendar.timegm(day.timetuple())


def dsc_files(packages, dsc):
    """The files a .dsc beside the packages names, with their sums; it is
    signed, which python3-debian reads past."""
    from debian.deb822 import Dsc
    with open(os.path.join(packages, dsc)) as f:
        return Dsc(f)["Checksums-Sha256"]


LINK_MAP = When(lambda options: options.link_map, "needs --link-map")
COMPILES = When(lambda options: options.compile_commands,
                "needs --compile-commands, to run the program's compiles again, traced")


def link_command(build, config):
    """The command that linked the program, as the build runs it."""
    ninja = os.path.join(build, f"build-{config}.ninja")
    if not os.path.isfile(ninja):
        ninja = os.path.join(build, "build.ninja")
    if os.path.isfile(ninja):
        out = subprocess.run(["ninja", "-C", build, "-f", ninja, "-t", "commands",
                              "palindromes"], capture_output=True, text=True, check=True,
                             timeout=120).stdout
        return out.splitlines()[-1].removeprefix(": && ").removesuffix(" && :")
    with open(os.path.join(build, "CMakeFiles", "palindromes.dir", "link.txt")) as f:
        return f.read().strip()


def output(entry):
    """The object a compile of the record makes."""
    words = shlex.split(entry["command"])
    return entry.get("output", words[words.index("-o") + 1] if "-o" in words else None)


def elsewhere(words, folder, *options):
    """The command's words with its outputs (after -o, and those the
    options name, -MF, -Wl,-Map= or -Xlinker's -Map=) made files in FOLDER
    instead."""
    out, given = [], iter(words)
    for word in given:
        for option in ("-o", "-MF", *options):
            if word == option:
                out += [word, os.path.join(folder, f"out{len(out)}")]
                next(given)
                break
            if option.endswith("=") and word.startswith(option):
                out.append(f"{option}{os.path.join(folder, f'out{len(out)}')}")
                break
        else:
            out.append(word)
    return out


def traced(commands, folder):
    """The files the commands read, each (cwd, words) run under strace: every
    file opened and every program run, found by the system's own calls. In
    the C locale, as another changes only the messages, from files of its own."""
    read = set()
    for number, (cwd, words) in enumerate(commands):
        log = os.path.join(folder, f"trace{number}")
        subprocess.run(["strace", "-f", "-ff", "-qq", "-o", log, "-e",
                        "trace=execve,open,openat", "--", *words], cwd=cwd, check=True,
                       capture_output=True, timeout=600, env=C_LOCALE)
        for name in os.listdir(folder):
            if name.startswith(f"trace{number}."):
                with open(os.path.join(folder, name)) as f:
                    read.update(re.findall(
                        r'^(?:execve|open|openat)\((?:AT_FDCWD, )?"(/[^"]+)".* = \d+$',
                        f.read(), re.M))
    return {path for path in read if os.path.isfile(path)
            and not path.startswith(("/proc/", "/sys/", "/dev/", folder + os.sep))}


class ArchiveTerms(Contained):
    """What the archive carries, and what lies beside it."""

    def notices(self):
        """The copyright file's text, and each licence's text beside it."""
        members = self.members()
        if self.windows:
            base, suffix = f"{self.stem}/", ".txt"
        else:
            base, suffix = f"{self.stem}/share/doc/palindromes/", ""
        return (members[f"{base}copyright{suffix}"].decode(),
                lambda name: members.get(f"{base}licences/{name}{suffix}"))

    @pytest.mark.options(LINK_MAP)
    def test_carries_the_notices(self):
        self.contained()
        self.assert_notices(*self.notices())

    def record_name(self):
        # As Debian names the machine, else as the archive's name does.
        version = self.options.version
        name = self.options.debian_architecture or self.stem.removeprefix(
            f"palindromes-{version}-")
        return name, f"palindromes_{version}_{name}.buildinfo"

    def record(self):
        from debian.deb822 import BuildInfo
        name, file = self.record_name()
        with open(os.path.join(self.options.packages, file)) as f:
            return name, BuildInfo(f)

    def beside(self):
        """What the release says lies beside the packages: the record, for a
        program that contains the GNU C Library the program's source, and the
        sources the copyright names as beside."""
        found = [self.record_name()[1]]
        self.contained()
        library = self.c_library()
        if library and library[0] == "glibc":
            found.append(f"palindromes-{self.options.version}.tar.gz")
        return found + sorted(named_beside(self.notices()[0])[0])

    @pytest.mark.options(LINK_MAP)
    def test_record_names_what_built_it(self):
        self.contained()
        name, record = self.record()
        self.assertEqual((record["Source"], record["Version"]),
                         ("palindromes", self.options.version))
        # A Debian machine's names its .deb; another's, which dpkg knows no
        # architecture of, names none.
        debian = self.options.debian_architecture
        self.assertEqual((record.get("Architecture"), record.get("Binary")),
                         (name, "palindromes") if debian else (None, None))
        # Every file of the machine's release that is the project's own: the
        # archive, the .deb, and the program's source where it stands beside.
        folder = self.options.packages
        packages = [self.packages[0]] + [n for n in self.beside()
                                         if n == f"palindromes-{self.options.version}.tar.gz"]
        if self.options.debian_architecture:
            packages.append(f"palindromes_{self.options.version}_{name}.deb")
        for kind in ("md5", "sha1", "sha256"):
            with self.subTest(kind):
                self.assertEqual(
                    sorted((e[kind], e["size"], e["name"])
                           for e in record[f"Checksums-{kind.title()}"]),
                    sorted((digest(folder, p, kind), str(os.path.getsize(os.path.join(folder, p))),
                            p) for p in packages))
        # As python3-debian reads each field, which Debian's tools use.
        self.assertEqual(record.get_source(), ("palindromes", None))
        if debian:
            self.assertEqual((record.get_binary(), record.get_architecture()),
                             (["palindromes"], [name]))
        epoch = int(record.get_environment()["SOURCE_DATE_EPOCH"])
        self.assertEqual(epoch, sources_time(self.options.version))
        # Dated by dpkg's clock, as it dates every record: since the sources
        # were made, and not after now.
        built = record.get_build_date().timestamp()
        self.assertLessEqual(epoch, built)
        self.assertLessEqual(built, time.time() + 60)
        self.assertEqual(record["Build-Origin"], subprocess.run(
            ["dpkg-vendor", "--query", "Vendor"], capture_output=True, text=True).stdout.strip())
        self.assertEqual(record["Build-Architecture"], subprocess.run(
            ["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip())
        # Each package as installed now, which built what was just tested.
        recorded = dict(pinned(record["Installed-Build-Depends"]))
        facts = shown(sorted(recorded))
        self.assertEqual({n: facts[n][0] for n in recorded if n in facts}, recorded)
        for role, pattern in (("compiler", r"(g\+\+|clang)"), ("binutils", "binutils"),
                              ("CMake", "cmake$"), ("dpkg", "dpkg-dev$"), ("xz", r"liblzma\d"),
                              ("debhelper", "debhelper$"), ("git", "git$"),
                              ("Python", "python3$"), ("gzip", "gzip$")):
            with self.subTest(role):
                self.assertTrue(any(re.match(pattern, n) for n in recorded), sorted(recorded))
        # Every package that holds a file the link read, at its version.
        for name in sorted(set(self.holder.values())):
            with self.subTest(name):
                self.assertEqual(recorded.get(name, recorded.get(name.split(":")[0])),
                                 self.facts[name][0])
        # Every source the program contains, by a package of the record.
        for source in sorted(self.sources()):
            with self.subTest(source):
                self.assertTrue(any(source == facts[n][1:3] or source in facts[n][3]
                                    for n in recorded), f"{source}: not in {sorted(recorded)}")

    @pytest.mark.options(LINK_MAP)
    def test_record_is_served(self):
        # A clean root installs what the record names from the archive, so
        # the archive offers each package at its version, as apt's lists say.
        recorded = pinned(self.record()[1]["Installed-Build-Depends"])
        out = subprocess.run(["apt-cache", "madison", *sorted({n for n, _ in recorded})],
                             capture_output=True, text=True, timeout=300,
                             env=C_LOCALE).stdout
        # madison names a foreign architecture's package with it (libc6-dev:armhf).
        offered = {(name.strip().split(":")[0], version.strip())
                   for name, version, *_ in (line.split("|") for line in out.splitlines())}
        gone = [f"{n} {v}" for n, v in recorded if (n.split(":")[0], v) not in offered]
        if gone:
            # The builder's machine, not the program: a release is built on
            # an upgraded one, as CI's is.
            missing(f"the archive no longer serves {', '.join(gone)}; a release is built "
                    "on what it serves now (apt-get upgrade)")

    @pytest.mark.kind(ELF)
    @pytest.mark.options(COMPILES)
    def test_record_names_what_the_build_read(self):
        # The program's compiles and its link, run again traced: every file
        # they read that a package holds is the record's, at its version.
        if shutil.which("strace") is None:
            missing("needs strace")
        build = os.path.dirname(os.path.abspath(self.options.compile_commands))
        link = shlex.split(link_command(build, self.options.config))
        with open(self.options.compile_commands) as f:
            compiles = [entry for entry in json.load(f) if output(entry) in link]
        self.assertEqual(len(compiles), len([w for w in link if w.endswith(".o")]),
                         "not every object the link takes has its compile in the record")
        with tempfile.TemporaryDirectory() as folder:
            read = traced([(entry["directory"], elsewhere(shlex.split(entry["command"]), folder))
                           for entry in compiles] + [(build, elsewhere(link, folder, "-Wl,-Map=", "-Map="))],
                          folder)
        tree = os.path.realpath(TREE) + os.sep
        read = {path for path in read if not os.path.realpath(path).startswith(tree)}
        for role, pattern in (("a header", r"/include/"),
                              ("the compiler proper", r"/(cc1plus|clang(\+\+)?(-\d+)?)$"),
                              ("the linker", r"/ld(\.bfd)?$"), ("the C library", r"/libc\.(a|so)$")):
            with self.subTest(role):
                self.assertTrue(any(re.search(pattern, path) for path in read), sorted(read))
        held = {path: names for path, names in
                owners(sorted({p for path in read for p in aliases(path)})).items() if names}
        recorded = dict(pinned(self.record()[1]["Installed-Build-Depends"]))
        builder = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                 check=True, env=C_LOCALE).stdout.strip()

        def recorded_at(name):
            base, _, arch = name.partition(":")
            return recorded.get(name, recorded.get(base) if arch in ("", builder) else None)

        facts = shown(sorted({name for names in held.values() for name in names}))
        for path, names in sorted(held.items()):
            # A file that several architectures' packages share (a header of
            # libc6-dev:amd64 and :arm64) is the record's in one of them.
            with self.subTest(path=path):
                named = {name: recorded_at(name) for name in names if recorded_at(name)}
                self.assertTrue(named, f"none of {names} is in the record")
                for name, version in named.items():
                    self.assertEqual(version, facts[name][0], name)

    @pytest.mark.options(LINK_MAP)
    def test_sources_beside(self):
        """Each source the program's files came from, and each cross
        toolchain's, stands beside the packages, whole, as the archive's
        signed index gives it, a copy of its own; what the release lacks,
        its copyright names."""
        self.contained()
        folder = self.options.packages
        listed = sums(folder)
        text = self.notices()[0]
        there, lacks = named_beside(text)
        if not self.options.static:
            # A dynamic program loads the C library, and holds none of it.
            self.assertIsNone(self.c_library())
        if not self.options.sources_cache:
            missing("needs --sources-cache")
        if lacks:
            missing(f"{', '.join(sorted(lacks))}: not fetched, as the copyright says; the "
                    "build's target 'sources' fetches them")
        indexed = Index(self.options.sources_cache)
        for source, version in sorted(self.shipped()):
            plain = version.split(":")[-1]
            with self.subTest(f"{source} {version}"):
                dsc = f"{source}_{plain}.dsc"
                self.assertIn(dsc, there, "the copyright names neither it nor its lack")
                self.assertEqual(sha256(folder, dsc), indexed.sha256(source, version, dsc),
                                 f"{dsc}: not the one the archive's signed index names")
                for entry in [{"name": dsc}, *dsc_files(folder, dsc)]:
                    name = entry["name"]
                    with self.subTest(name):
                        self.assertIn(name, there, "the copyright names neither it nor its lack")
                        self.assertEqual(listed.get(name), sha256(folder, name))
                        if "sha256" in entry:
                            self.assertEqual(entry["sha256"], sha256(folder, name))
                        # Its own copy: a change to the cache leaves it whole.
                        cached = os.path.join(self.options.sources_cache, name)
                        if os.path.exists(cached):
                            self.assertFalse(os.path.samefile(cached, os.path.join(folder, name)),
                                             "the release shares its file with the cache")
        # The copyright names exactly the sources that stand beside.
        made = {*self.packages, *self.beside(), "SHA256SUMS"}
        if self.options.debian_architecture:
            made.add(f"palindromes_{self.options.version}_{self.options.debian_architecture}.deb")
        self.assertEqual(sorted(name for name in os.listdir(folder) if name not in made and
                                os.path.isfile(os.path.join(folder, name)) and
                                not name.startswith("palindromes")), [],
                         "beside the packages, and not named in the copyright")

    @pytest.mark.options(LINK_MAP)
    def test_own_source_is_the_commit(self):
        """Beside a program that holds the GNU C Library, the program's own
        source, from which the package's program is made: the files of the
        tree's commit, as git has them, or as the tree's COMMIT lists them
        where it was unpacked from such an archive, or as git archive made
        the tree."""
        self.contained()
        folder = self.options.packages
        listed = sums(folder)
        version = self.options.version
        own = f"palindromes-{version}.tar.gz"
        library = self.c_library()
        if not (library and library[0] == "glibc"):
            self.assertNotIn(own, listed)
            return
        self.assertEqual(listed.get(own), sha256(folder, own))
        top = f"palindromes-{version}/"
        with tarfile.open(os.path.join(folder, own)) as t:
            held = {m.name.removeprefix(top): m for m in t.getmembers()}
            said = t.extractfile(top + "COMMIT").read().decode().splitlines()
            if os.path.exists(os.path.join(TREE, ".git")):
                def git(*words):
                    return subprocess.run(["git", "-C", TREE, *words], capture_output=True,
                                          check=True, timeout=60, env=C_LOCALE).stdout
                commit = git("rev-parse", "HEAD").decode().strip()
                files = git("ls-tree", "-r", "-z", "--name-only", commit).decode().split("\0")
            elif os.path.exists(os.path.join(TREE, "COMMIT")):
                with open(os.path.join(TREE, "COMMIT")) as f:
                    listing = f.read().splitlines()
                commit = listing[0].removeprefix("commit ")
                files = [line.split(" ", 2)[2] for line in listing[2:]]
            else:
                # A tree that git archive made: its files, but what .gitignore
                # leaves out, and the commit that git filled in.
                with open(os.path.join(TREE, "cmake", "archived-commit")) as f:
                    commit = f.readline().removeprefix("commit ").strip()
                files = []
                for at, folders, names in os.walk(TREE):
                    folders[:] = [name for name in folders if name != "__pycache__" and
                                  os.path.join(at, name) != os.path.join(TREE, "build")]
                    files += [os.path.relpath(os.path.join(at, name), TREE) for name in names]
            if os.path.exists(os.path.join(TREE, ".git")):
                def committed(path):
                    return git("show", f"{commit}:{path}")
            else:
                def committed(path):
                    with open(os.path.join(TREE, path), "rb") as f:
                        return f.read()
            self.assertEqual(said[0], f"commit {commit}")
            self.assertEqual(sorted(held), sorted([*filter(None, files), "COMMIT"]))
            for path in ("250522", "CMakeLists.txt", "cmake/targets.json"):
                with self.subTest(path):
                    self.assertEqual(t.extractfile(held[path]).read(), committed(path))

    def contents_py(self, *words, cache, offline=False, timeout=120):
        """cmake/contents.py, on this program's map, with CACHE as the cache
        of the sources; OFFLINE, in a network namespace of its own."""
        command = [sys.executable, os.path.join(TREE, "cmake", "contents.py"), words[0],
                   self.options.link_map, *words[1:], "--cache", cache]
        if offline:
            # As root: in a namespace of a user's own apt would be root, and
            # fail to drop to its own user.
            if os.geteuid() != 0 or not shutil.which("unshare"):
                missing("cuts the network only as root, with unshare")
            command = ["unshare", "-n", *command]
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout)

    @pytest.mark.options(LINK_MAP)
    def test_fetching_offline_fails_in_one_line(self):
        """Offline, the fetching step ends within a minute, and says in one
        line what it could not fetch, and from where; again the same."""
        self.contained()
        with tempfile.TemporaryDirectory() as cache:
            for attempt in ("first", "again"):
                with self.subTest(attempt):
                    began = time.monotonic()
                    done = self.contents_py("fetch", cache=cache, offline=True)
                    self.assertLess(time.monotonic() - began, 60)
                    self.assertNotEqual(done.returncode, 0, done.stdout)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertRegex(done.stderr, r"could not be fetched: .*http://\S+")

    @pytest.mark.options(LINK_MAP)
    def test_wrong_file_in_the_cache_fails(self):
        """A file under a source's name in the cache that is not the one the
        archive's index names fails the fetching step and the packaging, by
        its name; it is never taken for the source."""
        self.contained()
        cache = self.options.sources_cache
        there = sorted(name for name in named_beside(self.notices()[0])[0]
                       if os.path.isfile(os.path.join(cache or "", name)))
        if not cache or not there:
            missing("no source fetched; the build's target 'sources' fetches them")
        with tempfile.TemporaryDirectory() as planted:
            os.makedirs(os.path.join(planted, "apt"))
            os.symlink(os.path.join(cache, "apt", "lists"), os.path.join(planted, "apt", "lists"))
            shutil.copy(os.path.join(cache, "apt", "sources.list"), os.path.join(planted, "apt"))
            for name in there:
                os.symlink(os.path.join(cache, name), os.path.join(planted, name))
            wrong = there[-1]
            os.unlink(os.path.join(planted, wrong))
            with open(os.path.join(planted, wrong), "w") as f:
                f.write("a stand-in under the source's name\n")
            for step in (["fetch"], ["notices", os.path.join(planted, "out"), "--licences",
                                     "refer", "--version", self.options.version]):
                with self.subTest(step[0]):
                    done = self.contents_py(*step, cache=planted, offline=True)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertIn(f"{wrong}: its SHA-256 is", done.stderr)

def named_beside(text):
    """The files the copyright says stand beside the packages, and those it
    says the release lacks."""
    files, _ = machine_readable(text)
    from debian.copyright import parse_multiline
    comment = parse_multiline(files["*/palindromes */palindromes.exe"].comment)
    section = comment.split("Beside this package", 1)[1].split("\n\n", 1)[1]
    there, lacks = set(), set()
    name = r"[\w.+~-]+_[\w.+~-]+\.(?:dsc|tar\.\w+|diff\.gz|asc)\b"
    for item in re.split(r"\n- ", "\n" + section.strip()):
        item = " ".join(item.split())
        said, _, lacking = item.partition(" This release lacks ")
        there.update(re.findall(name, said))
        lacks.update(re.findall(name, lacking.split(":")[0]))
    return there, lacks


class Index:
    """The archive's signed Sources index, as apt keeps it in the cache of
    the sources: read here with python3-debian, apart from apt's own query."""

    def __init__(self, cache):
        self.lists = glob.glob(os.path.join(cache, "apt", "lists", "*_source_Sources*"))

    @functools.lru_cache(maxsize=None)
    def stanzas(self, source):
        from debian.deb822 import Sources
        found = []
        for path in self.lists:
            text = subprocess.run(["/usr/lib/apt/apt-helper", "cat-file", path],
                                  capture_output=True, check=True, timeout=120).stdout
            for stanza in re.split(rb"\n\n", text):
                if stanza.startswith(b"Package: " + source.encode() + b"\n"):
                    found.append(Sources(stanza.decode()))
        return found

    def sha256(self, source, version, name):
        for stanza in self.stanzas(source):
            if stanza["Version"] == version:
                for entry in stanza["Checksums-Sha256"]:
                    if entry["name"] == name:
                        return entry["sha256"]
        return None


class DebianTerms(Contained):
    """The .deb's Built-Using and notices, against what the link read."""

    @pytest.mark.options(LINK_MAP)
    def test_built_using_names_what_the_program_contains(self):
        self.contained()
        # Every entry accounts for a file the link read, and every file's
        # source is named; each source once.
        from debian.deb822 import PkgRelation
        field = self.fields()["Built-Using"]
        entries = pinned(field)
        self.assertEqual(PkgRelation.str(PkgRelation.parse_relations(field)), field,
                         "not written as Debian writes a relation field")
        names = [name for name, _ in entries]
        self.assertEqual(names, sorted(set(names)), "a source twice, or out of order")
        self.assertEqual(sorted(entries), sorted(self.shipped()))

    @pytest.mark.options(LINK_MAP)
    def test_carries_the_notices(self):
        self.contained()
        files = self.files()
        self.assert_notices(files["usr/share/doc/palindromes/copyright"].decode(),
                            lambda name: open(os.path.join(LICENCES, name), "rb").read())
