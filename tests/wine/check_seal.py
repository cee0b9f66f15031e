#!/usr/bin/env python3
"""Checks a folder sealed by a verified collection with tools other than the program's own:
every manifest and the chain validate against the ASC MHL schema (xmllint), the chain holds each
manifest's C4 id (SHA-512 in base 58), and every hash of the latest manifest is what xxhsum gives
for that file now. Prints "ok" or the problems, one per line.

    check_seal.py FOLDER SCHEMA_FOLDER
"""
import hashlib
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
MHL = "{urn:ASC:MHL:v2.0}"
DIRECTORY = "{urn:ASC:MHL:DIRECTORY:v2.0}"


def c4(data):
    number = int.from_bytes(hashlib.sha512(data).digest(), "big")
    digits = ""
    while number:
        number, rest = divmod(number, 58)
        digits = BASE58[rest] + digits
    return "c4" + digits.rjust(88, "1")


def valid(path, schema):
    run = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", schema, path], capture_output=True, text=True)
    return run.returncode == 0


def main(folder, schemas):
    problems = []
    mhl_dir = os.path.join(folder, "ascmhl")
    manifests = sorted(name for name in os.listdir(mhl_dir) if name.endswith(".mhl"))
    if not manifests:
        problems.append("no manifest")
    for name in manifests:
        if not valid(os.path.join(mhl_dir, name), os.path.join(schemas, "ASCMHL.xsd")):
            problems.append("invalid manifest " + name)
    chain_path = os.path.join(mhl_dir, "ascmhl_chain.xml")
    if not valid(chain_path, os.path.join(schemas, "ASCMHLDirectory__combined.xsd")):
        problems.append("invalid chain")
    chain = ET.parse(chain_path).getroot()
    listed = [(entry.findtext(DIRECTORY + "path"), entry.findtext(DIRECTORY + "c4")) for entry in chain]
    if [path for path, _ in listed] != manifests:
        problems.append("chain lists %s, folder holds %s" % (listed, manifests))
    for path, c4_id in listed:
        with open(os.path.join(mhl_dir, path), "rb") as manifest:
            if c4(manifest.read()) != c4_id:
                problems.append("wrong C4 id for " + path)
    if manifests:
        latest = ET.parse(os.path.join(mhl_dir, manifests[-1])).getroot()
        for entry in latest.iter(MHL + "hash"):
            relative = entry.findtext(MHL + "path")
            recorded = entry.findtext(MHL + "xxh64")
            run = subprocess.run(["xxhsum", "-H64", os.path.join(folder, relative)], capture_output=True, text=True)
            if run.returncode != 0 or run.stdout.lstrip("\\")[:16] != recorded:
                problems.append("hash of %s: manifest %s, xxhsum %s" % (relative, recorded, run.stdout[:16]))
    print("\n".join(problems) if problems else "ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
