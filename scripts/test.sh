#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
# The test build needs no debug information; a build folder made earlier
# keeps the type it was configured with.
QORL_BUILD_TYPE="${QORL_BUILD_TYPE:-Check}" bash "$root/scripts/build.sh"
build="${QORL_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
