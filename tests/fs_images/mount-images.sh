#!/usr/bin/env bash
# Runs a command with small exFAT, NTFS and FAT32 volumes mounted, the file systems editors collect
# onto, then unmounts and removes them:
#
#   tests/fs_images/mount-images.sh COMMAND [ARGS...]
#   e.g. tests/fs_images/mount-images.sh build/tests/reelhaul_tests --gtest_filter='VolumeImage*'
#
# Each volume is a sparse image file on a loop device, mounted as Linux mounts such a disk: exFAT
# by the kernel where it has the driver, else by exfat-fuse; NTFS by ntfs-3g; FAT32 by the kernel's
# vfat, else by fusefat. The command finds the mount points in REELHAUL_EXFAT_DIR, REELHAUL_NTFS_DIR
# and REELHAUL_FAT32_DIR, each a writable folder that holds nothing else. A volume that cannot be
# made or mounted here (no root, no loop device, no FUSE, a tool missing) is left out with one line
# saying why and its variable unset, so that its tests skip. Exits with the command's status.
#
# Needs root (directly or through sudo) and the Debian packages exfatprogs, exfat-fuse, ntfs-3g,
# dosfstools and fusefat (REELHAUL_INSTALL_FS_TOOLS=1 installs the missing ones).
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
source "$(dirname "$0")/../../scripts/lib.sh"

say() { echo "fs-images: $*" >&2; }

image_mb=256
work=""
loops=()
mounts=()

cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    as_root umount "${mounts[i]}" 2>/dev/null || as_root umount -l "${mounts[i]}" 2>/dev/null ||
      say "could not unmount ${mounts[i]}"
  done
  for i in "${loops[@]}"; do as_root losetup -d "$i" 2>/dev/null || say "could not detach $i"; done
  [ -z "$work" ] || as_root rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

has_fs() { grep -qw "$1" /proc/filesystems 2>/dev/null; }

# Why no volume can be mounted here; empty when some can.
blocker() {
  if [ "$(id -u)" != 0 ] && ! sudo -n true 2>/dev/null; then echo "not root and no sudo without a password"; return; fi
  if [ ! -e /dev/loop-control ] && ! ls /dev/loop[0-9]* >/dev/null 2>&1; then echo "no loop devices"; return; fi
  if ! command -v losetup >/dev/null; then echo "no losetup (util-linux)"; return; fi
}

if [ "${REELHAUL_INSTALL_FS_TOOLS:-0}" = 1 ]; then
  ensure_packages exfatprogs exfat-fuse ntfs-3g dosfstools fusefat util-linux || say "could not install the tools"
fi

why=$(blocker)
if [ -n "$why" ]; then
  say "skipped, $why: the volume tests will skip"
  unset REELHAUL_EXFAT_DIR REELHAUL_NTFS_DIR REELHAUL_FAT32_DIR
  "$@"
  exit
fi
fuse_ok=1
if [ ! -c /dev/fuse ] || ! has_fs fuse; then fuse_ok=0; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/reelhaul-fs-images.XXXXXX")
chmod 755 "$work"

# make_volume NAME MKFS... : the image, its loop device (in $device) and its file system.
make_volume() {
  local name=$1
  shift
  local image=$work/$name.img
  device=""
  truncate -s "${image_mb}M" "$image" || return 1
  device=$(as_root losetup -f --show "$image") || { say "$name left out: no free loop device"; return 1; }
  loops+=("$device")
  if ! as_root "$@" "$device" >"$work/$name.mkfs.log" 2>&1; then
    say "$name left out: $1 failed ($(tail -n 1 "$work/$name.mkfs.log"))"
    return 1
  fi
}

# mount_volume NAME VARIABLE DEVICE: tries each "description|command" that follows in turn.
mount_volume() {
  local name=$1 variable=$2 device=$3
  shift 3
  local dir=$work/$name choice description
  mkdir -p "$dir"
  for choice in "$@"; do
    description=${choice%%|*}
    # The command is a list of words that this script writes itself.
    # shellcheck disable=SC2086
    if as_root ${choice#*|} "$device" "$dir" >"$work/$name.mount.log" 2>&1; then
      mounts+=("$dir")
      as_root chmod 777 "$dir" 2>/dev/null || true
      export "$variable=$dir"
      say "$name mounted by $description at $dir"
      return 0
    fi
  done
  say "$name left out: it could not be mounted ($(tail -n 1 "$work/$name.mount.log"))"
  return 1
}

need() { command -v "$1" >/dev/null || PATH=$PATH:/usr/sbin:/sbin command -v "$1" >/dev/null; }

unset REELHAUL_EXFAT_DIR REELHAUL_NTFS_DIR REELHAUL_FAT32_DIR
export PATH=$PATH:/usr/sbin:/sbin

choices=()
has_fs exfat && choices+=("the kernel's exfat|mount -t exfat")
[ $fuse_ok = 1 ] && need mount.exfat-fuse && choices+=("exfat-fuse|mount.exfat-fuse")
if ! need mkfs.exfat; then
  say "exfat left out: no mkfs.exfat (exfatprogs)"
elif [ ${#choices[@]} = 0 ]; then
  say "exfat left out: no exfat driver in the kernel and no FUSE or exfat-fuse"
elif make_volume exfat mkfs.exfat -L REELHAUL; then
  mount_volume exfat REELHAUL_EXFAT_DIR "$device" "${choices[@]}"
fi

if ! need mkfs.ntfs; then
  say "ntfs left out: no mkfs.ntfs (ntfs-3g)"
elif [ $fuse_ok = 0 ] || ! need ntfs-3g; then
  say "ntfs left out: no FUSE or no ntfs-3g"
elif make_volume ntfs mkfs.ntfs -Q -F -q -L REELHAUL; then
  mount_volume ntfs REELHAUL_NTFS_DIR "$device" "ntfs-3g|ntfs-3g"
fi

choices=()
has_fs vfat && choices+=("the kernel's vfat|mount -t vfat")
[ $fuse_ok = 1 ] && need fusefat && choices+=("fusefat|fusefat -o rw+")
if ! need mkfs.vfat; then
  say "fat32 left out: no mkfs.vfat (dosfstools)"
elif [ ${#choices[@]} = 0 ]; then
  say "fat32 left out: no vfat driver in the kernel and no FUSE or fusefat"
elif make_volume fat32 mkfs.vfat -F 32; then
  mount_volume fat32 REELHAUL_FAT32_DIR "$device" "${choices[@]}"
fi

"$@"
status=$?
exit $status
