#!/bin/bash
# How long the scan listing, `reelhaul P --scan-only > listing.txt`, takes to find the frames of
# image sequences:
#
#   bench/sequence_bench.sh <build folder> [frames] [project]     (both sections by default)
#
# frames:  one sequence of FRAMES frames (default 14,400: ten minutes at 24 fps, named like DPX
#          frames) on bench/fuse/slow_fs with LATENCY_US (default 1000) per operation; the project
#          itself lies on the local disk. Goal: under 1 s.
# project: `make_project --refs 2000 --structure --size-mb 20` with every file it names present,
#          so that each image sequence has its first frame and none of the frames it states after
#          it. Goal: under 1 s.
#
# ROUNDS rounds (default 5), each running every program once, the order turning by one from round
# to round, after one warm-up run each; the figures are the medians over the rounds.
# REELHAUL="old/reelhaul new/reelhaul" times several builds side by side (ratios to the first).
# The media paths lie below /Volumes, which the script makes inside a private mount namespace
# (scripts/with-private-root.sh; root or unprivileged user namespaces needed, and fuse3).
set -eu
if [ "${SEQUENCE_BENCH_INSIDE:-}" != 1 ]; then
  repo=$(cd "$(dirname "$0")/.." && pwd)
  SEQUENCE_BENCH_INSIDE=1 exec bash "$repo/scripts/with-private-root.sh" -- bash "$0" "$@"
fi
build=$(cd "${1:?usage: sequence_bench.sh <build folder> [frames] [project]}" && pwd)
shift
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(frames project)
read -r -a programs <<< "${REELHAUL:-$build/reelhaul}"
for tool in "${programs[@]}" "$build/bench/sequence_project" "$build/bench/make_project"; do
  [ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
done
rounds=${ROUNDS:-5}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/reelhaul-sequence-bench.XXXXXX")
mounted=""
cleanup() {
  [ -z "$mounted" ] || fusermount3 -u "$mounted" || true
  rm -rf "$scratch"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_listings TITLE PROJECT PREPARE: every program lists PROJECT once per round; PREPARE runs
# before each run (untimed). Prints each program's median and its ratio to the first program's.
time_listings() {
  local title=$1 project=$2 prepare=$3
  local count=${#programs[@]}
  for program in "${programs[@]}"; do
    sh -c "$prepare"
    "$program" "$project" --scan-only > "$scratch/warm.txt"
  done
  : > "$scratch/rounds"
  for ((round = 0; round < rounds; ++round)); do
    local line=()
    for ((k = 0; k < count; ++k)); do line[k]=0; done
    for ((k = 0; k < count; ++k)); do
      local j=$(((k + round) % count))
      sh -c "$prepare"
      local start end
      start=$(date +%s.%N)
      "${programs[j]}" "$project" --scan-only > "$scratch/listing$j.txt"
      end=$(date +%s.%N)
      line[j]=$(echo "$end - $start" | bc -l)
    done
    echo "${line[*]}" >> "$scratch/rounds"
  done
  echo "$title (medians of $rounds rounds):"
  local first
  first=$(awk '{ print $1 }' "$scratch/rounds" | median)
  for ((k = 0; k < count; ++k)); do
    local time
    time=$(awk -v c=$((k + 1)) '{ print $c }' "$scratch/rounds" | median)
    local verdict="goal < 1 s: missed"
    awk -v t="$time" 'BEGIN { exit !(t < 1) }' && verdict="goal < 1 s: met"
    printf '  %-40s %8.3f s  %6.3f x the first   %s\n' "${programs[k]}" "$time" \
      "$(echo "$time / $first" | bc -l)" "$verdict"
  done
  # Every program must list the same.
  for ((k = 1; k < count; ++k)); do
    cmp -s "$scratch/listing0.txt" "$scratch/listing$k.txt" ||
      echo "  the listings of ${programs[0]} and ${programs[k]} differ" >&2
  done
  grep -m1 '連番' "$scratch/listing0.txt" | sed 's/^/  first sequence: /' || true
}

for section in "${sections[@]}"; do
  case "$section" in
    frames)
      frames=${FRAMES:-14400}
      slow_fs="$build/bench/slow_fs"
      [ -x "$slow_fs" ] || { echo "build $slow_fs first (needs libfuse3-dev)" >&2; exit 1; }
      mkdir -p "$scratch/slowroot/Plates" /Volumes/Slow
      seq -f "$scratch/slowroot/Plates/A001_C003_%07g.dpx" 1 "$frames" | xargs truncate -s 12441600
      "$build/bench/sequence_project" "$scratch/frames.prproj" /Volumes/Slow/Plates/A001_C003_0000001.dpx "$frames"
      "$slow_fs" "${LATENCY_US:-1000}" "$scratch/slowroot" /Volumes/Slow
      mounted=/Volumes/Slow
      # The kernel keeps what it learnt of an entry for a second: each run starts after it forgot.
      time_listings "$frames frames on ${LATENCY_US:-1000} us per operation" "$scratch/frames.prproj" "sleep 1.2"
      fusermount3 -u /Volumes/Slow
      mounted="" ;;
    project)
      "$build/bench/make_project" --out "$scratch/gen.prproj" --size-mb 20 --refs 2000 --structure \
        --media-root /Volumes/Gen --list "$scratch/gen.list" > /dev/null
      while IFS= read -r path; do
        mkdir -p "$(dirname "$path")"
        : > "$path"
      done < "$scratch/gen.list"
      time_listings "generated project, 2,000 references, every named file present" "$scratch/gen.prproj" true ;;
    *) echo "unknown section $section" >&2; exit 2 ;;
  esac
done
