#!/usr/bin/env bash
# Installs the Debian packages Reelhaul needs (only the missing ones), then configures and builds.
#   scripts/setup.sh [BUILD_DIR]      (default: build)
#   scripts/setup.sh --deps-only      only install what is missing
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build_dir=${1:-build}

packages=(g++ cmake ninja-build pkg-config util-linux
          libre2-dev libdeflate-dev libisal-dev zlib1g-dev libicu-dev libgtest-dev libbenchmark-dev
          libxxhash-dev libpugixml-dev libssl-dev xxhash libxml2-utils python3
          qt6-base-dev qt6-translations-l10n)
ensure_packages "${packages[@]}"

[ "$build_dir" = --deps-only ] && exit 0

echo "== configuring and building in $build_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DREELHAUL_WERROR="${REELHAUL_WERROR:-OFF}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
