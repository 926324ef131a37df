#!/usr/bin/env bash
# Start-up time and peak memory of the program against an empty Qt Widgets
# window of the same size. Each probe quits after its window's first paint.
# Runs them alternately (after one discarded warm-up run each) and prints the
# medians and the program/floor ratios.
#
#   bench/startup.sh <velmora_startup_probe> <velmora_empty_window_probe> [runs]
#
# Time: from the moment this script launches the process to the end of the
# first paint pass, as the probe reports it. Memory: the whole process's peak
# resident set, from /usr/bin/time (Debian package "time").
set -euo pipefail

client=$1
floor=$2
runs=${3:-21}
export QT_QPA_PLATFORM=offscreen

if [[ ! -x /usr/bin/time ]]; then
  echo "startup.sh: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: prints "<microseconds to first paint> <peak RSS in KiB>".
measure() {
  local probe=$1 start paint
  start=${EPOCHREALTIME/./}
  /usr/bin/time -f %M -o "$work/rss" "$probe" >"$work/out" 2>"$work/err"
  paint=$(sed -n 's/^first_paint_us=//p' "$work/out")
  if [[ -z $paint ]]; then
    echo "startup.sh: $probe reported no first paint" >&2
    cat "$work/err" >&2
    exit 1
  fi
  echo "$((paint - start)) $(tail -n 1 "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure "$client" >/dev/null
measure "$floor" >/dev/null
: >"$work/client"
: >"$work/floor"
for ((i = 0; i < runs; ++i)); do
  measure "$client" >>"$work/client"
  measure "$floor" >>"$work/floor"
done

client_us=$(cut -d' ' -f1 "$work/client" | median)
floor_us=$(cut -d' ' -f1 "$work/floor" | median)
client_kib=$(cut -d' ' -f2 "$work/client" | median)
floor_kib=$(cut -d' ' -f2 "$work/floor" | median)

echo
echo "start-up over $runs alternating runs (medians)"
printf '%-22s %12s %12s %8s\n' "" "client" "floor" "ratio"
awk -v c="$client_us" -v f="$floor_us" 'BEGIN { printf "%-22s %12.1f %12.1f %8.2f\n", "to first paint (ms)", c / 1000, f / 1000, c / f }'
awk -v c="$client_kib" -v f="$floor_kib" 'BEGIN { printf "%-22s %12d %12d %8.2f\n", "peak RSS (KiB)", c, f, c / f }'
