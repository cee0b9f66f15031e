#!/bin/sh
# Times the name search against find(1) over a generated tree of 200,000 files in 20,000 folders.
#   bench/search_bench.sh <build folder> [tree folder]
# The tree (default: reelhaul-search-tree under $TMPDIR or /tmp) is generated once and kept for
# later runs. Both commands run with a warm cache.
set -eu
build=$(cd "${1:?usage: search_bench.sh <build folder> [tree folder]}" && pwd)
tool="$build/bench/search_bench"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
tree=${2:-${TMPDIR:-/tmp}/reelhaul-search-tree}
"$tool" --make "$tree"
name=Target_Clip.MOV

echo "matches: search_bench $("$tool" "$tree" "$name"), find $(find "$tree" -xdev -name "$name" | wc -l)"
json=$(mktemp "${TMPDIR:-/tmp}/reelhaul-search-bench.XXXXXX")
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 3 --runs "${RUNS:-20}" --export-json "$json" \
  --command-name "search_files" "'$tool' '$tree' '$name'" \
  --command-name "find -xdev -name" "find '$tree' -xdev -name '$name'"
# Medians (hyperfine's summary above gives means).
awk -F'"' '/"command"/ { command = $4 } /"median"/ { split($3, v, /[:,]/); printf "median %-18s %.1f ms\n", command, v[2] * 1000 }' "$json"
