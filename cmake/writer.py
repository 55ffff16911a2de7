#!/usr/bin/env python3
"""Makes what cmake/targets.json, the build and cmake/facts.py decide: the
presets of the machines and compilers, the docs' tables of them and of
the build's options, and the facts the docs, the .deb's
description and bench/floor.c state (the version, the report's numbers,
size and writes). It also holds the docs to their length, the tree to one
version, and the machines' rows to names of their own.

  python3 cmake/writer.py            writes them
  python3 cmake/writer.py --check    fails, with the difference, where they are not as made

CI's questions of the same table and presets are .ci/plan's.
"""

import argparse
import codecs
import difflib
import json
import os
import re
import sys

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TREE, "cmake"))
import changelog  # noqa: E402
import facts  # noqa: E402

PRESETS = facts.MADE_PRESETS
MACHINES = facts.MACHINES
COMPILERS = facts.COMPILERS


def workflow(name, steps):
    return {"name": name, "steps": [{"type": step, "name": name} for step in steps]}


def presets():
    made = {"version": 6, "include": ["common.json"],
            "vendor": {"palindromes": "Made by cmake/writer.py from cmake/targets.json."},
            "configurePresets": [], "buildPresets": [], "testPresets": [],
            "packagePresets": [], "workflowPresets": []}

    def add(name, configure, package):
        made["configurePresets"].append({"name": name, **configure})
        made["buildPresets"].append({"name": name, "inherits": "base", "configurePreset": name})
        made["testPresets"].append({"name": name, "inherits": "base", "configurePreset": name})
        steps = ["configure", "build", "test"]
        if package:
            made["packagePresets"].append({"name": name, "configurePreset": name})
            steps.append("package")
        made["workflowPresets"].append(workflow(name, steps))

    for compiler in filter(lambda c: "preset" in c, COMPILERS):
        library = "" if compiler["library"] == "libstdc++" else f" and {compiler['library']}"
        variables = {"CMAKE_CXX_COMPILER": compiler["cxx"]}
        if "cxxflags" in compiler:
            variables["CMAKE_CXX_FLAGS"] = compiler["cxxflags"]
        if compiler.get("googletest_from_source"):
            variables["PALINDROMES_GOOGLETEST_FROM_SOURCE"] = "ON"
        if compiler.get("sample"):
            variables["PALINDROMES_EXHAUSTIVE"] = "OFF"
        add(compiler["preset"],
            {"displayName": f"Native with {compiler['compiler']}{library}",
             "inherits": ["developer", "optimised"], "cacheVariables": variables},
            package=False)
    for row in filter(facts.cross, MACHINES):
        add(row["name"],
            {"displayName": f"Debian {row['name']} ({row['description']}), cross-built, "
                            "tested under qemu-user",
             "inherits": "cross", "cacheVariables": {"DEB_HOST_ARCH": row["name"]}},
            package=True)
    return json.dumps(made, indent=2) + "\n"


def all_presets(kind):
    """The presets of a kind, the made ones as they are made now."""
    return facts.presets(kind, made=json.loads(presets()))


def for_windows_hosts_only(name):
    return facts.for_windows_hosts_only(all_presets("configure"), name)




def clashes():
    """Rows that would give one package the same name, or that the build could
    not tell apart, each pair named: the build finds a Linux row by its name
    and a Windows one by its machine, and names a .tar.gz by its uname."""
    found = []
    seen = {}
    for row in MACHINES:
        names = [f"the name {row['name']}", *packages_of(row)]
        if "windows" in row["build"]:
            names.append(f"Windows machine {row['build']['windows']}")
        for name in names:
            if name in seen:
                found.append(f"cmake/targets.json: rows {seen[name]} and {row['name']} "
                             f"both give {name}: tell them apart")
            seen.setdefault(name, row["name"])
    return found


def packages_of(row):
    if "pe" in row["expect"]:
        return [f"palindromes-{facts.version()}-{row['name']}.zip"]
    # A Debian machine's .deb is named by its row.
    return [f"palindromes-{facts.version()}-linux-{row['build']['uname']}.tar.gz",
            f"palindromes_{facts.version()}_{row['name']}.deb"]


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def c_library_cell(row):
    package = facts.c_library(row)
    if package is None:
        return "Windows' own"
    whose = "Debian 12's" if facts.own_c_library(row) else "the cross toolchain's"
    return f"{whose} glibc (`{package}`)"


def release_and_ports():
    """The machines Debian 12 releases for, and the ports, from the table."""
    debian = [row for row in MACHINES if "triplet" in row["build"]]
    released = sorted(row["name"] for row in debian if not row.get("port"))
    ports = sorted(row["name"] for row in debian if row.get("port"))

    def listed(names):
        return ", ".join(f"`{name}`" for name in names[:-1]) + f" and `{names[-1]}`"
    count = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
             "ten", "eleven", "twelve"]
    return (f"Debian 12 releases for {count[len(released)]} machines: {listed(released)}. "
            f"The {count[len(ports)]} ports built here are {listed(ports)}.")


def machines_table():
    reasons = {}
    rows = []
    for row in MACHINES:
        name = row["name"] + (" (port)" if row.get("port") else "")
        compiler = row.get("compiler") or f"`g++-{row['build']['triplet']}`"
        runs_under = row.get("runs_under") or f"`qemu-{row['build']['qemu']}`"
        if for_windows_hosts_only(facts.preset_of(row)):
            left_out = "all: the preset is for a Windows host"
        else:
            counts = {}
            for case, why in facts.not_run(row).items():
                reasons.setdefault(why, set()).add(case)
                key = chr(ord("a") + list(reasons).index(why))
                counts[key] = counts.get(key, 0) + 1
            left_out = ", ".join(f"{key} ×{n}" if n > 1 else key
                                 for key, n in sorted(counts.items())) or "none"
        rows.append([name, row["description"], f"`{facts.preset_of(row)}`", compiler, runs_under,
                     c_library_cell(row),
                     ", ".join(f"`{package}`" for package in packages_of(row)), left_out])
    legend = "\n".join(f"- {chr(ord('a') + i)}: {why}: "
                       + ", ".join(f"`{case}`" for case in sorted(cases)) + "."
                       for i, (why, cases) in enumerate(reasons.items()))
    notes = [f"- {row['name']}: {note}" for row in MACHINES for note in row.get("notes", [])]
    # A reason shared by rows, once, naming them all.
    kept = {}
    for row in filter(lambda row: "cross_c_library" in row, MACHINES):
        kept.setdefault(facts.REASONS[row["cross_c_library"]], []).append(row["name"])
    notes += [f"- {', '.join(names)}: the cross toolchain's C library, since {why}."
              for why, names in kept.items()]
    notes = "\n".join(notes)
    return (markdown(["Debian", "machine", "preset", "compiler", "runs under", "C library",
                      "package", "end-to-end cases not run"], rows) +
            f"\n\nThe cases not run:\n\n{legend}\n\nWhere a machine differs:\n\n{notes}")


# The hardening table's columns, each linked to its section of the doc.
HARDENING = ["static PIE", "full RELRO", "stack never runs", "stack protector",
             "stack-clash protection", "fortified calls", "control-flow protection",
             "writable code"]


def hardening_cells(row):
    """A row's cells: from its expectations where its image is ELF, else as it gives them."""
    expect = row["expect"]
    cells = {"writable code": ", ".join(f"`{name}`" for name in expect["writable_code"]) or "none"}
    if "hardening" in row:
        return {**cells, **row["hardening"]}
    protected = "stack protector" in expect["compiled_with"]
    outside = ", ".join(f"`{name}`" for name in expect["outside_relro"])
    marks = set(expect["marks"])
    return {**cells,
            "static PIE": "yes" if expect["static_pie"] else "no, at a fixed address",
            "full RELRO": f"all but {outside}" if outside else "yes",
            "stack never runs": "yes",
            "stack protector": "in the objects" if protected else "no, none on the machine",
            "stack-clash protection": "in the record only" if protected else
            "no, none on the machine",
            "fortified calls": "yes, linked in",
            "control-flow protection":
                "in the objects, not enforced" if marks == {"IBT", "SHSTK"} else
                "PAC in effect, BTI not enforced" if marks == {"BTI", "PAC"} else
                "none on the machine"}


def grouped(rows):
    """Rows whose cells but the first are the same, as one row naming them all."""
    groups = {}
    for row in rows:
        groups.setdefault(tuple(row[1:]), []).append(row[0])
    return [[", ".join(names), *cells] for cells, names in groups.items()]


def hardening_table():
    rows = []
    for row in MACHINES:
        if "pe" in row["expect"]:
            if for_windows_hosts_only(facts.preset_of(row)):
                continue  # never built here
            program = f"`{row['name']}`"
        else:
            program = f"`linux-{row['build']['uname']}`"
        cells = hardening_cells(row)
        rows.append([program, *(cells[column] for column in HARDENING)])
    # A reason shared by rows, once, naming them all.
    found = {}
    for row in MACHINES:
        for key, what in (("outside_relro", "outside RELRO,"), ("writable_code", "writable code,")):
            for section, why in row["expect"][key].items():
                found.setdefault((what, section, why), []).append(f"`{row['name']}`")
    exceptions = "\n".join(f"- {', '.join(names)}: {what} `{section}`: {why}."
                           for (what, section, why), names in found.items())
    # Each column links to its section, which must be there.
    with open(os.path.join(TREE, "docs", "hardening.md")) as f:
        sections = {line[3:].strip().lower() for line in f if line.startswith("## ")}
    missing = [column for column in HARDENING if column.lower() not in sections]
    if missing:
        sys.exit(f"docs/hardening.md: no section for {', '.join(missing)}")
    header = ["program"] + [f"[{column}](#{column.replace(' ', '-').lower()})"
                            for column in HARDENING]
    return markdown(header, grouped(rows)) + \
        f"\n\nWhat a machine must leave writable, and why:\n\n{exceptions}"


def compilers_table():
    rows = []
    for compiler in COMPILERS:
        note = f" ({compiler['note']})" if "note" in compiler else ""
        presets = compiler.get("presets") or f"`{compiler['preset']}`"
        rows.append([compiler["compiler"], compiler["library"] + note, presets,
                     " ".join(f"`{package}`" for package in compiler["packages"])])
    return markdown(["compiler", "standard library", "preset", "Debian packages"], rows)


def check_keys():
    """Every key a row or a compiler uses is explained in the table's 'keys',
    where whoever adds a row reads them, and none other."""
    explained = facts.TABLE["keys"]
    rows = facts.TABLE["machines"]
    used = {"machine": {key for row in rows for key in row},
            "build": {key for row in rows for key in row["build"]},
            "expect": {key for row in [facts.TABLE["defaults"], *rows] for key in row["expect"]},
            "compiler": {key for compiler in COMPILERS for key in compiler}}
    for kind, keys in used.items():
        if keys != set(explained[kind]):
            sys.exit(f"cmake/targets.json: keys of a {kind} not explained in its 'keys': "
                     f"{sorted(keys - set(explained[kind]))}; explained but used nowhere: "
                     f"{sorted(set(explained[kind]) - keys)}")


def presets_table():
    configure = {p["name"]: p for p in all_presets("configure")}
    steps = {w["steps"][0]["name"]: [step["type"] for step in w["steps"][1:]]
             for w in all_presets("workflow")}
    made = json.loads(presets())["configurePresets"]
    machines = {row["name"] for row in filter(facts.cross, MACHINES)}
    # Those written by hand first, then the compilers' and the machines'.
    order = [name for name in configure if name not in {p["name"] for p in made}]
    order += [p["name"] for p in made]
    rows = []
    for name in order:
        preset = configure[name]
        if preset.get("hidden"):
            continue

        def value(variable, default=""):
            found = facts.inherited(list(configure.values()), name, "cacheVariables",
                                    variable)
            if found is None:
                return options().get(variable, {}).get("default", default)
            return found

        tests = value("PALINDROMES_TESTS") == "ON"
        # The machines' presets differ only in the machine: one row says them all.
        what = ("A Debian machine ([docs/machines.md](docs/machines.md)), cross-built, "
                "tested under qemu-user") if name in machines else preset.get("displayName", "")
        rows.append([
            f"`{name}`", what,
            value("CMAKE_BUILD_TYPE", "") or value("CMAKE_CONFIGURATION_TYPES", "").replace(";", ", "),
            "yes" if value("CMAKE_COMPILE_WARNING_AS_ERROR", "OFF") == "ON" else "no",
            "static" if value("PALINDROMES_STATIC") == "ON" else "dynamic",
            ("every `int`" if value("PALINDROMES_EXHAUSTIVE") == "ON" else "a sample")
            if tests and "test" in steps.get(name, []) else "not tested",
            ", ".join(dict.fromkeys(steps[name])) if name in steps else "none: `bench/run` builds it"])
    return markdown(["preset", "what", "build type", "warnings as errors", "linked",
                     "`huiwenshu` against", "its workflow, after configure"], grouped(rows))


# The files that declare the build's options and cache variables.
OPTION_FILES = ["CMakeLists.txt", os.path.join("cmake", "sanitizers.cmake"),
                os.path.join("tests", "CMakeLists.txt")]
DECLARATION = re.compile(
    r'^\s*(?:option\((?P<option>\w+)\s+"(?P<option_help>[^"]*)"\s+(?P<option_default>[^\s)]+)\s*\)'
    r'|set\((?P<cache>\w+)\s+(?P<cache_default>\S+)\s+CACHE\s+\w+\s+"(?P<cache_help>[^"]*)"\s*\)'
    r'|find_program\((?P<program>\w+)\s+NAMES\s+(?P<names>[^)]*?)\s+(?:VALIDATOR\s+\w+\s+)?'
    r'DOC\s+"(?P<program_help>[^"]*)"\))', re.M)


def options():
    """Each option and cache variable of the build, as it declares them, in order."""
    found = {}
    for name in OPTION_FILES:
        with open(os.path.join(TREE, name)) as f:
            for match in DECLARATION.finditer(f.read()):
                if match["option"]:
                    found[match["option"]] = {"default": match["option_default"],
                                              "help": match["option_help"]}
                elif match["cache"]:
                    found[match["cache"]] = {"default": match["cache_default"],
                                             "help": match["cache_help"]}
                else:
                    names = " or ".join(f"`{n}`" for n in match["names"].split())
                    found[match["program"]] = {"default": f"{names}, found at configure",
                                               "help": match["program_help"]}
    return found


def options_table():
    rows = []
    for name, option in options().items():
        default = option["default"]
        if default == '""':
            default = "empty"
        elif re.fullmatch(r"[\w/.-]+|\$\{\w+\}", default):
            default = f"`{default}`"
        rows.append([f"`{name}`", default, option["help"]])
    return markdown(["option", "default", "what it does"], rows)


def c_string(data):
    """Bytes as a C string literal."""
    named = {b"\n": "\\n", b"\r": "\\r", b'"': '\\"', b"\\": "\\\\"}
    return '"' + "".join(named.get(bytes([b]), chr(b)) for b in data) + '"'


def floor_writes():
    """bench/floor.c's writes, the report's own, a line each."""
    return "\n".join(f"    {{{c_string(write)}, {len(write)}}},"
                     for write in facts.expected_writes("\n"))


def build_depends():
    """Build-Depends' lines: a native build's compiler and the binutils whose
    strip runs; for each machine cross-built (the package step's profile
    cross), its compiler and binutils, the build's own, and
    Debian's own C library for it where it links that. Each other compiler's,
    and the Windows build's after them, under the profile of the preset,
    pkg.palindromes.PRESET, that the package step gives."""
    # binutils-multiarch, where installed, takes over the build's strip.
    native = "<!cross !pkg.palindromes.windows>"
    lines = [f" g++ {native}, binutils {native} | binutils-multiarch {native},"]
    # Each other compiler's packages, under its preset's profile.
    for compiler in facts.COMPILERS:
        if "preset" in compiler:
            lines.append(" " + ", ".join(f"{package} <pkg.palindromes.{compiler['preset']}>"
                                         for package in compiler["packages"]) + ",")
    for row in facts.MACHINES:
        arch, triplet = row["name"], row["build"].get("triplet")
        if facts.cross(row):
            # A cross compiler serves any machine (Multi-Arch: foreign); its
            # binutils must be the build's own.
            line = f"g++-{triplet}, binutils-{triplet}:native"
            if facts.own_c_library(row):
                # Named with the machine, which the record names it with.
                line += f", {facts.c_library(row)}"
            lines.append(" " + ", ".join(f"{p} [{arch}] <cross>" for p in line.split(", ")) + ",")
    return "\n".join(lines)


# Each table, by the file and the name its markers give it.
TABLES = {("BUILDING.md", "presets"): presets_table,
          ("BUILDING.md", "options"): options_table,
          ("README.md", "compilers"): compilers_table,
          ("docs/machines.md", "releases"): release_and_ports,
          ("docs/machines.md", "machines"): machines_table,
          ("docs/hardening.md", "hardening"): hardening_table,
          ("bench/floor.c", "writes"): floor_writes,
          ("cmake/debian/control", "machines"): build_depends}


# The docs, held to a length a reader gets through: words in all, and lines
# of BUILDING.md, counted as wc counts them.
DOCS = ["README.md", "BUILDING.md", *sorted(os.path.join("docs", name)
                                            for name in os.listdir(os.path.join(TREE, "docs"))),
        "palindromes.1"]
MOST_WORDS = 7000
MOST_BUILDING_LINES = 250


def unlisted_build_depends(files):
    """A native release build's Build-Depends that the README's install
    line leaves out: a fresh Debian with only that line builds a release."""
    text = files.get(os.path.join(TREE, "README.md"))
    if text is None:
        with open(os.path.join(TREE, "README.md")) as f:
            text = f.read()
    line = re.search(r"^sudo apt-get install ((?:.*\\\n)*.*)$", text, re.M)
    listed = set(line[1].replace("\\\n", " ").split()) if line else set()
    needed = [name for name, arch, profile in facts.build_depends()
              if not arch and (profile or "!").startswith("!")]
    return [f"README.md: its install line lacks {name}, which cmake/debian/control's "
            "Build-Depends names" for name in needed if name not in listed]


def too_long(files):
    text = {}
    for doc in DOCS:
        with open(os.path.join(TREE, doc)) as f:
            text[doc] = files.get(os.path.join(TREE, doc), None)
            text[doc] = f.read() if text[doc] is None else text[doc]
    found = []
    words = sum(len(t.encode().split()) for t in text.values())
    if words > MOST_WORDS:
        found.append(f"The docs ({', '.join(DOCS)}) have {words} words, over {MOST_WORDS}: "
                     "say each thing once, and link to it")
    lines = text["BUILDING.md"].count("\n")
    if lines > MOST_BUILDING_LINES:
        found.append(f"BUILDING.md has {lines} lines, over {MOST_BUILDING_LINES}")
    return found


# The version, wherever a doc names a file or the program by it.
VERSIONED = r"\bpalindromes[-_ ](\d+\.\d+\.\d+)"


def versioned(text):
    return re.sub(VERSIONED, lambda m: m[0].replace(m[1], facts.version()), text)


def read_any(path):
    """A file's text in whatever encoding it is in, as far as its digits and
    dots go: UTF-8, UTF-16 or UTF-32 by their byte-order marks, else any
    encoding that keeps ASCII's bytes; None for one with NUL bytes in it
    (another UTF-16 or UTF-32, or no text at all)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    for mark, encoding in ((codecs.BOM_UTF32_LE, "utf-32"), (codecs.BOM_UTF32_BE, "utf-32"),
                           (codecs.BOM_UTF16_LE, "utf-16"), (codecs.BOM_UTF16_BE, "utf-16")):
        if data.startswith(mark):
            try:
                return data.decode(encoding)
            except UnicodeDecodeError:
                return None
    if b"\0" in data:
        return None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def stale_versions(files, tree=TREE, older=None):
    """Each line of the tree, CHANGELOG.md aside, that says a version older
    than project()'s, as CHANGELOG.md's entries give them."""
    if older is None:
        older = [v for v, _, _ in changelog.entries() if v != facts.version()]
    if not older:
        return []
    said = re.compile(r"(?<![\d.])(" + "|".join(map(re.escape, older)) + r")(?!\.?\d)")
    found = []
    for folder, folders, names in os.walk(tree):
        folders[:] = [f for f in folders if f not in (".git", "build", "__pycache__")]
        for name in names:
            path = os.path.join(folder, name)
            if os.path.relpath(path, tree) == "CHANGELOG.md":
                continue
            text = files[path] if path in files else read_any(path)
            if text is None:
                found.append(f"{os.path.relpath(path, tree)}: not read as text, so the versions "
                             "it says are not known: save it as UTF-8, or move it into build/")
                continue
            for number, line in enumerate(text.splitlines(), 1):
                if said.search(line):
                    found.append(f"{os.path.relpath(path, tree)}:{number}: an older version, "
                                 f"not {facts.version()}: {line.strip()}")
    return found


# Facts the docs state in their prose, each where a pattern's group finds it.
FACTS = [("palindromes.1", r'^\.TH PALINDROMES 1 \S+ "palindromes (\S+)"', facts.version),
         # The version's date, from its entry, which must be there.
         ("palindromes.1", r"^\.TH PALINDROMES 1 (\S+) ", lambda: changelog.date_of(facts.version())),
         ("palindromes.1", r"^palindromes \\- (.+)$", facts.description),
         ("palindromes.1", r"That is (\d+) bytes", lambda: len(facts.report("\n"))),
         ("palindromes.1", r"(\d+) of them newlines", lambda: facts.report("\n").count(b"\n")),
         ("palindromes.1", r"(\d+) bytes in all", lambda: len(facts.report("\r\n"))),
         ("palindromes.1", r"report\.txt\n(\d+)\n", lambda: len(facts.report("\n")))]
# The report's numbers and first lines, wherever the docs and the package say them.
NUMBERS = {"count": lambda: len(facts.numbers()), "first": lambda: facts.numbers()[0],
           "last": lambda: facts.numbers()[-1],
           "head": lambda: "".join(facts.report("\n").decode().splitlines(True)[:3])}
FACTS += [("README.md", r"how many there are: (\d+)\.", NUMBERS["count"]),
          ("README.md", r"every number from (\d+) to \d+ whose", NUMBERS["first"]),
          ("README.md", r"every number from \d+ to (\d+) whose", NUMBERS["last"]),
          ("README.md", r"and their count, `(\d+)`", NUMBERS["count"]),
          ("README.md", r"palindromes \| head -n 3\n((?:.*\n){3})", NUMBERS["head"]),
          ("palindromes.1", r"They are the (\d+) numbers", NUMBERS["count"]),
          ("palindromes.1", r"numbers from (\d+) to \d+ whose", NUMBERS["first"]),
          ("palindromes.1", r"numbers from \d+ to (\d+) whose", NUMBERS["last"]),
          ("palindromes.1", r"how many numbers it wrote, (\d+),", NUMBERS["count"]),
          ("palindromes.1", r"palindromes \| head \\-n 3\n((?:.*\n){3})", NUMBERS["head"]),
          ("cmake/debian/control", r"^Description: (.+)$", facts.description),
          ("cmake/debian/control", r"standard output the (\d+) numbers", NUMBERS["count"]),
          ("cmake/debian/control", r"^ from (\d+) to \d+ whose", NUMBERS["first"]),
          ("cmake/debian/control", r"^ from \d+ to (\d+) whose", NUMBERS["last"])]


def made_files():
    """Each file this makes, with what it should hold."""
    check_keys()
    files = {PRESETS: presets()}

    def text_of(doc):
        path = os.path.join(TREE, doc)
        if path not in files:
            with open(path) as f:
                files[path] = f.read()
        return path, files[path]

    for (doc, name), table in TABLES.items():
        path, text = text_of(doc)
        # Markers in the file's own comments.
        opening, closing = {".c": ("/*", "*/"), "control": ("#", "")}.get(
            os.path.splitext(doc)[1] or os.path.basename(doc), ("<!--", "-->"))
        begin = re.compile(f"{re.escape(opening)} {name}: made by cmake/writer.py from "
                           f"[^\n]*{re.escape(closing)}\n")
        end = f"{opening} end of {name} {closing}".rstrip()
        if len(begin.findall(text)) != 1 or text.count(end) != 1:
            sys.exit(f"{doc}: no place marked for the {name} table")
        marker = begin.search(text)
        files[path] = (text[:marker.end()] + table() + "\n" + end +
                       text[marker.end():].split(end, 1)[1])
    for doc, pattern, fact in FACTS:
        path, text = text_of(doc)
        value = str(fact())
        files[path], found = re.subn(
            pattern, lambda m: m[0][:m.start(1) - m.start()] + value + m[0][m.end(1) - m.start():],
            text, flags=re.M)
        if not found:
            sys.exit(f"{doc}: no place found for {pattern}")
    for doc in DOCS:
        path, text = text_of(doc)
        files[path] = versioned(text)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="fail, with the difference, where a file is not as made")
    args = parser.parse_args()
    # Rows that clash first, since what is made from them is moot.
    for problem in clashes():
        print(problem, file=sys.stderr)
    status = 1 if clashes() else 0
    made = made_files()
    for problem in too_long(made) + stale_versions(made) + unlisted_build_depends(made):
        print(problem, file=sys.stderr)
        status = 1
    for path, text in made.items():
        now = ""
        if os.path.exists(path):
            with open(path) as f:
                now = f.read()
        if now == text:
            continue
        if args.check:
            sys.stdout.writelines(difflib.unified_diff(
                now.splitlines(True), text.splitlines(True), os.path.relpath(path, TREE),
                "as cmake/writer.py makes it"))
            status = 1
        else:
            with open(path, "w") as f:
                f.write(text)
            print(f"wrote {os.path.relpath(path, TREE)}")
    if status and args.check:
        print("Not as made, or not as it must be: run python3 cmake/writer.py, and mend "
              "what it names", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
