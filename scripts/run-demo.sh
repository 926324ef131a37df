#!/usr/bin/env bash
# Installs the Debian packages that building and running need
# (deps/debian-packages-run.txt), builds Velmora and the local service
# emulator, starts the emulator in the background, opens the window, and
# stops the emulator when the window closes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" run
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
echo "Building Velmora and the emulator in $build (the first build takes some minutes)."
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
echo "In the window, type demo in front of the @example.com already in the address"
echo "field (E-posta adresi), velmora as the password (Parola), and press Oturum Aç."

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the window runs inside a virtual X server (xvfb-run), where" >&2
  echo "nobody can see it, and this script waits until it ends. Press Ctrl+C to stop" >&2
  echo "the window and the emulator. To see the window, run this script on a desktop," >&2
  echo "or log in with 'ssh -X'." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/app/velmora"
else
  "$build/app/velmora"
fi
