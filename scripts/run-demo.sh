#!/usr/bin/env bash
# Installs the Debian packages, builds Velmora and the local service emulator,
# starts the emulator in the background, opens the window, and stops the
# emulator when the window closes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmora velmora-devserver

"$build/tools/velmora-devserver" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
sleep 0.5

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the window inside a virtual X server (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/app/velmora"
else
  "$build/app/velmora"
fi
