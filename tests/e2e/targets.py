"""The machines the program is built for, as cmake/targets.json lists them,
and which of them an image is for, as the image itself says."""

import json
import os

from common import TREE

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

EF_ARM_ABI_FLOAT_SOFT = 0x200
EF_ARM_ABI_FLOAT_HARD = 0x400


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
    flags = image["e_flags"]
    if flags & (EF_ARM_ABI_FLOAT_HARD | EF_ARM_ABI_FLOAT_SOFT):
        return "hard" if flags & EF_ARM_ABI_FLOAT_HARD else "soft"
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


def row(name):
    """The row of the machine Debian (or, for Windows, the package) names so."""
    return next(row for row in MACHINES if row["name"] == name)
