#!/usr/bin/env bash
# Installs the Debian packages of both lists in deps/ (building and running,
# and what the tests add), builds Velmora with its tests and runs them.
#   scripts/test.sh            normal build in build/
#   scripts/test.sh sanitize   ASan + UBSan clang build in build-sanitize/
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" run test

mode=${1:-normal}
build="$here/build"
extra=()
if [ "$mode" = sanitize ]; then
  source "$here/scripts/sanitize-flags.sh"
  build="$sanitize_build"
  extra=("${sanitize_flags[@]}")
fi

cmake -S "$here" -B "$build" -G Ninja -DVELMORA_BUILD_TESTS=ON "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
