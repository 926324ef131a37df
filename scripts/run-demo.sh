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

log="$build/velmora-devserver.log"
"$build/tools/velmora-devserver" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
# Wait for the emulator to listen; a taken port ends it at once with a message.
for _ in $(seq 1 50); do
  grep -q '^velmora-devserver listening' "$log" && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; echo "The emulator did not start." >&2; exit 1; }
  sleep 0.1
done
echo "Emulator running (its log: $log)."
echo "Sign in as demo@example.com with the password velmora."

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the window inside a virtual X server (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/app/velmora"
else
  "$build/app/velmora"
fi
