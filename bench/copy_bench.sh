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
#   readback the verified collection against the plain one and against cp + sync + eviction +
#          xxhsum -c, on one 1 GiB file, 2,000 files of 64 KiB and a mix of 630 files (6 of
#          128 MiB, 24 of 8 MiB, 100 of 1 MiB, 500 of 64 KiB); prints the MiB the disk read
#          during each command, which shows that the read-back came from the device
#   rerun  a second collection of 2,000 files of 64 KiB into a destination that holds them all,
#          against rclone copy and rsync -a of the same complete destination
#   cpu    2,000 files of 64 KiB: the collection's processor time (user + system) against cp's
#   program the whole program's second run (scan, plan, relinked copy, report) of a generated
#          project naming 2,000 files of 64 KiB, against rclone copy and rsync -a of its complete
#          media folder; the project's paths are Mac-style, so this runs in a private root
#          (scripts/with-private-root.sh)
#   bench/copy_bench.sh <build folder> [scratch folder]
# SECTIONS="cp verify" (the default) chooses the comparisons, RUNS (default 5) the runs of each.
# BEFORE (a copy_bench of another build) adds that build's run to readback, rerun and cpu;
# BEFORE_PROGRAM (a reelhaul of another build) to program.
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
case " $sections " in *" cp "*|*" verify "*|*" ahead "*|*" readback "*)
  head -c 1073741824 /dev/urandom > "$scratch/big/clip.mov" ;;
esac
case " $sections " in *" cp "*)
  i=0
  while [ $i -lt 5000 ]; do
    # 1 KiB to 64 KiB, in a fixed pattern
    head -c $(( (i * 7919 % 64 + 1) * 1024 )) /dev/urandom > "$scratch/small/frame_$i.dpx"
    i=$((i + 1))
  done ;;
esac
case " $sections " in *" verify "*|*" ahead "*|*" latency "*|*" readback "*|*" rerun "*|*" cpu "*)
  head -c $((2000 * 65536)) /dev/urandom | split -b 65536 -a 4 -d - "$scratch/frames/frame_" ;;
esac
case " $sections " in *" readback "*)
  # A realistic mix: a few long clips, audio, stills and small side files.
  mkdir -p "$scratch/mix"
  mix() {  # COUNT SIZE NAME
    j=0
    while [ $j -lt "$1" ]; do head -c "$2" /dev/urandom >"$scratch/mix/$3_$j"; j=$((j + 1)); done
  }
  mix 6 134217728 clip.mov
  mix 24 8388608 audio.wav
  mix 100 1048576 still.tif
  mix 500 65536 side.xml ;;
esac
sync
# Read once, so that every command finds the sources in the page cache.
cat "$scratch/big"/* "$scratch/small"/* "$scratch/frames"/* >/dev/null 2>&1 || true
[ -d "$scratch/mix" ] && cat "$scratch/mix"/* >/dev/null
# The device the scratch folder lies on, for the read counters.
DISK=${DISK:-$(basename "$(readlink -f "/sys/dev/block/$(mountpoint -d "$(df --output=target "$scratch" | tail -n 1)")")" 2>/dev/null || true)}
[ -e "/sys/block/$DISK" ] || DISK=

# alternate LABEL PREPARE NAME COMMAND [NAME COMMAND...]: RUNS rounds, each command once per round
# (after PREPARE, untimed), the order rotating from round to round; prints each command's median
# wall time and processor time (user + system), each as a multiple of the first command's (the
# anchor), and with DISK set (a block device's name, as in /proc/diskstats) the median MiB that
# device read during the command.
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
      sh -c "$prepare"
      read_before=$(disk_read_sectors)
      hyperfine --runs 1 --style none --export-json "$scratch/run.json" \
        --command-name "$name" "$command" >/dev/null
      read_after=$(disk_read_sectors)
      python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print("\t".join([r["command"], str(r["times"][0]), str(r["user"] + r["system"]), str((int(sys.argv[3]) - int(sys.argv[2])) / 2048)]))' \
        "$scratch/run.json" "$read_before" "$read_after" >>"$times"
      k=$((k + 1))
    done
    round=$((round + 1))
  done
  python3 - "$times" "$label" "${DISK:-}" <<'PY'
import statistics, sys
runs, cpu, read = {}, {}, {}
for line in open(sys.argv[1]):
    name, seconds, processor, mib = line.rstrip("\n").split("\t")
    runs.setdefault(name, []).append(float(seconds))
    cpu.setdefault(name, []).append(float(processor))
    read.setdefault(name, []).append(float(mib))
names = list(runs)
base = statistics.median(runs[names[0]])
base_cpu = statistics.median(cpu[names[0]])
print(f"== {sys.argv[2]}: medians of {len(runs[names[0]])} alternating runs, as multiples of {names[0]}")
for name in names:
    median = statistics.median(runs[name])
    processor = statistics.median(cpu[name])
    spread = ", ".join(f"{t:.3f}" for t in runs[name])
    disk = f"   disk read {statistics.median(read[name]):7.1f} MiB" if sys.argv[3] else ""
    print(f"  {name:32s} {median:8.3f} s {median / base:5.2f}x   cpu {processor:7.3f} s {processor / base_cpu:5.2f}x{disk}   ({spread})")
PY
}

# Sectors (512 bytes) read so far by the device DISK; 0 without DISK.
disk_read_sectors() {
  if [ -n "${DISK:-}" ]; then awk -v disk="$DISK" '$3 == disk { print $6 }' /proc/diskstats; else echo 0; fi
}

# Drops the page cache's clean pages of every file in a folder, so that reading them next comes
# from the device (what the peer of a verified collection does before it checks its copies).
cat >"$scratch/evict.py" <<'PY'
import os, sys
for name in os.listdir(sys.argv[1]):
    fd = os.open(os.path.join(sys.argv[1], name), os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
PY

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
    readback)
      for set in big frames mix; do
        out="$scratch/out-$set"
        set -- "plain ($set)" "'$tool' '$scratch/$set' '$out' && sync" \
          "verify ($set)" "'$tool' --verify '$scratch/$set' '$out' && sync" \
          "cp+sync+evict+xxhsum -c ($set)" "cd '$scratch/$set' && xxhsum -H64 * >'$scratch/sums.txt' && mkdir -p '$out' && cp * '$out'/ && sync && python3 '$scratch/evict.py' '$out' && cd '$out' && xxhsum -q -c '$scratch/sums.txt'"
        [ -z "${BEFORE:-}" ] || set -- "$@" "verify, BEFORE ($set)" "'$BEFORE' --verify '$scratch/$set' '$out' && sync"
        alternate "$set, verified against plain" "rm -rf '$out'; sync" "$@"
      done ;;
    rerun)
      out="$scratch/out-frames"
      rm -rf "$out"
      "$tool" "$scratch/frames" "$out"
      mkdir -p "$scratch/out-rclone" "$scratch/out-rsync"
      cp -p "$scratch/frames"/* "$scratch/out-rclone"/ && cp -p "$scratch/frames"/* "$scratch/out-rsync"/ && sync
      set -- "reelhaul (rerun)" "'$tool' '$scratch/frames' '$out' && sync" \
        "rsync -a (rerun)" "rsync -a '$scratch/frames'/ '$scratch/out-rsync'/ && sync"
      if command -v rclone >/dev/null; then
        set -- "rclone copy (rerun)" "rclone copy '$scratch/frames' '$scratch/out-rclone' && sync" "$@"
      else
        echo "rclone is not installed: the anchor is rsync" >&2
        set -- "$3" "$4" "$1" "$2"
      fi
      [ -z "${BEFORE:-}" ] || set -- "$@" "reelhaul, BEFORE (rerun)" "'$BEFORE' '$scratch/frames' '$out' && sync"
      alternate "rerun of a complete collection of 2,000 files of 64 KiB" "sync" "$@" ;;
    cpu)
      out="$scratch/out-frames"
      set -- "cp + sync (cpu)" "mkdir -p '$out' && cp '$scratch/frames'/* '$out'/ && sync" \
        "reelhaul (cpu)" "'$tool' '$scratch/frames' '$out' && sync"
      [ -z "${BEFORE:-}" ] || set -- "$@" "reelhaul, BEFORE (cpu)" "'$BEFORE' '$scratch/frames' '$out' && sync"
      alternate "2,000 files of 64 KiB, processor time" "rm -rf '$out'; sync" "$@" ;;
    program)
      if [ -z "${REELHAUL_BENCH_INNER:-}" ]; then
        mkdir -p "$scratch/program"
        "$(dirname "$0")/../scripts/with-private-root.sh" --bind "$scratch/program" /Volumes/ReelhaulBench -- \
          env REELHAUL_BENCH_INNER=1 SECTIONS=program RUNS="${RUNS:-5}" BEFORE="${BEFORE_PROGRAM:-}" \
          sh "$0" "$build" "$scratch/inner"
        continue
      fi
      media=/Volumes/ReelhaulBench
      "$build/bench/make_project" --out "$media/edit.prproj" --size-mb 2 --refs 2000 \
        --media-root "$media/media" --list "$scratch/list.txt" --project-path "$media/edit.prproj" >/dev/null
      head -c 65536 /dev/urandom >"$scratch/one.bin"
      while IFS= read -r path; do
        mkdir -p "$(dirname "$path")" && cp "$scratch/one.bin" "$path"
      done <"$scratch/list.txt"
      "$build/reelhaul" "$media/edit.prproj" -o "$media/out" >/dev/null
      rclone copy "$media/media" "$media/out-rclone" 2>/dev/null
      cp -a "$media/media" "$media/out-rsync" && sync
      set -- "rclone copy (program)" "rclone copy '$media/media' '$media/out-rclone' && sync" \
        "reelhaul (program)" "'$build/reelhaul' '$media/edit.prproj' -o '$media/out' >/dev/null && sync" \
        "rsync -a (program)" "rsync -a '$media/media'/ '$media/out-rsync'/ && sync"
      [ -z "${BEFORE:-}" ] || set -- "$@" "reelhaul, BEFORE (program)" "'$BEFORE' '$media/edit.prproj' -o '$media/out' >/dev/null && sync"
      alternate "the program's rerun of a collection of 2,000 files of 64 KiB" "sync" "$@" ;;
    *) echo "unknown section $section" >&2; exit 2 ;;
  esac
done
