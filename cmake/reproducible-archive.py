#!/usr/bin/env python3
"""Rewrites package archives so that their bytes depend on nothing but what
they hold and when their sources were made: members in order of name, owned
by 0:0 without names, modes 0755 for folders and programs and 0644 for the
rest, every time the sources' own, and no time or name in the gzip header.

Usage: reproducible-archive.py SOURCE-DIR ARCHIVE...   (ARCHIVE: .tar.gz or .zip)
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
import sys
import tarfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from changelog import entries  # noqa: E402
from facts import ZIP_EPOCH  # noqa: E402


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


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("--time", action="store_true")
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
        else:
            raise SystemExit(f"{path}: not a .tar.gz or a .zip")
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
