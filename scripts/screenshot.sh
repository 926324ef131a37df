#!/usr/bin/env bash
# Builds the program if needed, starts it inside a virtual X server and
# writes pictures of its window:
#   docs/screenshot-window.png      the window as it opens, at scale 1
#   docs/screenshot-signed-in.png   signed in to the local service emulator
#                                   as the demo account (the README's picture)
#   docs/screenshot-window@2x.png   the same at QT_SCALE_FACTOR=2
# Needs xvfb (xvfb-run), imagemagick (import), x11-utils (xwininfo) and
# xdotool.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build}"

cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target velmora velmora-devserver >/dev/null
mkdir -p "$here/docs"

# Runs inside the virtual display: start the window, wait for it to map,
# optionally sign in with the keyboard, grab the screen and cut out the
# window (with its frame when a window manager draws one; without one the
# client area alone). Arguments: program, picture, emulator (empty: no
# sign-in).
inner=$(cat <<'INNER'
set -euo pipefail
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
if [ -n "$3" ]; then
  "$3" --challenge-interval 0 >/dev/null &
  pids+=($!)
fi
"$1" &
pids+=($!)
for _ in $(seq 1 100); do
  sleep 0.1
  line=$(xwininfo -root -tree 2>/dev/null | awk '/"Velmora": \("velmora"/ {print; exit}') || true
  [ -n "$line" ] && break
done
[ -n "$line" ] || { echo "the window did not appear" >&2; exit 1; }
# The line looks like: 0x200007 "Velmora": ("velmora" "Velmora")  547x337+238+215  +238+215
window=$(echo "$line" | awk '{print $1}')
geometry=$(echo "$line" | awk '{print $(NF-1)}')
sleep 0.5
if [ -n "$3" ]; then
  # The address field has the focus and holds "@domain" with the cursor in
  # front; Enter in the password field signs in.
  xdotool windowfocus --sync "$window"
  xdotool type --delay 20 demo
  xdotool key Tab
  xdotool type --delay 20 velmora
  xdotool key Return
  sleep 3
fi
import -window root -crop "$geometry" +repage "$2"
INNER
)
shoot() {  # scale, screen size, picture, emulator
  QT_SCALE_FACTOR="$1" xvfb-run -a -s "-screen 0 ${2}x24" \
    bash -c "$inner" _ "$build/app/velmora" "$3" "$4"
  echo "wrote $3"
}
shoot 1 1024x768 "$here/docs/screenshot-window.png" ""
shoot 1 1024x768 "$here/docs/screenshot-signed-in.png" "$build/tools/velmora-devserver"
shoot 2 2048x1536 "$here/docs/screenshot-window@2x.png" "$build/tools/velmora-devserver"
