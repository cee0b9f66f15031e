#!/bin/bash
# The scan listing as references grow in a text of fixed size: scan_compare.sh over generated
# projects of SIZE_MB (default 800) MiB text with 5,000, 20,000, 100,000 and 300,000 references
# (REFS to choose others). Prints, per project, the listing / (inflate + pattern) ratio and the
# rest of scan_compare.sh's figures; REELHAUL, ROUNDS and RUNS pass on to it.
#
#   bench/scan_grow.sh <build folder>
#
# The projects are generated once into SCAN_GROW_DIR (default $TMPDIR/reelhaul-scan-grow) and
# kept for later runs (about 80 MiB each).
set -eu
build=$(cd "${1:?usage: scan_grow.sh <build folder>}" && pwd)
size_mb=${SIZE_MB:-800}
dir=${SCAN_GROW_DIR:-${TMPDIR:-/tmp}/reelhaul-scan-grow}
mkdir -p "$dir"
projects=()
for refs in ${REFS:-5000 20000 100000 300000}; do
  project="$dir/p${size_mb}_$refs.prproj"
  if [ ! -s "$project" ]; then
    "$build/bench/make_project" --out "$project.part" --size-mb "$size_mb" --refs "$refs" > /dev/null
    mv "$project.part" "$project"
  fi
  projects+=("$project")
done
exec "$(dirname "$0")/scan_compare.sh" "$build" "${projects[@]}"
