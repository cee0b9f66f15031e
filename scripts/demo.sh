#!/usr/bin/env bash
# Sets everything up, builds, and collects the bundled Mac-style sample project into
# out/Sample_collected (or the folder given as the first argument); further arguments are passed
# on to reelhaul (e.g. --verify).
# The sample's media live under /Volumes/ReelhaulSample, as its project says; a private mount
# namespace makes the repository's sample folder visible there without touching the real root.
set -euo pipefail
cd "$(dirname "$0")/.."
# Asked before the build, so that a machine that cannot show the sample says so at once.
if ! refusal=$(bash scripts/with-private-root.sh --check 2>&1); then
  cause=${refusal#*here (}
  echo "demo: this system refuses the private mount namespace the demo needs (${cause%)}): the sample's" \
    "media live under /Volumes/ReelhaulSample, as its Mac project names them, and only such a namespace" \
    "shows them there without touching this machine's root. Run the demo on a full Debian system, a VM" \
    "or a container started with --privileged; a project whose media are on this machine needs none:" \
    "bash scripts/setup.sh && build/reelhaul PROJECT.prproj" >&2
  exit 77
fi
bash scripts/setup.sh build
out=${1:-out/Sample_collected}
mkdir -p "$(dirname "$out")"
exec scripts/with-private-root.sh --bind samples/mac-sample/ReelhaulSample /Volumes/ReelhaulSample -- \
  build/reelhaul /Volumes/ReelhaulSample/Projects/Sample.prproj -o "$out" "${@:2}"
