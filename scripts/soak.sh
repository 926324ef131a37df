#!/usr/bin/env bash
# Soak run against the local emulator: signs in with a challenge every
# second, edits the lists in a loop, and prints the resident memory size at
# the start and the end. Not part of CI.
#   scripts/soak.sh [seconds]        default 180; build dir: $BUILD (build-e2e)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}
build=${BUILD:-$here/build-e2e}

cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target e2e_soak
QT_QPA_PLATFORM=offscreen "$build/tests/e2e/e2e_soak" "$seconds"
