#!/bin/sh
# Compares the collection's file copy with cp on one 1 GiB file and on 5,000 small files.
#   bench/copy_bench.sh <build folder> [scratch folder]
# The scratch folder (default: a new one under $TMPDIR or /tmp) must lie on the file system to be
# measured; it is removed at the end. The page cache is warm for every command alike.
set -eu
build=$(cd "${1:?usage: copy_bench.sh <build folder> [scratch folder]}" && pwd)
tool="$build/bench/copy_bench"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
scratch=${2:-$(mktemp -d "${TMPDIR:-/tmp}/reelhaul-copy-bench.XXXXXX")}
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/big" "$scratch/small"
head -c 1073741824 /dev/urandom > "$scratch/big/clip.mov"
i=0
while [ $i -lt 5000 ]; do
  # 1 KiB to 64 KiB, in a fixed pattern
  head -c $(( (i * 7919 % 64 + 1) * 1024 )) /dev/urandom > "$scratch/small/frame_$i.dpx"
  i=$((i + 1))
done
sync

for set in big small; do
  out="$scratch/out-$set"
  hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "rm -rf '$out'" \
    --command-name "cp ($set)" "mkdir -p '$out' && cp '$scratch/$set'/* '$out'/" \
    --command-name "cp -p ($set)" "mkdir -p '$out' && cp -p '$scratch/$set'/* '$out'/" \
    --command-name "reelhaul ($set)" "'$tool' '$scratch/$set' '$out'"
done
