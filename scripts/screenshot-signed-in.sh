#!/usr/bin/env bash
# Builds the program and the local service emulator, starts both inside a
# virtual X server, signs in as the demo account by typing and clicking like
# a user, and writes a picture of the signed-in window to
# docs/screenshot-signed-in.png (the README's picture).
# Needs xvfb, imagemagick (import), x11-utils (xwininfo) and xdotool.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build}"
out="$here/docs/screenshot-signed-in.png"

cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmora velmora-devserver >/dev/null
mkdir -p "$here/docs"

inner=$(cat <<'INNER'
set -euo pipefail
build=$1 out=$2
"$build/tools/velmora-devserver" --challenge-interval 0 >/dev/null &
server=$!
"$build/app/velmora" &
app=$!
trap 'kill "$app" "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  sleep 0.1
  geometry=$(xwininfo -root -tree 2>/dev/null | awk '/"Velmora": \("velmora"/ {print $(NF-1); exit}') || true
  [ -n "$geometry" ] && break
done
[ -n "$geometry" ] || { echo "the window did not appear" >&2; exit 1; }
IFS='x+' read -r _ _ left top <<<"$geometry"
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; sleep 0.2; }
sleep 0.5
click 60 26                     # address field: put the account name in front of "@example.com"
xdotool key Home type --delay 20 demo
click 200 26                    # password field
xdotool type --delay 20 velmora
click 317 27                    # "Oturum Aç"
sleep 3
click 330 70                    # choose the first entry of the allow list
sleep 0.5
import -window root -crop "$geometry" +repage "$out"
INNER
)
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" _ "$build" "$out"
echo "wrote $out"
