#!/usr/bin/env python3
"""Checks that every include of the program's sources runs down the layers, never up:

    core/util  <- core/fs  <- core/ (records, texts)  <- core/scan  <- core/collect, core/verify
               <- search, platform  <- cli, gui  <- app

A file may include files of its own layer and of the layers before it. cli/ and gui/ are two faces
of one layer and never include each other; only gui/ (and app/'s window loader) may include Qt.
Tests, benchmarks and fuzzers may include anything.

    scripts/check_layers.py [SOURCE_ROOT]   checks the tree; prints each wrong include; status 1
    scripts/check_layers.py --self-test     plants an upward include in a copy of one file and
                                            checks that it is caught
"""
import os
import re
import shutil
import sys
import tempfile

LAYERS = [
    ("core/util/", 0),
    ("core/fs/", 1),
    ("core/scan/", 3),
    ("core/collect/", 4),
    ("core/verify/", 4),
    ("core/", 2),  # the records and texts at core/'s top level
    ("search/", 5),
    ("platform/", 5),
    ("cli/", 6),
    ("gui/", 6),
    ("app/", 7),
]
FACES = {"cli/", "gui/"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^Q[A-Za-z]+(/|$)|^qt[a-z]*/")


def layer_of(path):
    for prefix, rank in LAYERS:
        if path.startswith(prefix):
            return prefix, rank
    return None, None


def problems(root):
    found = []
    for top in ("core", "search", "platform", "cli", "gui", "app"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith((".h", ".cpp", ".mm")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                prefix, rank = layer_of(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for quote, included in INCLUDE.findall(text):
                    if quote == "<":
                        if QT_HEADER.match(included) and prefix not in ("gui/", "app/"):
                            found.append(f"{path}: includes Qt ({included}); only gui/ may")
                        continue
                    their_prefix, their_rank = layer_of(included)
                    if their_rank is None:
                        continue
                    if their_rank > rank:
                        found.append(f"{path}: includes {included}, a layer above it")
                    elif prefix in FACES and their_prefix in FACES and prefix != their_prefix:
                        found.append(f"{path}: includes {included}, the other face")
    return found


def self_test(root):
    with tempfile.TemporaryDirectory() as scratch:
        for top in ("core", "search", "platform", "cli", "gui", "app"):
            if os.path.isdir(os.path.join(root, top)):
                shutil.copytree(os.path.join(root, top), os.path.join(scratch, top))
        planted = os.path.join(scratch, "core", "util", "paths.h")
        with open(planted, "a", encoding="utf-8") as header:
            header.write('\n#include "core/scan/project.h"\n')
        caught = problems(scratch)
    if caught == ["core/util/paths.h: includes core/scan/project.h, a layer above it"]:
        print("layers: a planted upward include is caught")
        return 0
    print("layers: the planted upward include was not caught as expected:", caught, file=sys.stderr)
    return 1


def main(argv):
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test(root)
    if len(argv) > 1:
        root = argv[1]
    found = problems(root)
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        return 1
    print("layers: every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
