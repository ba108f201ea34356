#!/usr/bin/env python3
"""Replaces the "## Reliability" section of a document (up to the next "## " heading) with the
generated one, or appends it when the document has none.

    merge_readme.py RESULTS.md docs/reliability.md
"""
import pathlib
import sys

section = pathlib.Path(sys.argv[1]).read_text().rstrip("\n") + "\n"
readme = pathlib.Path(sys.argv[2])
lines = readme.read_text().splitlines(keepends=True) if readme.exists() else []
start = next((i for i, l in enumerate(lines) if l.rstrip("\n") == "## Reliability"), None)
if start is None:
    text = "".join(lines).rstrip("\n")
    text = (text + "\n\n" if text else "") + section
else:
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    tail = "".join(lines[end:])
    text = "".join(lines[:start]) + section + ("\n" + tail if tail else "")
readme.write_text(text)
