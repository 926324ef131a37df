#!/usr/bin/env bash
# Installs the Debian packages, builds Velmora with its tests and runs them.
#   scripts/test.sh            normal build in build/
#   scripts/test.sh sanitize   ASan + UBSan build in build-sanitize/
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"

mode=${1:-normal}
build="$here/build"
extra=()
if [ "$mode" = sanitize ]; then
  build="$here/build-sanitize"
  extra=(-DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi

cmake -S "$here" -B "$build" -G Ninja "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
