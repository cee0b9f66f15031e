#!/usr/bin/env bash
# Builds, for the mingw-w64 Windows build, the libraries Debian ships no mingw package of:
# RE2, libdeflate, xxHash and pugixml from Debian's own source packages (fetched with apt-get
# source), and GoogleTest from the sources of the googletest package. zlib comes from
# libz-mingw-w64-dev; SHA-512 from the system's BCrypt.
#
#   scripts/build-win-deps.sh [BUILD_DIR]     (default: build-win)
#
# Everything is installed into BUILD_DIR/deps/prefix, where cmake/mingw-w64-x86_64.cmake looks
# for it. A finished prefix is kept and reused as long as this script and the toolchain file
# are unchanged, so a second run downloads and builds nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"
build_dir=$(realpath -m "${1:-$root/build-win}")
deps=$build_dir/deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${JOBS:-2}
triplet=x86_64-w64-mingw32

# Everything this script builds with, so that it runs on its own (apt waits for another apt):
# the compiler, dpkg-source and what regenerating RE2's Unicode tables needs (as Debian does), the
# GoogleTest sources, and the mingw zlib that the program links beside these libraries.
ensure_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake ninja-build \
  dpkg-dev perl python3 python3-six unicode-data make googletest

stamp_value=$(cat "$0" "$toolchain" | sha256sum | cut -d' ' -f1)
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp_value" ]; then
  echo "== Windows libraries: cached in $prefix"
  exit 0
fi

rm -rf "$deps"
mkdir -p "$deps/src" "$prefix/lib/pkgconfig" "$prefix/include"
ensure_deb_src re2
echo "== fetching Debian sources: re2 libdeflate xxhash pugixml"
# The unpacked trees are owned by the caller; apt's download sandbox user may not write here.
(cd "$deps/src" && apt-get source -qq -o APT::Sandbox::User=root re2 libdeflate xxhash pugixml >/dev/null)
re2_src=$(find "$deps/src" -maxdepth 1 -type d -name 're2-*' | head -n1)
deflate_src=$(find "$deps/src" -maxdepth 1 -type d -name 'libdeflate-*' | head -n1)
xxhash_src=$(find "$deps/src" -maxdepth 1 -type d -name 'xxhash-*' | head -n1)
pugixml_src=$(find "$deps/src" -maxdepth 1 -type d -name 'pugixml-*' | head -n1)
if [ -z "$re2_src" ] || [ -z "$deflate_src" ] || [ -z "$xxhash_src" ] || [ -z "$pugixml_src" ]; then
  echo "build-win-deps: sources not unpacked" >&2
  exit 1
fi

echo "== building RE2 ($(basename "$re2_src")) for $triplet"
# Debian's source leaves out the generated tables; they are made from the system's Unicode data.
(cd "$re2_src" &&
  perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
  python3 re2/make_unicode_groups.py >re2/unicode_groups.cc &&
  python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc)
cmake -S "$re2_src" -B "$deps/re2-build" -G Ninja --toolchain "$toolchain" \
  -DREELHAUL_WIN_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DRE2_BUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$deps/re2-build" -j "$jobs" >/dev/null
cmake --install "$deps/re2-build" >/dev/null
# RE2's CMake install writes no pkg-config file.
cat >"$prefix/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
Name: re2
Description: RE2 regular expressions (static, mingw-w64)
Version: $(basename "$re2_src" | sed 's/^re2-//')
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lre2
EOF

echo "== building libdeflate ($(basename "$deflate_src")) for $triplet"
make -s -C "$deflate_src" -j "$jobs" libdeflatestatic.lib \
  CC="$triplet-gcc-posix" AR="$triplet-ar" CFLAGS="-O2" >/dev/null
cp "$deflate_src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
cp "$deflate_src/libdeflate.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<EOF
prefix=$prefix
Name: libdeflate
Description: libdeflate (static, mingw-w64)
Version: $(basename "$deflate_src" | sed 's/^libdeflate-//')
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -ldeflate
EOF

echo "== building xxHash ($(basename "$xxhash_src")) for $triplet"
"$triplet-gcc-posix" -O2 -c "$xxhash_src/xxhash.c" -o "$deps/xxhash.o"
"$triplet-ar" rcs "$prefix/lib/libxxhash.a" "$deps/xxhash.o"
cp "$xxhash_src/xxhash.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/libxxhash.pc" <<EOF
prefix=$prefix
Name: libxxhash
Description: xxHash (static, mingw-w64)
Version: $(basename "$xxhash_src" | sed 's/^xxhash-//')
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lxxhash
EOF

echo "== building pugixml ($(basename "$pugixml_src")) for $triplet"
cmake -S "$pugixml_src" -B "$deps/pugixml-build" -G Ninja --toolchain "$toolchain" \
  -DREELHAUL_WIN_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF >/dev/null
cmake --build "$deps/pugixml-build" -j "$jobs" >/dev/null
cmake --install "$deps/pugixml-build" >/dev/null
# Our own pkg-config file, whatever the source's install writes.
cat >"$prefix/lib/pkgconfig/pugixml.pc" <<EOF
prefix=$prefix
Name: pugixml
Description: pugixml (static, mingw-w64)
Version: $(basename "$pugixml_src" | sed 's/^pugixml-//')
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lpugixml
EOF

if [ -d /usr/src/googletest ]; then
  echo "== building GoogleTest for $triplet"
  cmake -S /usr/src/googletest -B "$deps/gtest-build" -G Ninja --toolchain "$toolchain" \
    -DREELHAUL_WIN_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=OFF -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$deps/gtest-build" -j "$jobs" >/dev/null
  cmake --install "$deps/gtest-build" >/dev/null
fi

rm -rf "$deps/src" "$deps/re2-build" "$deps/pugixml-build" "$deps/gtest-build" "$deps/xxhash.o"
echo "$stamp_value" >"$prefix/.stamp"
echo "== Windows libraries installed in $prefix"
