#!/usr/bin/env bash
# Packages the Windows program for users: an installer (MSI, per-user, built with msitools' wixl)
# and a portable zip of the program, its console twin (reelhaul.com) and the Windows readme.
#
#   scripts/package-windows.sh BUILD_DIR
#
# BUILD_DIR holds the packaged Windows build's reelhaul.exe and reelhaul.com
# (scripts/ci-windows-window.sh).
# Writes BUILD_DIR/dist/Reelhaul-<version>-x64.msi and Reelhaul-<version>-windows-x64.zip and
# prints their paths.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"
build_dir=$(realpath "${1:?usage: scripts/package-windows.sh BUILD_DIR}")
ensure_packages wixl zip binutils-mingw-w64-x86-64

version=$(sed -n 's/^project(Reelhaul VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
dist=$build_dir/dist
stage=$dist/stage
rm -rf "$stage"
mkdir -p "$stage"
# The symbol table only: the export table, which names functions in the crash log, stays.
x86_64-w64-mingw32-strip --strip-all -o "$stage/reelhaul.exe" "$build_dir/reelhaul.exe"
x86_64-w64-mingw32-strip --strip-all -o "$stage/reelhaul.com" "$build_dir/reelhaul.com"
# The Windows readme, as Notepad reads it: UTF-8 with a byte-order mark, CR LF.
{ printf '\xef\xbb\xbf'; sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/resources/windows/README.txt"; } \
  >"$stage/README.txt"
cp "$root/resources/Reelhaul.ico" "$stage/"

msi=$dist/Reelhaul-$version-x64.msi
cp "$root/resources/windows/reelhaul.wxs" "$stage/"
# The installer's crash log, installed empty so that the uninstall removes it with the program
# (wixl has no RemoveFile); the zip has none until there is a crash.
: >"$stage/Reelhaul_crash.log"
# wixl takes the files' sources relative to the current folder.
(cd "$stage" && wixl -a x64 -D Version="$version" -o "$msi" reelhaul.wxs)

zip=$dist/Reelhaul-$version-windows-x64.zip
rm -f "$zip"
(cd "$stage" && zip -q -X "$zip" reelhaul.exe reelhaul.com README.txt)
rm -rf "$stage"
echo "$msi"
echo "$zip"
