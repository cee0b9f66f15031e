#!/bin/bash
# The whole scan listing as a user runs it, `reelhaul P --scan-only > listing.txt`, timed beside
# the bare passes: `scan_floor match P` (read, inflate, the pattern with RE2 alone) and
# `scan_floor inflate P` (read, inflate).
#
#   bench/scan_compare.sh <build folder> PROJECT.prproj...
#
# ROUNDS rounds (default 5) of hyperfine with RUNS runs of each command (default 3, after one
# warm-up run); the order of the commands turns by one from round to round, so that a change in
# the machine's load falls on all of them alike. Every ratio is the median over the rounds of the
# ratio of the round's medians; the processor-time ratio (user + system, means of the round) is
# the steadier figure on a busy machine. Peak memory is one more run under /usr/bin/time.
# REELHAUL="build-a/reelhaul build-b/reelhaul" times several builds of the program side by side.
set -eu
build=$(cd "${1:?usage: scan_compare.sh <build folder> PROJECT.prproj...}" && pwd)
shift
[ $# -gt 0 ] || { echo "usage: scan_compare.sh <build folder> PROJECT.prproj..." >&2; exit 2; }
read -r -a programs <<< "${REELHAUL:-$build/reelhaul}"
floor="$build/bench/scan_floor"
for tool in "${programs[@]}" "$floor"; do
  [ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
done
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/reelhaul-scan-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Command names and command lines; the listings first, then the two bare passes.
names=()
for i in "${!programs[@]}"; do names+=("listing$i"); done
names+=(match inflate)
count=${#names[@]}

for project in "$@"; do
  commands=()
  for program in "${programs[@]}"; do commands+=("$program $project --scan-only"); done
  commands+=("$floor match $project" "$floor inflate $project")
  : > "$scratch/rounds"
  for ((round = 0; round < rounds; ++round)); do
    args=()
    for ((k = 0; k < count; ++k)); do
      j=$(((k + round) % count))
      args+=(--command-name "${names[j]}" "${commands[j]}")
    done
    hyperfine -N --style none --warmup 1 --runs "$runs" --output "$scratch/out.txt" \
      --export-json "$scratch/round.json" "${args[@]}" > /dev/null 2> "$scratch/hyperfine.err" ||
      { cat "$scratch/hyperfine.err" >&2; exit 1; }
    # One line per round: the median wall times in the order of `names`, then the mean processor
    # times (user + system) in the same order.
    jq -r --argjson names "$(printf '%s\n' "${names[@]}" | jq -R . | jq -s .)" \
      '[.results[] | {(.command): [.median, .user + .system]}] | add as $m
       | [$names[] | $m[.][0]] + [$names[] | $m[.][1]] | map(tostring) | join(" ")' \
      "$scratch/round.json" >> "$scratch/rounds"
  done

  "$floor" inflate "$project" > "$scratch/size.txt"
  text_bytes=$(awk '{ print $1 }' "$scratch/size.txt")
  match_col=$((count - 1))
  inflate_col=$count
  column() { awk -v c="$1" '{ print $c }' "$scratch/rounds" | median; }
  echo "$project: text $(awk -v b="$text_bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'), medians of $rounds x $runs runs"
  printf "  inflate + pattern %.1f ms   inflate %.1f ms\n" \
    "$(awk -v s="$(column $match_col)" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="$(column $inflate_col)" 'BEGIN { print s * 1e3 }')"
  for i in "${!programs[@]}"; do
    col=$((i + 1))
    to_match=$(awk -v c="$col" -v m="$match_col" '{ print $c / $m }' "$scratch/rounds" | median)
    to_inflate=$(awk -v c="$col" -v m="$inflate_col" '{ print $c / $m }' "$scratch/rounds" | median)
    cpu_to_match=$(awk -v c="$((col + count))" -v m="$((match_col + count))" '{ print $c / $m }' "$scratch/rounds" | median)
    /usr/bin/time -f "%M" -o "$scratch/peak.txt" "${programs[i]}" "$project" --scan-only > "$scratch/out.txt"
    printf "  %s\n    listing %.1f ms   / (inflate + pattern) %.2f   / inflate %.2f   processor time / (inflate + pattern) %.2f   peak %.1f MiB = %.2f x the text\n" \
      "${programs[i]}" "$(awk -v s="$(column "$col")" 'BEGIN { print s * 1e3 }')" "$to_match" "$to_inflate" "$cpu_to_match" \
      "$(awk -v k="$(cat "$scratch/peak.txt")" 'BEGIN { print k / 1024 }')" \
      "$(awk -v k="$(cat "$scratch/peak.txt")" -v b="$text_bytes" 'BEGIN { print k * 1024 / b }')"
  done
done
