#!/usr/bin/env bash
# Builds the Debian package of the packaged program, unpacks it into a temporary root (no
# installation on this machine), and checks its files, its declared dependencies, and that the
# unpacked program answers --help and lists the bundled sample from the console.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --deps-only   # the packages the build needs
cmake --preset package -DREELHAUL_WERROR="${REELHAUL_WERROR:-OFF}" >/dev/null
cmake --build --preset package
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/reelhaul_1.1.5_*.deb)
root=$(mktemp -d "${TMPDIR:-/tmp}/reelhaul-deb.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

fail() { echo "package test: $*" >&2; exit 1; }
for file in usr/bin/reelhaul usr/lib/reelhaul/reelhaul-window.so usr/share/reelhaul/Reelhaul.ico usr/share/applications/reelhaul.desktop \
            usr/share/mime/packages/reelhaul.xml usr/share/icons/hicolor/256x256/apps/reelhaul.png \
            usr/share/icons/hicolor/scalable/apps/reelhaul.svg usr/share/doc/reelhaul/README.md; do
  [ -f "$root/$file" ] || fail "missing $file"
done
grep -q '^Exec=reelhaul %f$' "$root/usr/share/applications/reelhaul.desktop" || fail "desktop entry Exec"
grep -q '^MimeType=application/x-premiere-project;$' "$root/usr/share/applications/reelhaul.desktop" || fail "desktop MimeType"
grep -q 'glob pattern="\*.prproj"' "$root/usr/share/mime/packages/reelhaul.xml" || fail "mime glob"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libre2-9 libicu72 zlib1g; do
  case "$depends" in *"$dep"*) ;; *) fail "Depends lacks $dep: $depends" ;; esac
done

help=$("$root/usr/bin/reelhaul" --help)
case "$help" in "usage: Reelhaul"*) ;; *) fail "--help: $help" ;; esac
listing=$("$root/usr/bin/reelhaul" samples/mac-sample/ReelhaulSample/Projects/Sample.prproj --scan-only)
case "$listing" in *ナレーション.wav*) ;; *) fail "console scan: $listing" ;; esac
# Packaged: a lone project path opens the window, which says so without a display.
# The answer comes from the window module, found in the unpacked tree and loaded.
status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/reelhaul" \
  samples/mac-sample/ReelhaulSample/Projects/Sample.prproj 2>&1) || status=$?
[ "$status" = 2 ] || fail "lone project path without a display: status $status"
case "$said" in *ディスプレイがありません*) ;; *) fail "lone project path without a display: $said" ;; esac
# A console run does not load Qt.
ldd "$root/usr/bin/reelhaul" | grep -q libQt6 && fail "the program itself links Qt"
echo "package test: $(basename "$deb") passed"
