#!/usr/bin/env bash
# Sets everything up, builds, and collects the bundled Mac-style sample project into
# out/Sample_collected (or the folder given as the first argument); further arguments are passed
# on to reelhaul (e.g. --verify).
# The sample's media live under /Volumes/ReelhaulSample, as its project says; a private mount
# namespace makes the repository's sample folder visible there without touching the real root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
out=${1:-out/Sample_collected}
mkdir -p "$(dirname "$out")"
exec scripts/with-private-root.sh --bind samples/mac-sample/ReelhaulSample /Volumes/ReelhaulSample -- \
  build/reelhaul /Volumes/ReelhaulSample/Projects/Sample.prproj -o "$out" "${@:2}"
