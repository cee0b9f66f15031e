#!/bin/sh
# Times the collection's file copy with hyperfine:
#   cp     against cp and cp -p, on one 1 GiB file and on 5,000 small files (1-64 KiB)
#   verify the verified collection against the plain one, on one 1 GiB file and on 2,000 files of
#          64 KiB, with the steps apart: the copy loop through the buffer, the same loop hashing,
#          and the plain collection followed by sync (what a durable plain run costs at least)
#   ahead  durable copies: cp followed by sync against the collection (which ends with a flush of
#          the file system) one file at a time and with small files copied ahead by 2, 4 and 8
#          workers, on 2,000 files of 64 KiB and on one 1 GiB file; runs alternate, medians
#   latency the same onto a file system whose every operation takes LATENCY_US microseconds
#          (default 1000; bench/fuse/slow_fs, needs fuse3), LATENCY_FILES (default 300) files of
#          64 KiB from local disk
#   bench/copy_bench.sh <build folder> [scratch folder]
# SECTIONS="cp verify" (the default) chooses the comparisons, RUNS (default 5) the runs of each.
# In "ahead" and "latency" the commands take turns, one run each per round in a rotating order,
# so that a load that comes and goes on the machine falls on all of them alike.
# The scratch folder (default: a new one under $TMPDIR or /tmp) must lie on the file system to be
# measured; it is removed at the end. The source files are in the page cache for every command
# alike; each run starts after a sync, so that no run pays for the previous one's writes.
set -eu
build=$(cd "${1:?usage: copy_bench.sh <build folder> [scratch folder]}" && pwd)
tool="$build/bench/copy_bench"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
scratch=${2:-$(mktemp -d "${TMPDIR:-/tmp}/reelhaul-copy-bench.XXXXXX")}
sections=${SECTIONS:-cp verify}
mkdir -p "$scratch"
trap 'if mountpoint -q "$scratch/slow" 2>/dev/null; then umount "$scratch/slow"; fi; rm -rf "$scratch"' EXIT

mkdir -p "$scratch/big" "$scratch/small" "$scratch/frames"
head -c 1073741824 /dev/urandom > "$scratch/big/clip.mov"
case " $sections " in *" cp "*)
  i=0
  while [ $i -lt 5000 ]; do
    # 1 KiB to 64 KiB, in a fixed pattern
    head -c $(( (i * 7919 % 64 + 1) * 1024 )) /dev/urandom > "$scratch/small/frame_$i.dpx"
    i=$((i + 1))
  done ;;
esac
case " $sections " in *" verify "*|*" ahead "*|*" latency "*)
  head -c $((2000 * 65536)) /dev/urandom | split -b 65536 -a 4 -d - "$scratch/frames/frame_" ;;
esac
sync
# Read once, so that every command finds the sources in the page cache.
cat "$scratch/big"/* "$scratch/small"/* "$scratch/frames"/* >/dev/null 2>&1 || true

# alternate LABEL PREPARE NAME COMMAND [NAME COMMAND...]: RUNS rounds, each command once per round
# (after PREPARE, untimed), the order rotating from round to round; prints each command's median
# and its speed relative to the first command (its time over the other's).
alternate() {
  label=$1 prepare=$2
  shift 2
  times="$scratch/times.txt"
  : >"$times"
  count=0
  while [ $# -gt 0 ]; do
    eval "name_$count=\$1 command_$count=\$2"
    count=$((count + 1))
    shift 2
  done
  round=0
  while [ $round -lt "${RUNS:-5}" ]; do
    k=0
    while [ $k -lt $count ]; do
      eval "name=\$name_$(( (k + round) % count )) command=\$command_$(( (k + round) % count ))"
      hyperfine --runs 1 --style none --prepare "$prepare" --export-json "$scratch/run.json" \
        --command-name "$name" "$command" >/dev/null
      python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["command"] + "\t" + str(r["times"][0]))' \
        "$scratch/run.json" >>"$times"
      k=$((k + 1))
    done
    round=$((round + 1))
  done
  python3 - "$times" "$label" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, seconds = line.rstrip("\n").split("\t")
    runs.setdefault(name, []).append(float(seconds))
names = list(runs)
base = statistics.median(runs[names[0]])
print(f"== {sys.argv[2]}: medians of {len(runs[names[0]])} alternating runs")
for name in names:
    median = statistics.median(runs[name])
    spread = ", ".join(f"{t:.3f}" for t in runs[name])
    print(f"  {name:32s} {median:8.3f} s   {base / median:5.2f}x {names[0]}   ({spread})")
PY
}

for section in $sections; do
  case $section in
    cp)
      for set in big small; do
        out="$scratch/out-$set"
        hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "rm -rf '$out'; sync" \
          --command-name "cp ($set)" "mkdir -p '$out' && cp '$scratch/$set'/* '$out'/" \
          --command-name "cp -p ($set)" "mkdir -p '$out' && cp -p '$scratch/$set'/* '$out'/" \
          --command-name "reelhaul ($set)" "'$tool' '$scratch/$set' '$out'"
      done ;;
    verify)
      for set in big frames; do
        out="$scratch/out-$set"
        hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "rm -rf '$out'; sync" \
          --command-name "plain ($set)" "'$tool' '$scratch/$set' '$out'" \
          --command-name "plain + sync ($set)" "'$tool' --sync '$scratch/$set' '$out'" \
          --command-name "read-write loop ($set)" "'$tool' --read-write '$scratch/$set' '$out'" \
          --command-name "read-write loop + XXH64 ($set)" "'$tool' --hash '$scratch/$set' '$out'" \
          --command-name "verify ($set)" "'$tool' --verify '$scratch/$set' '$out'"
      done ;;
    ahead)
      for set in frames big; do
        out="$scratch/out-$set"
        alternate "$set, to durable data" "rm -rf '$out'; sync" \
          "cp + sync ($set)" "mkdir -p '$out' && cp '$scratch/$set'/* '$out'/ && sync" \
          "one at a time ($set)" "'$tool' --workers 1 '$scratch/$set' '$out'" \
          "2 workers ($set)" "'$tool' --workers 2 '$scratch/$set' '$out'" \
          "4 workers ($set)" "'$tool' --workers 4 '$scratch/$set' '$out'" \
          "8 workers ($set)" "'$tool' --workers 8 '$scratch/$set' '$out'"
      done ;;
    latency)
      slow_fs="$build/bench/slow_fs"
      [ -x "$slow_fs" ] || { echo "build $slow_fs first (needs libfuse3-dev)" >&2; exit 1; }
      mkdir -p "$scratch/few" "$scratch/slowroot" "$scratch/slow"
      ls "$scratch/frames" | head -n "${LATENCY_FILES:-300}" | while read -r name; do
        cp "$scratch/frames/$name" "$scratch/few/"
      done
      cat "$scratch/few"/* >/dev/null
      "$slow_fs" "${LATENCY_US:-1000}" "$scratch/slowroot" "$scratch/slow"
      out="$scratch/slow/out"
      alternate "${LATENCY_FILES:-300} files of 64 KiB onto ${LATENCY_US:-1000} us per operation" "rm -rf '$out'; sync" \
        "one at a time (latency)" "'$tool' --workers 1 '$scratch/few' '$out'" \
        "cp + sync (latency)" "mkdir -p '$out' && cp '$scratch/few'/* '$out'/ && sync" \
        "2 workers (latency)" "'$tool' --workers 2 '$scratch/few' '$out'" \
        "4 workers (latency)" "'$tool' --workers 4 '$scratch/few' '$out'" \
        "8 workers (latency)" "'$tool' --workers 8 '$scratch/few' '$out'"
      umount "$scratch/slow" ;;
    *) echo "unknown section $section" >&2; exit 2 ;;
  esac
done
