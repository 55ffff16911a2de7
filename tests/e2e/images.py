"""The program's image, read with the libraries made for its format, and what
its code was compiled with."""

import json
import os
import re
import shlex
import shutil
import subprocess

import pytest

from common import ELF, TREE, WINDOWS, Case, When, missing, run_alone
import facts  # after common, which puts it on the path
from facts import STACK_PROTECTIONS, PROTECTIONS, commands_by_source, protections_for, \
    tree_relative, unmet


# DLLs that every 64-bit Windows has; anything else would have to ship with us.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "advapi32.dll", "winmm.dll"}


def pe_image(path):
    import pefile  # only the Windows build needs it
    return pefile.PE(path)


# Two flags pefile does not name, as Windows' SDK gives them.
IMAGE_GUARD_CF_INSTRUMENTED = 0x100
IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT = 0x1


def pefile_directory(name):
    import pefile
    return pefile.DIRECTORY_ENTRY[name]


def assert_reproducible_stamp(test, image):
    """What each linker promises of the image's time stamp."""
    if test.options.msvc:
        # /Brepro makes the stamp a hash of the image, and says so.
        import pefile
        types = {d.struct.Type for d in getattr(image, "DIRECTORY_ENTRY_DEBUG", [])}
        test.assertIn(pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_REPRO"], types)
    else:
        test.assertEqual(image.FILE_HEADER.TimeDateStamp, 0)


def elf_image(f):
    from elftools.elf.elffile import ELFFile  # only the ELF builds need it
    return ELFFile(f)


def symbol_names(image):
    """The names of an ELF program's symbols, each without the version a
    dynamic program's import carries: `__fprintf_chk@GLIBC_2.3.4` in its
    .symtab is `__fprintf_chk`, as in .dynsym, whose versions lie apart."""
    return {symbol.name.split("@", 1)[0] for name in (".symtab", ".dynsym")
            if image.get_section_by_name(name) is not None
            for symbol in image.get_section_by_name(name).iter_symbols()}


def elf_protections(path):
    """What an ELF program's headers show of its hardening, as a loader reads them."""
    from elftools.elf.constants import P_FLAGS, SH_FLAGS
    from elftools.elf.enums import ENUM_DT_FLAGS, ENUM_DT_FLAGS_1
    with open(path, "rb") as f:
        image = elf_image(f)
        segments = {}
        for segment in image.iter_segments():
            segments.setdefault(segment["p_type"], segment)
        tags = {}
        if "PT_DYNAMIC" in segments:
            tags = {t.entry.d_tag: t.entry.d_val for t in segments["PT_DYNAMIC"].iter_tags()}
        stack = segments.get("PT_GNU_STACK")
        relro = segments.get("PT_GNU_RELRO")
        writable = [section for section in image.iter_sections()
                    if section["sh_flags"] & SH_FLAGS.SHF_ALLOC and
                    section["sh_flags"] & SH_FLAGS.SHF_WRITE and
                    section["sh_size"] and not (section["sh_flags"] & SH_FLAGS.SHF_TLS and
                                                section["sh_type"] == "SHT_NOBITS")]
        # What start-up writes, or the link fills, and nothing changes after,
        # outside RELRO; and what is writable, of neither kind.
        outside = {section.name for section in writable if section.name in RELRO_SECTIONS and
                   not (relro and inside(section, relro))}
        unknown = {section.name for section in writable
                   if section.name not in RELRO_SECTIONS | WRITTEN_LATER}
        # Every section that lies in a segment both writable and executable.
        writable_code = {section.name for segment in image.iter_segments()
                         if segment["p_type"] == "PT_LOAD" and
                         segment["p_flags"] & P_FLAGS.PF_W and segment["p_flags"] & P_FLAGS.PF_X
                         for section in image.iter_sections()
                         if section["sh_flags"] & SH_FLAGS.SHF_ALLOC and section["sh_size"] and
                         inside(section, segment)}
        return {
            "type": image["e_type"],
            "interpreter": "PT_INTERP" in segments,
            "needed": "DT_NEEDED" in tags,
            "pie flag": bool(tags.get("DT_FLAGS_1", 0) & ENUM_DT_FLAGS_1["DF_1_PIE"]),
            "relro": relro is not None,
            "relro range": None if relro is None else (relro["p_vaddr"], relro["p_memsz"]),
            "writable after start-up": outside,
            "writable, of no known kind": unknown,
            "writable code": writable_code,
            # Either flag makes the loader bind everything before main.
            "bind now": bool(tags.get("DT_FLAGS", 0) & ENUM_DT_FLAGS["DF_BIND_NOW"] or
                             tags.get("DT_FLAGS_1", 0) & ENUM_DT_FLAGS_1["DF_1_NOW"]),
            "lazy binding possible": "DT_JMPREL" in tags,
            "packed relocations": "DT_RELR" in tags,
            "stack": None if stack is None else stack["p_flags"],
            "marks": control_flow_marks(image),
        }


def loadable_contents(path):
    """What a loader reads of a program, which stripping leaves as it is, part
    by part, each named: the entry point, each segment's header but its place
    in the file, and each loaded segment's bytes; for PE, each section's, but
    the debugging ones. Where the ELF header lies in a loaded segment, its
    fields that find the section headers, which strip moves, read as zero;
    so do the segments' places in the file, in the table of their headers
    (strip moves a segment that loads nothing, as RISC-V's attributes)."""
    with open(path, "rb") as f:
        magic = f.read(4)
    if magic[:2] == b"MZ":
        return pe_loadable_contents(path)
    with open(path, "rb") as f:
        image = elf_image(f)
        from elftools.construct import Container
        header = image.structs.Elf_Ehdr.build(
            Container(**{**image.header, "e_shoff": 0, "e_shnum": 0, "e_shstrndx": 0}))
        table = b"".join(image.structs.Elf_Phdr.build(Container(**{**segment.header,
                                                                    "p_offset": 0}))
                         for segment in image.iter_segments())
        contents = {"entry": image["e_entry"]}
        for segment in image.iter_segments():
            fields = {key: value for key, value in segment.header.items() if key != "p_offset"}
            data = None
            if segment["p_type"] == "PT_LOAD":
                data = segment.data()
                if segment["p_offset"] == 0:
                    data = header + data[len(header):]
                at = image["e_phoff"] - segment["p_offset"]
                if 0 <= at and at + len(table) <= len(data):
                    data = data[:at] + table + data[at + len(table):]
            contents[f"{segment['p_type']} at {segment['p_vaddr']:#x}"] = (fields, data)
        return contents


def pe_loadable_contents(path):
    image = pe_image(path)
    optional = image.OPTIONAL_HEADER
    contents = {"entry": optional.AddressOfEntryPoint, "base": optional.ImageBase,
                "directories": [(d.name, d.VirtualAddress, d.Size)
                                for d in optional.DATA_DIRECTORY]}
    # Long section names, as the debugging ones have, are "/N": N is where
    # the name lies in the string table, just after the symbols.
    strings = image.FILE_HEADER.PointerToSymbolTable + 18 * image.FILE_HEADER.NumberOfSymbols
    data = image.__data__
    for section in image.sections:
        name = section.Name.rstrip(b"\0").decode()
        if name.startswith("/"):
            start = strings + int(name[1:])
            name = data[start:data.find(b"\0", start)].decode()
        if name.startswith(".debug_"):
            continue
        size = section.Misc_VirtualSize
        contents[name] = (section.VirtualAddress, size, section.Characteristics,
                          section.get_data()[:size])
    image.close()
    return contents


def assert_the_tested_program(test, program):
    """The program a package holds is the one the tests ran: the same
    loadable contents, part by part."""
    packaged, tested = loadable_contents(program), loadable_contents(test.program)
    test.assertEqual(list(packaged), list(tested), "not the tested program's parts")
    differ = [name for name in packaged if packaged[name] != tested[name]]
    test.assertEqual(differ, [], f"{program} differs from the tested {test.program} in these")


def assert_stripped_as_debian_strips(test, program):
    """No symbols, no .comment, no section named .note, as dh_strip leaves a program."""
    with open(program, "rb") as f:
        names = {section.name for section in elf_image(f).iter_sections()}
    test.assertEqual(names & {".symtab", ".comment", ".note"}, set(), "not stripped as Debian strips")


def inside(section, segment):
    start, end = segment["p_vaddr"], segment["p_vaddr"] + segment["p_memsz"]
    return start <= section["sh_addr"] and section["sh_addr"] + section["sh_size"] <= end


# The writable sections that the link fills, or start-up writes, and nothing
# after: the GOT and its kin (POWER's .got2 and .opd, and its .iplt, which
# holds addresses), the constructor tables, what only relocation changes,
# the TLS template, and the C library's stdio tables, exit hooks and list of
# what it frees. They belong in RELRO.
RELRO_SECTIONS = {".got", ".got.plt", ".igot.plt", ".got2", ".opd", ".iplt", ".init_array",
                  ".fini_array", ".preinit_array", ".data.rel.ro", ".dynamic", ".tdata",
                  ".gcc_except_table", "__libc_IO_vtables", "__libc_atexit", "__libc_subfreeres"}
# Those written as the program runs: its data, the C library's FILEs and
# what it allocates later (__libc_freeres_ptrs), and the small-data sections
# that hold both (.sdata, .sbss).
WRITTEN_LATER = {".data", ".bss", ".sdata", ".sbss", "__libc_freeres_ptrs"}

# The control-flow marks an ELF file carries in its GNU property note, by the
# property's type: IBT and SHSTK on x86, BTI and PAC on arm64, whose property
# and bits pyelftools does not name (the AArch64 ELF ABI's numbers).
AARCH64_FEATURE_1_AND = 0xC0000000
AARCH64_MARKS = {1: "BTI", 2: "PAC"}


def marks_of(machine):
    """The property that holds the machine's marks, and each mark's bit."""
    from elftools.elf.enums import ENUM_GNU_PROPERTY_X86_FEATURE_1_FLAGS as X86_FLAGS, \
        ENUM_NOTE_GNU_PROPERTY_TYPE
    x86 = (ENUM_NOTE_GNU_PROPERTY_TYPE["GNU_PROPERTY_X86_FEATURE_1_AND"],
           {X86_FLAGS[f"GNU_PROPERTY_X86_FEATURE_1_{name}"]: name for name in ("IBT", "SHSTK")})
    return {"EM_X86_64": x86, "EM_386": x86,
            "EM_AARCH64": (AARCH64_FEATURE_1_AND, AARCH64_MARKS)}.get(machine)


def control_flow_marks(image):
    """The names of the control-flow marks in an ELF file's property note."""
    from elftools.elf.enums import ENUM_NOTE_GNU_PROPERTY_TYPE
    marks = marks_of(image["e_machine"])
    if marks is None:
        return set()
    wanted, names = marks
    bits = 0
    for section in image.iter_sections():
        if section["sh_type"] != "SHT_NOTE":
            continue
        for note in section.iter_notes():
            if note["n_type"] != "NT_GNU_PROPERTY_TYPE_0":
                continue
            for prop in note["n_desc"]:
                # pyelftools gives the types it knows by name.
                kind = ENUM_NOTE_GNU_PROPERTY_TYPE.get(prop["pr_type"], prop["pr_type"])
                if kind == wanted:
                    data = prop["pr_data"]
                    bits |= data if isinstance(data, int) else int.from_bytes(
                        data[:4], "little" if image.little_endian else "big")
    return {name for bit, name in names.items() if bits & bit}


# The build's record of its compiles, which only some generators write.
COMPILE_RECORD = When(lambda options: options.compile_commands,
                      "needs --compile-commands, the build's record of its compiles (which "
                      "the Ninja and Makefile generators write)")
MSVC = When(lambda options: options.msvc, "for a program MSVC's linker made, given --msvc")
NOT_MSVC = When(lambda options: not options.msvc,
                "for a program MSVC's linker did not make, given no --msvc")

# How the program is linked, which the build says.
LINKING_SAID = When(lambda options: options.static is not None, "needs --static or --dynamic")
STATIC = When(lambda options: options.static is not False,
              "the loader relocates a dynamic program: needs --static")


@pytest.mark.kind(ELF)
class LinuxImage(Case):
    """The ELF program's hardening, read off its headers as a loader reads them."""

    def setUp(self):
        self.shown = elf_protections(self.program)
        self.expect = self.row["expect"]

    @pytest.mark.options(LINKING_SAID)
    def test_static_pie_where_the_toolchain_makes_one(self):
        if not self.options.static:
            self.assertEqual(self.shown["type"], "ET_DYN", "a dynamic program that is not a PIE")
            return
        self.assertFalse(self.shown["interpreter"], "a static program needs no loader")
        self.assertFalse(self.shown["needed"], "a static program needs no library")
        pie = self.shown["type"] == "ET_DYN" and self.shown["pie flag"]
        # Both ways: should a toolchain learn to make one where it could
        # not, cmake/targets.json and the docs made from it change too.
        self.assertEqual(pie, self.expect["static_pie"],
                         f"{self.row['name']}: {self.shown['type']}, PIE flag "
                         f"{self.shown['pie flag']}; cmake/targets.json expects "
                         f"static_pie {self.expect['static_pie']}")
        if not pie:
            self.assertEqual(self.shown["type"], "ET_EXEC")

    @pytest.mark.options(LINKING_SAID)
    @pytest.mark.options(STATIC)
    @pytest.mark.row(lambda expect: expect["static_pie"],
                     "a program at a fixed address is not relocated")
    @pytest.mark.row(lambda expect: expect["packed_relocations"],
                     "the linker cannot pack relocations")
    def test_relocations_packed(self):
        # A PIE's start-up applies its relocations; packed, they cost less.
        self.assertTrue(self.shown["packed relocations"], "no DT_RELR")

    def test_full_relro(self):
        self.assertTrue(self.shown["relro"], "no RELRO segment")
        self.assertEqual(self.shown["writable, of no known kind"], set(),
                         "say in RELRO_SECTIONS or WRITTEN_LATER which kind each is")
        # Should a linker move the rest in, cmake/targets.json changes too.
        self.assertEqual(self.shown["writable after start-up"], set(self.expect["outside_relro"]),
                         "what the RELRO segment leaves out")
        # A program with dynamic relocations binds them all before main; one
        # without (static, not a PIE) has nothing left to bind after it.
        if self.shown["type"] == "ET_DYN" or self.shown["lazy binding possible"]:
            self.assertTrue(self.shown["bind now"], "binding is lazy: no BIND_NOW")

    def test_relro_made_read_only(self):
        # The C library makes the segment read-only once start-up has written
        # it, in a static program too: traced, one mprotect covers it.
        if self.shown["relro range"] is None:
            self.fail("no RELRO segment")
        # The driver's command, traced: by strace natively, by qemu itself.
        words = self.command()
        if not self.emulator:
            if shutil.which("strace") is None:
                missing("needs strace")
            tracer = ["strace", "-qq", "-e", "trace=mprotect", *words]
        elif os.path.basename(words[0]).startswith("qemu-"):
            tracer = [words[0], "-strace", *words[1:]]
        else:
            self.skipTest("no way to trace under this emulator")
        traced = run_alone(tracer, capture_output=True, text=True, timeout=60).stderr
        calls = {(int(address, 16), int(length)) for address, length in
                 re.findall(r"mprotect\((0x[0-9a-f]+), ?(\d+), ?PROT_READ\)", traced)}
        start, size = self.shown["relro range"]

        def covers(page, address, length):
            first, end = start // page * page, (start + size) // page * page
            # A PIE's addresses are its load address on.
            moved = self.shown["type"] == "ET_DYN"
            return length == end - first and (moved or address == first)

        self.assertTrue(any(covers(page, *call) for call in calls
                            for page in (4096, 16384, 65536)),
                        f"RELRO at {start:#x}, {size:#x} bytes; read-only made: {calls}")

    def test_no_writable_code(self):
        # Where a machine's start-up must write code it runs, the row names
        # the one section that may be both.
        self.assertEqual(self.shown["writable code"], set(self.expect["writable_code"]),
                         "the sections in a segment both writable and executable")

    def test_stack_not_executable(self):
        self.assertIsNotNone(self.shown["stack"], "no PT_GNU_STACK: the stack would be executable")
        from elftools.elf.constants import P_FLAGS
        self.assertEqual(self.shown["stack"] & P_FLAGS.PF_X, 0, "the stack is executable")

    @pytest.mark.row(lambda expect: expect["marks"], "the machine has no control-flow marks")
    def test_link_drops_the_control_flow_marks(self):
        # The C library's objects here lack the marks, so the static link
        # drops them and no processor enforces the program's. When a
        # toolchain keeps them, this fails, so that the docs change too.
        self.assertEqual(self.shown["marks"], set(),
                         "the link keeps the control-flow marks now: say so in "
                         "cmake/targets.json, and turn this check around")

    @pytest.mark.options(When(lambda options: options.static, "needs --static"))
    @pytest.mark.row(lambda expect: expect.get("elf", {}).get("machine") == "EM_X86_64",
                     "reads x86-64 code only")
    def test_c_library_frames_unprobed(self):
        # As docs/hardening.md says: the C library's buffered_vfprintf lowers
        # the stack by more than a page at once (sub rsp, imm32), with no
        # probe (or qword [rsp], 0). Once Debian's probes it, this fails, so
        # that the doc changes too.
        with open(self.program, "rb") as f:
            image = elf_image(f)
            text = image.get_section_by_name(".text")
            symbols = image.get_section_by_name(".symtab")
            self.assertIsNotNone(symbols, "the program has no symbols to find the function by")
            code = text.data()
            frames = []
            for symbol in symbols.iter_symbols():
                if symbol.name == "buffered_vfprintf":
                    start = symbol["st_value"] - text["sh_addr"]
                    body = code[start:start + symbol["st_size"]]
                    lowered = [int.from_bytes(m.group(1), "little")
                               for m in re.finditer(rb"\x48\x81\xec(.{4})", body, re.S)]
                    frames.append((max(lowered, default=0), b"\x48\x83\x0c\x24\x00" in body))
        self.assertTrue(any(size > 4096 and not probed for size, probed in frames), frames)

    @pytest.mark.options(LINKING_SAID)
    @pytest.mark.options(When(STATIC.holds, "a dynamic program imports: needs --static"))
    def test_what_the_hardening_tools_read(self):
        # What docs/hardening.md says hardening-check misreads:
        # a static program imports no symbol, a static PIE has no PT_PHDR,
        # and one at a fixed address no dynamic section.
        with open(self.program, "rb") as f:
            image = elf_image(f)
            types = {segment["p_type"] for segment in image.iter_segments()}
            symbols = image.get_section_by_name(".dynsym")
            imported = [symbol.name for symbol in (symbols.iter_symbols() if symbols else [])
                        if symbol.name and symbol["st_shndx"] == "SHN_UNDEF"]
        self.assertEqual(imported, [], "the program imports these")
        if self.expect["static_pie"]:
            self.assertNotIn("PT_PHDR", types)
        else:
            self.assertNotIn("PT_DYNAMIC", types)


@pytest.mark.kind(ELF)
@pytest.mark.options(When(lambda options: options.objects,
                          "needs --object, each of the program's objects"))
class ObjectFiles(Case):
    """What the program's own objects carry that the linked image cannot show."""

    def setUp(self):
        self.assertTrue(self.options.objects, "needs --object")
        self.objects = {}
        for path in self.options.objects:
            name = os.path.basename(path)
            with open(path, "rb") as f:
                image = elf_image(f)
                symbols = image.get_section_by_name(".symtab")
                names = {s.name: s["st_shndx"] for s in symbols.iter_symbols()}
                self.objects[name] = {
                    "row": facts.row_for(facts.elf_identity(image), "elf")["name"],
                    "undefined": {n for n, index in names.items() if index == "SHN_UNDEF"},
                    "code only at link time": "__gnu_lto_slim" in names,
                    "marks": control_flow_marks(image),
                }

    def test_stack_protector_in_use(self):
        # The report's source and the Sleep stand-in each have a function
        # with a buffer on its stack (ysay's character, Sleep's timespec);
        # a protected one calls the protector when its canary was changed.
        # Where GCC has no protector (hppa), the build asks for none.
        protected = "stack protector" in self.row["expect"]["compiled_with"]
        for name in ("250522.o", "sleep.cpp.o"):
            with self.subTest(name):
                self.assertIn(name, self.objects)
                if self.objects[name]["code only at link time"]:
                    self.skipTest("link-time optimisation: the objects hold no code yet")
                calls = {"__stack_chk_fail", "__stack_chk_fail_local"} & self.objects[name][
                    "undefined"]
                if protected:
                    self.assertTrue(calls, "no function is protected")
                else:
                    self.assertEqual(calls, set(), "a stack protector where GCC has none")

    @pytest.mark.row(lambda expect: expect["marks"], "the machine has no control-flow marks")
    def test_control_flow_marks(self):
        for name, found in self.objects.items():
            with self.subTest(name):
                self.assertEqual(found["row"], self.row["name"], "an object for another machine")
                self.assertEqual(found["marks"], set(self.row["expect"]["marks"]))


def owners(paths):
    """Each path's packages, as dpkg names them ('libc6-dev:arm64'); none for
    a path no package holds."""
    found = subprocess.run(["dpkg-query", "--search", *paths], capture_output=True,
                           text=True, env=facts.C_LOCALE).stdout
    holders = {path: [] for path in paths}
    for line in found.splitlines():
        if not line.startswith("diversion by "):
            names, path = line.split(": ", 1)
            holders[path] = names.split(", ")
    return holders


@pytest.mark.kind(ELF)
@pytest.mark.options(When(lambda options: options.debian_architecture,
                          "needs --debian-architecture: a Debian machine's build"))
@pytest.mark.options(When(lambda options: options.link_map, "needs --link-map"))
class LinkedCLibrary(Case):
    """The C library in the program, as the link's map and dpkg say: the
    package its row names (Debian 12's own for the machine, or the cross
    toolchain's), at the version installed now, and that package's headers."""

    def setUp(self):
        self.expected = facts.c_library(self.row)

    def test_the_rows_c_library_as_installed(self):
        with open(self.options.link_map) as f:
            read = {os.path.realpath(line[len("LOAD "):].strip()) for line in f
                    if line.startswith("LOAD ")}
        libraries = [path for path in read if os.path.basename(path) == "libc.a"]
        self.assertEqual(len(libraries), 1, f"the C libraries the link read: {libraries}")
        library = libraries[0]
        self.assertEqual(owners(libraries)[library], [self.expected],
                         f"{library}: cmake/targets.json's {self.row['name']} row names "
                         f"{self.expected}")
        version = subprocess.run(["dpkg-query", "--show", "--showformat", "${Version}",
                                  self.expected], capture_output=True, text=True,
                                 check=True, env=facts.C_LOCALE).stdout
        # dpkg writes each file of a package it installs anew: one installed
        # since the link (a point release) is newer than the program.
        self.assertLessEqual(os.stat(library).st_ctime, os.stat(self.program).st_mtime,
                             f"{self.expected} {version} was installed after the link: "
                             "the program has an older one; build it again")

    @pytest.mark.options(COMPILE_RECORD)
    def test_compiled_with_its_headers(self):
        # The headers each compile reads, as the compiler lists them (-H),
        # against what dpkg says holds them: every C library header is the
        # linked library's package's. Headers shared by every machine's
        # copy of that package are held by each.
        with open(self.options.compile_commands) as f:
            commands = commands_by_source(json.load(f), TREE, self.options.config)
        dropped = {"-o", "-MF", "-MT", "-MQ"}
        for source in PROGRAM_SOURCES:
            with self.subTest(source):
                words = commands[source][0]
                kept = [w for i, w in enumerate(words) if w not in dropped | {"-c", "-MD", "-MMD"}
                        and (i == 0 or words[i - 1] not in dropped)]
                listed = subprocess.run([*kept, "-E", "-H", "-o", os.devnull],
                                        cwd=os.path.dirname(
                                            os.path.abspath(self.options.compile_commands)),
                                        capture_output=True, text=True, check=True).stderr
                headers = {os.path.realpath(m) for m in re.findall(r"^\.+ (.+)$", listed, re.M)}
                held = {path: names for path, names in owners(sorted(headers)).items()
                        if any(name.startswith("libc6-dev") for name in names)}
                self.assertTrue(held, f"no C library header read: {sorted(headers)}")
                wrong = sorted(path for path, names in held.items() if self.expected not in names)
                if wrong:
                    self.fail(f"{len(wrong)} of {len(held)} C library headers read are not "
                              f"{self.expected}'s: {wrong[0]} is {', '.join(held[wrong[0]])}'s")


@pytest.mark.kind(WINDOWS)
class WindowsImage(Case):
    def setUp(self):
        self.image = pe_image(self.program)
        self.header = self.image.OPTIONAL_HEADER
        # Each DLL the image imports, with the names it imports from it.
        self.imports = {entry.dll.decode().lower():
                        {i.name.decode() for i in entry.imports if i.name}
                        for entry in getattr(self.image, "DIRECTORY_ENTRY_IMPORT", [])}
        self.addCleanup(self.image.close)

    @pytest.mark.options(When(lambda options: options.machine, "needs --machine"))
    def test_static_console_pe32_plus(self):
        import pefile
        self.assertIsNotNone(self.options.machine, "needs --machine")
        self.assertEqual(self.image.FILE_HEADER.Machine,
                         pefile.MACHINE_TYPE[f"IMAGE_FILE_MACHINE_{self.options.machine}"])
        self.assertEqual(self.header.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)
        self.assertEqual(self.header.Subsystem,
                         pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"])
        self.assertIn("kernel32.dll", self.imports)
        extra = {d for d in set(self.imports) - SYSTEM_DLLS if not d.startswith("api-ms-win-crt-")}
        self.assertEqual(extra, set())

    def test_fine_timer_imported(self):
        self.assertLessEqual({"timeBeginPeriod", "timeEndPeriod"},
                             self.imports.get("winmm.dll", set()))

    def test_hardened(self):
        # A randomised 64-bit address, a movable image, and no code run from data.
        for name in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"):
            with self.subTest(name):
                self.assertTrue(getattr(self.header, f"IMAGE_DLLCHARACTERISTICS_{name}"),
                                f"DllCharacteristics {self.header.DllCharacteristics:#06x}")

    def test_no_writable_code(self):
        # pefile sets each flag of a section's characteristics as its attribute.
        both = {section.Name.rstrip(b"\0").decode() for section in self.image.sections
                if section.IMAGE_SCN_MEM_WRITE and section.IMAGE_SCN_MEM_EXECUTE}
        self.assertEqual(both, set(self.row["expect"]["writable_code"]),
                         "sections both writable and executable")

    def test_relocatable(self):
        # A movable base is only moved where the image lists what to fix up.
        relocations = self.header.DATA_DIRECTORY[
            pefile_directory("IMAGE_DIRECTORY_ENTRY_BASERELOC")]
        self.assertGreater(relocations.Size, 0, "no base relocations: the loader cannot move it")

    # MSVC keeps the image's symbols in its PDB.
    @pytest.mark.kind(NOT_MSVC)
    @pytest.mark.options(When(lambda options: options.nm, "needs --nm"))
    def test_stack_protector_in_use(self):
        # MinGW-w64's own start-up code has no canary, so the guard is in
        # the image only when the program's code checks it.
        self.assertTrue(self.options.nm, "needs --nm")
        listed = subprocess.run([self.options.nm, self.program], capture_output=True, text=True,
                                check=True).stdout.split()
        self.assertTrue("__stack_chk_guard" in listed, "no function checks a canary")

    # Only MSVC's compiler and linker make these; MinGW-w64's cannot.
    @pytest.mark.kind(MSVC)
    def test_control_flow_guard_and_shadow_stack(self):
        config = getattr(self.image, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
        self.assertIsNotNone(config, "no load configuration")
        self.assertTrue(config.struct.GuardFlags & IMAGE_GUARD_CF_INSTRUMENTED,
                        f"GuardFlags {config.struct.GuardFlags:#x}")
        import pefile
        if self.image.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
            self.assertTrue(self.extended_characteristics() & IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT,
                            "not marked CET-compatible")

    def extended_characteristics(self):
        import pefile
        for entry in getattr(self.image, "DIRECTORY_ENTRY_DEBUG", []):
            if entry.struct.Type == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS"]:
                offset = entry.struct.PointerToRawData
                return int.from_bytes(self.image.__data__[offset:offset + 4], "little")
        return 0

    def test_reproducible_time_stamp(self):
        # The same sources give the same image whenever they are linked.
        assert_reproducible_stamp(self, self.image)

    @pytest.mark.options(When(lambda options: options.version, "needs --version"))
    def test_version_resource(self):
        strings = {}
        for info in getattr(self.image, "FileInfo", []):
            for entry in info:
                for table in getattr(entry, "StringTable", []):
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        expected = {
            "FileVersion": self.options.version,
            "ProductVersion": self.options.version,
            "ProductName": "palindromes",
            "InternalName": "palindromes",
            "OriginalFilename": "palindromes.exe",
        }
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(strings.get(key), value)
        self.assertTrue(strings.get("FileDescription"))
        # The numbers Windows compares versions by say the same.
        fixed = self.image.VS_FIXEDFILEINFO[0]
        numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16]
        self.assertEqual(".".join(map(str, numbers)), self.options.version)


# The program's own code.
PROGRAM_SOURCES = ["250522", "platform/runtime.cpp", "platform/sleep.cpp"]


@pytest.mark.options(COMPILE_RECORD)
class CompiledWith(Case):
    """What the program's own code was compiled with, as the build ran it."""

    def setUp(self):
        with open(self.options.compile_commands) as f:
            self.commands = commands_by_source(json.load(f), TREE, self.options.config)

    def test_hardened_as_its_machine_allows(self):
        protections = protections_for(self.row["expect"], self.options.msvc)
        # GCC would only warn of each where it has none, on every file.
        absent = {} if self.options.msvc else {name: PROTECTIONS[name] for name in STACK_PROTECTIONS
                                        if name not in protections}
        for source in PROGRAM_SOURCES:
            if self.options.crlf and source == "platform/sleep.cpp":
                continue  # Windows has its own Sleep
            for words in self.commands[source]:
                with self.subTest(source=source):
                    self.assertEqual(unmet(words, protections), [], shlex.join(words))
                    self.assertEqual(unmet(words, absent), list(absent),
                                     "asks for a stack protection GCC has not here")
                    if not self.options.msvc:
                        forced = [b for a, b in zip(words, words[1:]) if a == "-include"]
                        self.assertIn("cmake/fortify.h",
                                      [tree_relative(path, TREE) for path in forced], forced)

    @pytest.mark.kind(When(lambda options: options.sanitizers,
                           "for a sanitized build: needs --sanitizers"))
    def test_sanitized_as_asked(self):
        # Every compile of the tree's own sources asks for the whole set, and
        # stops at a finding; a link without the set would not link them.
        wanted = [f"-fsanitize={self.options.sanitizers}", "-fno-sanitize-recover=all"]
        own = {source: commands for source, commands in self.commands.items()
               if not source.startswith("../")}
        self.assertIn("250522", own)
        for source, commands in own.items():
            for words in commands:
                with self.subTest(source=source):
                    for option in wanted:
                        self.assertIn(option, words, shlex.join(words))

    # Clang cannot fortify a printf-style call, nor MinGW-w64's printf.
    @pytest.mark.kind(When(lambda options: options.compiler == "GNU" and ELF.holds(options),
                           "for GCC's ELF programs: needs --compiler GNU, and no --crlf"))
    @pytest.mark.options(When(lambda options: "address" not in (options.sanitizers or ""),
                              "the C library does not fortify under AddressSanitizer: needs no "
                              "address in --sanitizers"))
    def test_fortified(self):
        # Where the optimiser ran, the exit check's message goes through the
        # checked printf.
        levels = [w for w in self.commands["platform/runtime.cpp"][0] if w.startswith("-O")]
        if not levels or levels[-1] == "-O0":
            self.skipTest("nothing is fortified without the optimiser")
        with open(self.program, "rb") as f:
            symbols = symbol_names(elf_image(f))
        self.assertTrue("__fprintf_chk" in symbols, "the exit check's fprintf is unchecked")
