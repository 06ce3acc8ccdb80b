#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs every test.
# Extra arguments go to ctest (for example: ./test.sh -L util).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
preset=${HM_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j"$(nproc)" "$@"
