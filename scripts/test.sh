#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. Ends with ctest's pass/fail count.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cd build
ctest --output-on-failure -j "$(nproc)"
