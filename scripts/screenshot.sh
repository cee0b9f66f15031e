#!/usr/bin/env bash
# Pictures of the window after a scan and a finished copy of the bundled sample, and of the
# search dialog with hits, saved as docs/images/window.png and docs/images/search.png.
# Runs offscreen inside a private root (no display needed); installs a Japanese font if missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages fonts-noto-cjk
bash scripts/setup.sh build
cmake --build build --target reelhaul_screenshot
mkdir -p docs/images
scratch=$(mktemp -d "${TMPDIR:-/tmp}/reelhaul-shot.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -r samples/mac-sample/ReelhaulSample "$scratch/sample"
exec scripts/with-private-root.sh --bind "$scratch/sample" /Volumes/ReelhaulSample -- \
  build/tests/reelhaul_screenshot "$PWD/docs/images" /Volumes/ReelhaulSample/Projects/Sample.prproj \
  /Volumes/ReelhaulSample/Collected /Volumes/Archive
