#!/usr/bin/env bash
# The Windows leg of continuous integration: cross-builds the console program for 64-bit Windows
# with mingw-w64 and runs its tests under Wine, in a fresh Wine prefix.
#
#   scripts/ci-windows.sh [BUILD_DIR]      (default: build-win)
#
# Installs only the Debian packages that are missing. The libraries built for mingw are cached in
# BUILD_DIR/deps (see scripts/build-win-deps.sh). Ends with tests/wine/run.sh's
# "wine: N passed, M failed" line and its status.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build_dir=$(realpath -m "${1:-build-win}")
jobs=2

# The posix-threads compiler only: the g++-mingw-w64-x86-64 meta package would make the win32
# threads variant the default, which has no std::thread.
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 cmake ninja-build pkg-config
          xxhash libxml2-utils python3)
ensure_packages "${packages[@]}"

bash scripts/build-win-deps.sh "$build_dir"

echo "== configuring and building in $build_dir"
cmake -S . -B "$build_dir" -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DREELHAUL_WERROR="${REELHAUL_WERROR:-OFF}" -DREELHAUL_GUI=OFF -DREELHAUL_BENCH=OFF -DREELHAUL_TESTS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target \
  reelhaul reelhaul_windowed reelhaul_console reelhaul_tests crash_probe roots_probe console_host

echo "== running the tests under Wine"
export WINEPREFIX=$build_dir/wineprefix
rm -rf "$WINEPREFIX"
bash tests/wine/run.sh "$build_dir"
