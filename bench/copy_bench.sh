#!/bin/sh
# Times the collection's file copy with hyperfine:
#   cp     against cp and cp -p, on one 1 GiB file and on 5,000 small files (1-64 KiB)
#   verify the verified collection against the plain one, on one 1 GiB file and on 2,000 files of
#          64 KiB, with the steps apart: the copy loop through the buffer, the same loop hashing,
#          and the plain collection followed by sync (what a durable plain run costs at least)
#   bench/copy_bench.sh <build folder> [scratch folder]
# SECTIONS="cp verify" (the default) chooses the comparisons, RUNS (default 5) the runs of each.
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
trap 'rm -rf "$scratch"' EXIT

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
case " $sections " in *" verify "*)
  head -c $((2000 * 65536)) /dev/urandom | split -b 65536 -a 4 -d - "$scratch/frames/frame_" ;;
esac
sync
# Read once, so that every command finds the sources in the page cache.
cat "$scratch/big"/* "$scratch/small"/* "$scratch/frames"/* >/dev/null 2>&1 || true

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
    *) echo "unknown section $section" >&2; exit 2 ;;
  esac
done
