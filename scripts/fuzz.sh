#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz, replays every saved input of fuzz/regressions/<target>/, then fuzzes each target
# for FUZZ_SECONDS from a fresh seed corpus plus the corpus earlier runs kept in build-fuzz.
# Exits non-zero on any crash, leak, sanitizer report or broken property, naming the input.
#
#   FUZZ_SECONDS=45 FUZZ_JOBS=2 scripts/fuzz.sh [TARGET...]
#
# A failing input is left in build-fuzz/artifacts/; to keep it as a regression, copy it into
# fuzz/regressions/<target>/ once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

seconds=${FUZZ_SECONDS:-45}
jobs=${FUZZ_JOBS:-2}
build=build-fuzz
all_targets=(fuzz_read_project fuzz_extract fuzz_relink fuzz_human_size fuzz_options fuzz_aep fuzz_effect_values)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi

packages=(clang-14 libclang-rt-14-dev cmake ninja-build pkg-config libre2-dev libdeflate-dev libisal-dev zlib1g-dev libicu-dev)
ensure_packages "${packages[@]}"

echo "== building the fuzz targets in $build"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja --no-warn-unused-cli \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DREELHAUL_FUZZ=ON -DREELHAUL_TESTS=OFF -DREELHAUL_BENCH=OFF -DREELHAUL_GUI=OFF -DREELHAUL_WERROR="${REELHAUL_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j 2 --target fuzz_all

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

dict_of() {
  case "$1" in
    fuzz_options) echo fuzz/dicts/options.dict ;;
    fuzz_human_size) ;;
    *) echo fuzz/dicts/paths.dict ;;
  esac
}

failed=()

echo "== replaying fuzz/regressions"
for target in "${targets[@]}"; do
  inputs=()
  if [ -d "fuzz/regressions/$target" ]; then
    while IFS= read -r -d '' file; do inputs+=("$file"); done \
      < <(find "fuzz/regressions/$target" -type f -print0 | sort -z)
  fi
  [ ${#inputs[@]} -gt 0 ] || continue
  if "$build/fuzz/$target" -rss_limit_mb=2048 -timeout=10 "${inputs[@]}" >"$build/regressions-$target.log" 2>&1; then
    echo "   $target: ${#inputs[@]} inputs pass"
  else
    echo "   $target: FAILED on a saved input"
    tail -n 40 "$build/regressions-$target.log"
    failed+=("$target (regression)")
  fi
done

echo "== seeding"
rm -rf "$build/seeds"
"$build/fuzz/fuzz_make_seeds" "$build/seeds"

run_target() {
  local target=$1
  local dict
  dict=$(dict_of "$target")
  mkdir -p "$build/corpus/$target" "$build/artifacts" "$build/logs"
  local status=0
  "$build/fuzz/$target" "$build/corpus/$target" "$build/seeds/$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" ${dict:+-dict="$dict"} \
    >"$build/logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$target.status"
}

echo "== fuzzing ${targets[*]} for ${seconds}s each, $jobs at a time"
for target in "${targets[@]}"; do
  run_target "$target" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait

printf '%-20s %12s %10s %8s %s\n' target executions exec/s corpus result
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  status=$(cat "$build/logs/$target.status" 2>/dev/null || echo 1)
  runs=$( (grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true) | awk '{print $2}' | tail -n 1)
  rate=$( (grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" || true) | awk '{print $2}' | tail -n 1)
  corpus=$( (grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" || true) | awk '{print $2}' | tail -n 1)
  result=ok
  if [ "$status" != 0 ]; then
    result="FAILED (status $status)"
    failed+=("$target")
  fi
  printf '%-20s %12s %10s %8s %s\n' "$target" "${runs:-?}" "${rate:-?}" "${corpus:-?}" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    log="$build/logs/${target%% *}.log"
    [ -f "$log" ] || continue
    echo "== $target"
    grep -n -m 1 -E 'ERROR: |\*\*\* |runtime error|SUMMARY' "$log" || true
    tail -n 30 "$log"
  done
  ls -1 "$build"/artifacts/ 2>/dev/null | sed 's/^/   artifact: /' || true
  echo "== fuzzing found faults: ${failed[*]}"
  exit 1
fi
echo "== fuzzing: no faults"
