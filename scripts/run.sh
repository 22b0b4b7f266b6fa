#!/usr/bin/env bash
# Sets up the machine, builds the editor and starts it with the given PDFs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" qorl-quillop
exec "${QORL_BUILD_DIR:-$root/build}/bin/qorl-quillop" "$@"
