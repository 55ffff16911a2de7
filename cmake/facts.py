"""The project's facts, read once for the tests, the docs' writer, CI and the
benchmarks: the machines and compilers of cmake/targets.json with their
defaults, the presets, which end-to-end cases a machine's own build leaves
out, the version, the report's bytes, and how a compile record reads.
Import it by its place in the tree (cmake/); it imports nothing of the tests.

  python3 cmake/facts.py [--crlf]    writes the report the program must write
"""

import json
import ntpath
import os
import posixpath
import re
import shlex
import subprocess
import sys

TREE = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))

# The environment a tool whose output is read runs in: C's locale, so that
# its messages and listings (dpkg's "diversion by" lines) read the same
# whatever the builder's language.
C_LOCALE = {**os.environ, "LC_ALL": "C"}

# The earliest time a zip can hold, which a zip's members take where the
# sources are older.
ZIP_EPOCH = 315532800

# The machines and compilers.

with open(os.path.join(TREE, "cmake", "targets.json")) as f:
    TABLE = json.load(f)
# A reason given once, and named by its key wherever it holds.
REASONS = TABLE["reasons"]


def with_reasons(expect):
    """The expectations, each section's reason given in words."""
    return {**expect, **{kind: {section: REASONS[key] for section, key in expect[kind].items()}
                         for kind in ("outside_relro", "writable_code")}}


# Each row names only what differs from the defaults.
MACHINES = [{**row, "expect": with_reasons({**TABLE["defaults"]["expect"], **row["expect"]})}
            for row in TABLE["machines"]]
COMPILERS = TABLE["compilers"]


def row(name):
    """The row of the machine Debian (or, for Windows, the package) names so."""
    return next(row for row in MACHINES if row["name"] == name)


def cross(row):
    """A machine cross-built with Debian's compilers, under a preset of its own name."""
    return "preset" not in row and "triplet" in row["build"]


def preset_of(row):
    return row.get("preset", row["name"])


def own_c_library(row):
    """Whether a Debian machine's program links Debian 12's own C library for
    it: all but a port, which has none, and a row that says why not."""
    return "triplet" in row["build"] and not row.get("port") and "cross_c_library" not in row


def c_library(row):
    """The package whose C library a Debian machine's program links, Debian's
    own or the cross toolchain's; None for a machine Debian does not build for."""
    if "triplet" not in row["build"]:
        return None
    return f"libc6-dev:{row['name']}" if own_c_library(row) else f"libc6-dev-{row['name']}-cross"


def elf_identity(image):
    """What an ELF file's header says of the machine it is for."""
    identity = {"machine": image["e_machine"], "class": image.elfclass,
                "data": "little" if image.little_endian else "big"}
    if image["e_machine"] == "EM_ARM":
        identity["float"] = arm_float(image)
    return identity


def arm_float(image):
    """Whether ARM code passes floats in VFP registers. A program's header
    says so; an object's says it only in its build attributes."""
    from elftools.elf.constants import E_FLAGS
    flags = image["e_flags"]
    if flags & (E_FLAGS.EF_ARM_ABI_FLOAT_HARD | E_FLAGS.EF_ARM_ABI_FLOAT_SOFT):
        return "hard" if flags & E_FLAGS.EF_ARM_ABI_FLOAT_HARD else "soft"
    attributes = image.get_section_by_name(".ARM.attributes")
    if attributes is None:
        return None
    for subsection in attributes.iter_subsections():
        for group in subsection.iter_subsubsections():
            for attribute in group.iter_attributes():
                if attribute.tag == "TAG_ABI_VFP_ARGS":
                    return "hard" if attribute.value == 1 else "soft"
    return "soft"


def row_for(identity, kind):
    """The one row whose `kind` expectation the identity fits, all of it."""
    def fits(row):
        said = row["expect"].get(kind)
        if isinstance(said, dict):
            return all(identity.get(key) == value for key, value in said.items())
        return said is not None and said == identity
    rows = [row for row in MACHINES if fits(row)]
    if len(rows) != 1:
        raise LookupError(f"{len(rows)} rows of cmake/targets.json fit {identity}: "
                          f"{[row['name'] for row in rows]}")
    return rows[0]


def row_of(path):
    """The row of the machine the program or object at path is for."""
    with open(path, "rb") as f:
        magic = f.read(4)
    if magic[:2] == b"MZ":
        import pefile  # only the Windows build needs it
        image = pefile.PE(path, fast_load=True)
        machine = pefile.MACHINE_TYPE[image.FILE_HEADER.Machine]
        image.close()
        return row_for(machine, "pe")
    if magic != b"\x7fELF":
        raise LookupError(f"{path}: neither ELF nor PE")
    from elftools.elf.elffile import ELFFile  # only the ELF builds need it
    with open(path, "rb") as f:
        return row_for(elf_identity(ELFFile(f)), "elf")


# The presets, as CMakePresets.json and the files it includes give them.

MADE_PRESETS = os.path.join(TREE, "cmake", "presets", "machines-and-compilers.json")


def presets(kind, made=None, path=os.path.join(TREE, "CMakePresets.json")):
    """The presets of a kind (configure, build, ...); made, where given, is
    what cmake/writer.py makes now, in place of its file."""
    if made is not None and os.path.abspath(path) == MADE_PRESETS:
        presets_file = made
    else:
        with open(path) as f:
            presets_file = json.load(f)
    found = []
    for included in presets_file.get("include", []):
        found += presets(kind, made, os.path.join(os.path.dirname(path), included))
    return found + presets_file.get(f"{kind}Presets", [])


def parents(preset):
    inherits = preset.get("inherits", [])
    return [inherits] if isinstance(inherits, str) else inherits


def inherited(of_kind, name, *keys):
    """A value of a preset among of_kind, from it or the first it inherits that sets it."""
    preset = next(p for p in of_kind if p["name"] == name)
    value = preset
    for key in keys:
        value = value.get(key, {}) if isinstance(value, dict) else {}
    if value != {}:
        return value
    for parent in parents(preset):
        if (found := inherited(of_kind, parent, *keys)) is not None:
            return found
    return None


def for_windows_hosts_only(configure, name):
    """Whether a configure preset among configure, or one it inherits, is for
    Windows hosts alone."""
    preset = next((p for p in configure if p["name"] == name), {})
    if preset.get("condition", {}).get("rhs") == "Windows":
        return True
    return any(for_windows_hosts_only(configure, parent) for parent in parents(preset))


# Which end-to-end case runs where: the driver says, as it chooses.

def listed(row):
    """Each end-to-end case of the row's own build, with why it does not run
    there (None where it runs), as the driver lists them."""
    found = subprocess.run([sys.executable, os.path.join(TREE, "tests", "e2e"), "--list", "--why",
                            "--row", row["name"]], capture_output=True, text=True)
    if found.returncode or not found.stdout:
        sys.exit(f"tests/e2e: listed no cases of {row['name']}:\n{found.stderr}")
    return dict((line.split("\t", 1) + [None])[:2] for line in found.stdout.splitlines())


def not_run(row):
    """The end-to-end cases of the row's own build that do not run, with why."""
    return {name: why for name, why in listed(row).items() if why is not None}


# What a release build needs: Build-Depends of the project's Debian source
# package, the one list of it.

CONTROL = os.path.join(TREE, "cmake", "debian", "control")
# A relation apt installs by its one provider's name.
PROVIDED = {"debhelper-compat": "debhelper"}
RELATION = re.compile(r"(?P<name>[a-z0-9][a-z0-9+.-]*)(?::(?P<qualifier>[a-z0-9-]+))?\s*"
                      r"(?:\([^)]*\))?\s*(?:\[(?P<arch>[^]]*)\])?\s*(?:<(?P<profile>[^>]*)>)?")


def build_depends():
    """Each relation of Build-Depends as apt installs it, by its first
    alternative: (package, the machine it is for or None, the profile it
    needs or that it needs off, or None). A package qualified with a
    machine is named with it (libc6-dev:arm64); the build's own (:native)
    and the rest without; a virtual one by its provider (PROVIDED)."""
    with open(CONTROL) as f:
        lines = [line for line in f.read().splitlines() if not line.startswith("#")]
    start = next(i for i, line in enumerate(lines) if line.startswith("Build-Depends:"))
    field = [lines[start].removeprefix("Build-Depends:")]
    field += [line for line in lines[start + 1:][:next(
        (i for i, line in enumerate(lines[start + 1:]) if not line.startswith(" ")),
        len(lines))]]
    found = []
    for relation in " ".join(field).split(","):
        if not relation.strip():
            continue
        given = RELATION.fullmatch(relation.split("|")[0].strip())
        if not given:
            raise SystemExit(f"{CONTROL}: Build-Depends: '{relation.strip()}' is not read here")
        name, arch = PROVIDED.get(given["name"], given["name"]), given["arch"]
        # A cross compiler serves any machine, and is the build's; only a
        # machine's own library says its machine (libc6-dev:arm64).
        if given["qualifier"] not in (None, "native"):
            name = f"{name}:{given['qualifier']}"
        found.append((name, arch, given["profile"]))
    return found


# The project, as CMakeLists.txt declares it.

def _project():
    with open(os.path.join(TREE, "CMakeLists.txt")) as f:
        return f.read()


def version():
    return re.search(r"project\(palindromes VERSION (\S+)", _project())[1]


def description():
    """The package's summary, a noun phrase as Debian asks; also the manual's NAME."""
    return re.search(r'project\(palindromes .*?DESCRIPTION "([^"]+)"', _project(), re.S)[1]


# The report.

def numbers(among=range(100, 1001)):
    """The report's numbers, from the rule, not as the program finds them:
    every number from 100 to 1000 whose first and last digits are equal."""
    return [n for n in among if str(n)[0] == str(n)[-1]]


def expected_writes(newline):
    """The report's writes, the one oracle of its bytes and shape: a number
    a write and a line, then an empty line, and the count, which ends the
    output without a line end. bench/run runs this function and numbers()
    as its Python loop, so both use builtins alone; cmake/writer.py puts
    these writes in bench/floor.c."""
    found = numbers()
    return [f"{n}{newline}".encode() for n in found] + [newline.encode(), str(len(found)).encode()]


def report(newline):
    """The report's bytes, with the platform's newline."""
    return b"".join(expected_writes(newline))


# The build's record of its compile commands, read as the compiler reads it,
# whichever system wrote it.

def path_module(path):
    """Windows' rules for a path with a drive, else POSIX's."""
    return ntpath if re.match(r"[A-Za-z]:[\\/]", path) else posixpath


def tree_relative(path, tree):
    """Where path lies in tree, its parts joined by '/' whatever separators the
    record used. Paths of this system have their links resolved, so that a
    tree reached through a link is the same tree."""
    paths = path_module(path)
    if paths is os.path:
        path, tree = os.path.realpath(path), os.path.realpath(tree)
    return paths.relpath(path, tree).replace(paths.sep, "/")


def read_response_files(words, directory, paths):
    """The words, each @FILE among them that can be read replaced by the
    words it holds, as the compiler reads them."""
    found = []
    for word in words:
        path = paths.join(directory, word[1:]) if word.startswith("@") else None
        if path and os.path.isfile(path):
            with open(path) as f:
                held = shlex.split(f.read(), posix=paths is posixpath)
            found += read_response_files(held, directory, paths)
        else:
            found.append(word)
    return found


def commands_by_source(entries, tree, config=None):
    """Each source's compile commands as words, keyed by its path in tree with
    '/' between its parts, a response file's words read in. A record of
    several configurations lists each; given a config, only its commands are
    kept."""
    commands = {}
    for entry in entries:
        paths = path_module(entry["directory"])
        words = entry.get("arguments") or shlex.split(entry["command"],
                                                      posix=paths is posixpath)
        words = read_response_files(words, entry["directory"], paths)
        intdir = [w.removeprefix("-DCMAKE_INTDIR=").strip('\\"') for w in words
                  if w.startswith("-DCMAKE_INTDIR=")]
        if intdir and config is not None and intdir[0] != config:
            continue
        source = tree_relative(paths.join(entry["directory"], entry["file"]), tree)
        commands.setdefault(source, []).append(words)
    return commands


# What only the compile record shows: each protection, the options that set
# or undo it (of which the compiler obeys the last), and the last ones that
# give it, the first of them the one the build gives. A machine's row in
# cmake/targets.json names the protections its program is compiled with.
PROTECTIONS = {
    "stack protector": (r"-f(no-)?stack-protector(-all|-strong|-explicit)?",
                        ("-fstack-protector-strong", "-fstack-protector-all")),
    "stack-clash protection": (r"-f(no-)?stack-clash-protection", ("-fstack-clash-protection",)),
    "control-flow protection": (r"-fcf-protection(=.*)?",
                                ("-fcf-protection", "-fcf-protection=full")),
    # A landing pad only where the code asks for one.
    "landing pads": (r"-m(no-)?manual-endbr", (None, "-mno-manual-endbr")),
    "branch protection": (r"-mbranch-protection=.*",
                          ("-mbranch-protection=standard", "-mbranch-protection=bti+pac-ret",
                           "-mbranch-protection=pac-ret+bti")),
    # Debian's i386 baseline, the i686, has no SSE2: doubles are the x87's,
    # rounded as the runtime sets it, which only this build tests.
    "x87 arithmetic": (r"-mfpmath=.*", (None, "-mfpmath=387")),
    "buffer security check": (r"[/-]GS-?", ("/GS", "-GS")),
    "control flow guard": (r"[/-]guard:cf.*", ("/guard:cf", "-guard:cf")),
}
# GCC has these nowhere the stack grows upward, and warns of each on every file.
STACK_PROTECTIONS = ["stack protector", "stack-clash protection"]
# Warnings as errors, read the same way; wherever they stand, -w (its long
# form --no-warnings, MSVC's /w and /W0) turns every warning off, and
# -Wno-error=NAME turns one back into a warning, so neither leaves warnings
# errors; nor does a response file that cannot be read, which may hold either.
WARNINGS_AS_ERRORS = {"warnings as errors": (r"-W(no-)?error|/WX-?", ("-Werror", "/WX"))}
WARNINGS_UNDONE = re.compile(r"[-/]w|--no-warnings|/W0|-Wno-error=.+|@.+")


def warnings_are_errors(words):
    """Whether a compile command makes every warning an error."""
    return not unmet(words, WARNINGS_AS_ERRORS) and not any(map(WARNINGS_UNDONE.fullmatch, words))


# A warning as GCC and Clang print it, and as MSVC does.
PRINTED_WARNING = re.compile(r"(.+?):\d+(?::\d+)?: warning: "
                             r"|(.+?)\(\d+(?:,\d+)?\) ?: warning [A-Z]+\d+")


def printed_warnings(lines, build, tree):
    """The lines of a build's output, run in build, that are warnings for a
    file of the tree."""
    tree = os.path.realpath(tree)
    found = []
    for line in lines:
        if (warning := PRINTED_WARNING.match(line)):
            path = os.path.realpath(os.path.join(build, warning[1] or warning[2]))
            if os.path.isfile(path) and os.path.commonpath([path, tree]) == tree:
                found.append(line.rstrip())
    return found


def protections_for(expect, msvc):
    """The protections a machine's row says its compiles give."""
    return {name: PROTECTIONS[name]
            for name in expect["msvc_compiled_with" if msvc else "compiled_with"]}


def unmet(words, protections):
    """The protections a compile command does not give, read as the compiler
    reads it: of the options that set or undo one, the last one stands, and
    None among the good ones stands for none said."""
    missing = []
    for name, (pattern, good) in protections.items():
        said = [w for w in words if re.fullmatch(pattern, w)]
        if (said[-1] if said else None) not in good:
            missing.append(name)
    return missing



if __name__ == "__main__":
    # For what cannot import it: the report as the platform's newline gives it.
    sys.stdout.buffer.write(report("\r\n" if "--crlf" in sys.argv else "\n"))
