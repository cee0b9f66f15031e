#!/usr/bin/env bash
# Builds Qt 6 for the Windows build: Debian's own qt6-base source (the version the Linux build
# uses), cross-compiled with the mingw-w64 posix-threads toolchain as a static library set of just
# what the window needs (Core, Gui, Widgets, Test, the windows/offscreen/minimal platform plugins,
# bundled zlib/png/freetype/harfbuzz/pcre2; no OpenGL, network, SQL, D-Bus or XML). Debian's
# qt6-base-dev tools serve as the host tools (moc, rcc, uic).
#
#   scripts/build-win-qt.sh            prints the installed prefix on its last line
#
# The installed tree is cached outside the source tree, under
# ${REELHAUL_CACHE:-${XDG_CACHE_HOME:-/var/cache}/reelhaul}/qt6-win-<key>, where the key hashes
# this script, the toolchain file and the source version. A cached tree is reused as it is; a
# build from nothing takes about 30 minutes on two cores. The build tree is removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${JOBS:-2}
cache_root=${REELHAUL_CACHE:-${XDG_CACHE_HOME:-/var/cache}/reelhaul}

ensure_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix cmake ninja-build \
  qt6-base-dev qt6-base-dev-tools dpkg-dev perl
ensure_deb_src qt6-base

version=$(apt-cache showsrc qt6-base | sed -n 's/^Version: //p' | sort -V | tail -n1)
key=$( (cat "$0" "$toolchain"; echo "$version") | sha256sum | cut -c1-16)
prefix=$cache_root/qt6-win-$key
if [ -f "$prefix/.complete" ]; then
  echo "== Qt for Windows: cached ($version)" >&2
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/qt6-win-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "== fetching Debian source: qt6-base $version" >&2
(cd "$work" && apt-get source -qq -o APT::Sandbox::User=root qt6-base >/dev/null)
src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
[ -n "$src" ] || { echo "build-win-qt: source not unpacked" >&2; exit 1; }

echo "== configuring Qt $version for x86_64-w64-mingw32 (static)" >&2
rm -rf "$prefix"
# Qt must not pick up the project's other Windows libraries: point their prefix at Qt's own.
off=(opengl vulkan dynamicgl dbus network sql concurrent xml printsupport androiddeployqt
  tabletevent icu zstd jpeg system_zlib system_png system_freetype system_harfbuzz system_pcre2
  system_jpeg system_doubleconversion pkg_config)
flags=()
for feature in "${off[@]}"; do flags+=("-DFEATURE_$feature=OFF"); done
cmake -S "$src" -B "$work/build" -G Ninja --toolchain "$toolchain" \
  -DREELHAUL_WIN_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON "${flags[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }

echo "== building Qt (about 30 minutes on two cores)" >&2
start=$SECONDS
nice -n 10 cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
echo "$version" >"$prefix/.complete"
echo "== Qt for Windows built in $((SECONDS - start)) s, installed in $prefix" >&2
echo "$prefix"
