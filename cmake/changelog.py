#!/usr/bin/env python3
"""Reads CHANGELOG.md, the one record of each version's date and changes.

  changelog.py debian MAINTAINER      prints it as Debian's changelog, every entry
"""

import datetime
import os
import re
import sys
import textwrap

CHANGELOG = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                         "CHANGELOG.md")
HEADING = re.compile(r"^## (\S+), (\d{4}-\d\d-\d\d)\n", re.M)
FORM = "## 1.2.3, 2027-01-31: the version, a comma and the day"


def entries(path=CHANGELOG):
    """Each version, newest first, as (version, date, changes): the changes
    are its Markdown list items, each one text."""
    with open(path) as f:
        text = f.read()
    # A heading almost right would otherwise read as no entry at all.
    for line in re.findall(r"^##[^#].*\n", text, re.M):
        if not HEADING.fullmatch(line):
            sys.exit(f"{path}: '{line.strip()}' is not an entry's heading, which reads '{FORM}'")
    parts = HEADING.split(text)[1:]
    found = []
    for version, date, body in zip(parts[::3], parts[1::3], parts[2::3]):
        items = re.split(r"^- ", body.strip(), flags=re.M)
        if items[0] or len(items) < 2:
            sys.exit(f"{path}: {version}: its changes are not a list of '- ' items")
        found.append((version, datetime.date.fromisoformat(date),
                      [" ".join(item.split()) for item in items[1:]]))
    return found


def date_of(version):
    for number, date, _ in entries():
        if number == version:
            return date.isoformat()
    sys.exit(f"{CHANGELOG}: no entry for version {version}, the one in project(): "
             f"add one, headed '{FORM}'")


def debian(maintainer):
    """Debian's form: each entry dated at the start of its day, UTC."""
    made = []
    for version, date, changes in entries():
        stamp = datetime.datetime.combine(date, datetime.time(), datetime.timezone.utc)
        # Plain text: Debian's changelog is not Markdown.
        items = "\n".join(textwrap.fill(re.sub(r"`([^`]*)`", r"\1", change), 79,
                                        initial_indent="  * ", subsequent_indent="    ")
                          for change in changes)
        made.append(f"palindromes ({version}) stable; urgency=medium\n\n{items}\n\n"
                    f" -- {maintainer}  {stamp.strftime('%a, %d %b %Y %H:%M:%S +0000')}\n")
    return "\n".join(made)


if __name__ == "__main__":
    if sys.argv[1:2] == ["debian"] and len(sys.argv) == 3:
        sys.stdout.write(debian(sys.argv[2]))
    else:
        sys.exit(__doc__)
