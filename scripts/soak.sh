#!/usr/bin/env bash
# Soak run against the local emulator: signs in with a challenge every
# second, edits the lists in a loop, and prints the resident memory size at
# the start and the end. Not part of CI.
#   scripts/soak.sh [seconds] [clear-log]   default 180 s; build dir: $BUILD (build-e2e)
# clear-log empties the status log every round (it only grows, by design),
# to tell its growth from a leak.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}
build=${BUILD:-$here/build-e2e}

cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target e2e_soak
QT_QPA_PLATFORM=offscreen "$build/tests/e2e/e2e_soak" "$seconds" "${2:-}"
