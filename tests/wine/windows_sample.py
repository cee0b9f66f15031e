#!/usr/bin/env python3
"""windows_sample.py IN.prproj OUT.prproj: the bundled Mac sample as Premiere on Windows saves it.

The sample's volume /Volumes/ReelhaulSample becomes drive R:, any other volume /Volumes/NAME
the folder NAME on drive X: (a drive that does not exist), with backslashes; inside the JSON
that the project keeps as text the backslashes are escaped as JSON escapes them.
"""
import gzip
import re
import sys

PATH = re.compile(r'(&quot;)?/Volumes/([^/<"&]*)((?:[^<"&]|&amp;)*)')


def windows(match: re.Match) -> str:
    quote, volume, rest = match.group(1) or "", match.group(2), match.group(3)
    head = "R:" if volume == "ReelhaulSample" else "X:\\" + volume
    path = head + rest.replace("/", "\\")
    if quote:
        path = path.replace("\\", "\\\\")
    return quote + path


with gzip.open(sys.argv[1], "rt", encoding="utf-8", newline="") as source:
    text = source.read()
with open(sys.argv[2], "wb") as target:
    target.write(gzip.compress(PATH.sub(windows, text).encode("utf-8"), mtime=0))
