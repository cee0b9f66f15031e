#!/usr/bin/env bash
# The Windows program with its window, as users get it: Qt for Windows (built once, then taken
# from its cache: scripts/build-win-qt.sh), the packaged reelhaul.exe, the installer and the
# portable zip (scripts/package-windows.sh), and their tests under Wine (tests/wine/window_run.sh).
#
#   scripts/ci-windows-window.sh [BUILD_DIR]      (default: build-win-window)
#
# The libraries other than Qt are those of the console build's folder (build-win/deps, made by
# scripts/build-win-deps.sh when missing, or taken from there when scripts/ci-windows.sh built them
# first). The installer and the zip end up in BUILD_DIR/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build_dir=$(realpath -m "${1:-build-win-window}")
jobs=${JOBS:-2}

# Everything this leg needs, so that it also runs on its own: the mingw zlib and pkg-config that
# the program's configuration looks for, Qt's Japanese texts that the program embeds, the display
# and window manager of the window's test, and the packagers.
ensure_packages g++-mingw-w64-x86-64-posix libz-mingw-w64-dev pkg-config qt6-translations-l10n wine wine64 cmake \
  ninja-build xvfb openbox xdotool x11-utils x11-apps fonts-noto-cjk python3 wixl zip unzip
bash scripts/build-win-deps.sh build-win
start=$SECONDS
qt=$(bash scripts/build-win-qt.sh | tail -n1)
echo "== Qt for Windows ready in $((SECONDS - start)) s: $qt"

echo "== configuring and building the windowed program in $build_dir"
start=$SECONDS
cmake -S . -B "$build_dir" -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DREELHAUL_WERROR="${REELHAUL_WERROR:-OFF}" -DREELHAUL_GUI=ON -DREELHAUL_PACKAGED=ON -DREELHAUL_BENCH=OFF -DREELHAUL_TESTS=ON \
  -DREELHAUL_WIN_DEPS="$PWD/build-win/deps/prefix" -DREELHAUL_WIN_QT="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null
cmake --build "$build_dir" -j "$jobs" --target reelhaul reelhaul_console reelhaul_gui_tests resource_probe console_host
echo "== built in $((SECONDS - start)) s; reelhaul.exe $(stat -c %s "$build_dir/reelhaul.exe") bytes"

bash scripts/package-windows.sh "$build_dir" >"$build_dir/packages.txt"
mapfile -t packages <"$build_dir/packages.txt"
for package in "${packages[@]}"; do echo "== $(basename "$package"): $(stat -c %s "$package") bytes"; done

echo "== running the window's tests under Wine"
bash tests/wine/window_run.sh "$build_dir" "${packages[0]}"
