#!/usr/bin/env bash
# Builds the program if needed, starts it inside a virtual X server and
# writes a picture of its window to docs/screenshot-window.png.
# Needs xvfb (xvfb-run) and imagemagick (import, convert).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build}"
out="$here/docs/screenshot-window.png"

cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target velmora >/dev/null
mkdir -p "$here/docs"

# Runs inside the virtual display: start the window, wait for it to map,
# grab the screen and cut out the window (with its frame when a window
# manager draws one; without one the client area alone).
inner=$(cat <<'INNER'
set -euo pipefail
"$1" &
app=$!
trap 'kill "$app" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  sleep 0.1
  geometry=$(xwininfo -root -tree 2>/dev/null | awk '/"Velmora": \("velmora"/ {print $(NF-1); exit}') || true
  [ -n "$geometry" ] && break
done
[ -n "$geometry" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.5
# geometry looks like 547x337+238+215
import -window root -crop "$geometry" +repage "$2"
INNER
)
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" _ "$build/app/velmora" "$out"
echo "wrote $out"
