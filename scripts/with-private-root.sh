#!/usr/bin/env bash
# Runs a command in a private mount namespace whose root has empty, writable /Volumes and /Users,
# so that Mac-style media paths (/Volumes/..., /Users/...) can exist on a Linux machine without
# touching the machine's real root. Every other path works as usual and writes to it are real.
#
#   with-private-root.sh [--bind SRC DEST]... -- COMMAND [ARGS...]
#   with-private-root.sh --check      only tell whether a private root can be made here
#
# --bind makes the folder SRC visible at DEST (under /Volumes or /Users) inside the private root.
# Exits with 77 (the "skipped" status of test harnesses) when no namespace can be made here: in a
# container without CAP_SYS_ADMIN, under a seccomp filter that refuses unshare, in a plain chroot
# (its root is no mount point, and a chrooted process may not make a user namespace), or where
# unprivileged user namespaces are switched off.
set -euo pipefail

if [ "${REELHAUL_PRIVATE_ROOT_STAGE:-}" != inner ]; then
  flags=(--mount --propagation private)
  [ "$(id -u)" = 0 ] || flags+=(--map-root-user)
  if ! refusal=$(unshare "${flags[@]}" true 2>&1); then
    refusal=${refusal//$'\n'/; }
    echo "with-private-root: cannot create a mount namespace here (${refusal:-unshare failed})" >&2
    exit 77
  fi
  [ "${1:-}" != --check ] || exit 0
  # The whole chain execs, so the command keeps this process's id and receives its signals.
  # The mount point is one empty folder per user, reused by every run: each run mounts its own
  # root on it inside its own namespace, and nothing is left to clean up afterwards.
  root="${TMPDIR:-/tmp}/reelhaul-private-root-$(id -u)"
  mkdir -p "$root"
  REELHAUL_PRIVATE_ROOT_STAGE=inner REELHAUL_PRIVATE_ROOT="$root" exec unshare "${flags[@]}" bash "$0" "$@"
fi

binds=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bind) binds+=("$(realpath "$2")" "$3"); shift 3 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "with-private-root: no command given" >&2; exit 2; }

cwd=$PWD
root=$REELHAUL_PRIVATE_ROOT
mount -t tmpfs -o mode=0755 reelhaul-root "$root"
for entry in /*; do
  name=${entry#/}
  case "$name" in Volumes|Users) continue ;; esac
  if [ -L "$entry" ]; then
    cp -P "$entry" "$root/$name"
  elif [ -d "$entry" ]; then
    mkdir "$root/$name"
    mount --rbind "$entry" "$root/$name"
  elif [ -e "$entry" ]; then
    touch "$root/$name"
    mount --bind "$entry" "$root/$name"
  fi
done
mkdir -m 1777 "$root/Volumes" "$root/Users"
for ((i = 0; i < ${#binds[@]}; i += 2)); do
  dest="$root${binds[i + 1]}"
  mkdir -p "$dest"
  mount --rbind "${binds[i]}" "$dest"
done
unset REELHAUL_PRIVATE_ROOT_STAGE REELHAUL_PRIVATE_ROOT
# chroot lives in /usr/sbin, which an ordinary user's PATH leaves out; the command keeps that PATH.
exec "$(PATH=$PATH:/usr/sbin:/sbin command -v chroot)" "$root" /bin/sh -c 'cd "$1" && shift && exec "$@"' with-private-root "$cwd" "$@"
