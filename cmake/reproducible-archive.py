#!/usr/bin/env python3
"""Rewrites package archives so that their bytes depend on nothing but what
they hold and when their sources were made: members in order of name, owned
by 0:0 without names, modes 0755 for folders and programs and 0644 for the
rest, every time the sources' own, and no time or name in the gzip header.
A .deb is rebuilt by dpkg-deb, which does the same, with Built-Using added:
the sources of what the link read, as its map says (contents.py); and
with Installed-Size and Multi-Arch (set_debian_fields).

Usage: reproducible-archive.py [--link-map MAP] SOURCE-DIR ARCHIVE...
                                       (ARCHIVE: .tar.gz, .zip or .deb)
       reproducible-archive.py --time SOURCE-DIR      prints the sources' time

The sources' time is SOURCE_DATE_EPOCH where the builder sets it, as
distributions do, else the start of the newest CHANGELOG.md entry's day,
UTC, as the Debian changelog dates it; never the clock's. So no file of a
release is dated after the release.
"""

import argparse
import calendar
import gzip
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

# Built-Using is found as the rest of what the program contains is.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from changelog import entries  # noqa: E402
from contents import built_using  # noqa: E402

# The earliest time a zip can hold.
ZIP_EPOCH = 315532800


def sources_time(tree):
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if given.isdigit():
        return int(given)
    _, date, _ = entries(os.path.join(tree, "CHANGELOG.md"))[0]
    return calendar.timegm(date.timetuple())


def mode(is_dir, old_mode):
    return 0o755 if is_dir or old_mode & 0o111 else 0o644


def rewrite_tar_gz(path, epoch):
    out = io.BytesIO()
    with tarfile.open(path) as old, \
            tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as new:
        for member in sorted(old.getmembers(), key=lambda m: m.name):
            if not (member.isfile() or member.isdir()):
                raise SystemExit(f"{path}: {member.name}: neither a file nor a folder")
            info = tarfile.TarInfo(member.name)
            info.type = member.type
            info.mode = mode(member.isdir(), member.mode)
            info.mtime = epoch
            info.size = member.size if member.isfile() else 0
            new.addfile(info, old.extractfile(member) if member.isfile() else None)
    # Python's own gzip header, which unlike zlib's names no system.
    packed = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=packed, compresslevel=9, mtime=0) as f:
        f.write(out.getvalue())
    return packed.getvalue()


def rewrite_zip(path, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(path) as old, zipfile.ZipFile(out, "w") as new:
        for member in sorted(old.infolist(), key=lambda m: m.filename):
            info = zipfile.ZipInfo(member.filename, stamp)
            info.create_system = 3  # Unix, whose modes the next field holds
            is_dir = member.is_dir()
            kind = 0o040000 if is_dir else 0o100000
            info.external_attr = (kind | mode(is_dir, member.external_attr >> 16)) << 16
            if is_dir:
                info.external_attr |= 0x10  # and a folder to MS-DOS
            info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            new.writestr(info, old.read(member), compresslevel=9)
    return out.getvalue()


def installed_size(root):
    """In KiB, as dpkg-gencontrol counts it, whatever the filesystem: each
    file or symbolic link rounded up to 1 KiB, and 1 KiB for anything else,
    a folder among them. The folder's own size would change with the disk."""
    size = 0
    for folder, folders, files in os.walk(root):
        if folder == root:
            folders.remove("DEBIAN")  # the control, not installed
        size += 1
        for name in files:
            size += -(-os.lstat(os.path.join(folder, name)).st_size // 1024)
    return size


def set_debian_fields(control, root):
    """Gives the control the fields CPack cannot: Installed-Size as dpkg
    counts it, and Multi-Arch: foreign, since the program serves any
    architecture's packages alike."""
    with open(control) as f:
        lines = [line for line in f.read().split("\n")
                 if not line.startswith(("Installed-Size:", "Multi-Arch:"))]
    at = next(i for i, line in enumerate(lines) if line.startswith("Description:"))
    lines[at:at] = [f"Installed-Size: {installed_size(root)}", "Multi-Arch: foreign"]
    with open(control, "w") as f:
        f.write("\n".join(lines))


def rewrite_deb(path, epoch, link_map):
    if link_map is None:
        raise SystemExit(f"{path}: a .deb needs --link-map, for its Built-Using")
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "--raw-extract", path, root], check=True)
        control = os.path.join(root, "DEBIAN", "control")
        set_debian_fields(control, root)
        with open(control) as f:
            fields, description = f.read().split("\nDescription:", 1)
        # A package made again keeps one Built-Using, as made now.
        fields = "\n".join(line for line in fields.split("\n")
                           if not line.startswith("Built-Using:"))
        with open(control, "w") as f:
            f.write(f"{fields}\nBuilt-Using: {built_using(link_map)}\nDescription:{description}")
        for folder, folders, files in os.walk(root):
            for name in folders + files:
                member = os.path.join(folder, name)
                if os.path.islink(member):
                    raise SystemExit(f"{path}: {name}: neither a file nor a folder")
                os.chmod(member, mode(name in folders, os.stat(member).st_mode))
                os.utime(member, (epoch, epoch))
        os.chmod(root, 0o755)
        # dpkg-deb orders the members and takes its times from
        # SOURCE_DATE_EPOCH; with one thread, xz packs the same bytes
        # whatever cores the machine has.
        made = os.path.join(work, "made.deb")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--threads-max=1",
                        "--build", root, made], check=True, stdout=subprocess.DEVNULL,
                       env={**os.environ, "SOURCE_DATE_EPOCH": str(epoch)})
        with open(made, "rb") as f:
            return f.read()


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("--time", action="store_true")
    options.add_argument("--link-map")
    options.add_argument("tree")
    options.add_argument("archives", nargs="*")
    args = options.parse_args()
    epoch = sources_time(args.tree)
    if args.time:
        print(epoch)
        return
    for path in args.archives:
        if path.endswith(".zip"):
            data = rewrite_zip(path, epoch)
        elif path.endswith(".tar.gz"):
            data = rewrite_tar_gz(path, epoch)
        elif path.endswith(".deb"):
            data = rewrite_deb(path, epoch, args.link_map)
        else:
            raise SystemExit(f"{path}: not a .tar.gz, a .zip or a .deb")
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
