#!/usr/bin/env bash
# Start-up time and peak memory of the program against two floors: an empty
# Qt Widgets window of the same size, and the equivalent window (the same
# widget set, places, texts and fonts in bare Qt widgets), which pays the
# font loading any window with text pays. Each probe quits after its window's
# first paint. The program runs twice, without options and with
# "--ca-file <certificate>" (which must cost no more than reading the file).
# The probes run in turn (after one discarded warm-up run each), offscreen
# and then under Xvfb when it is installed; the script prints the medians,
# min-max, and the program/floor ratios.
#
#   bench/startup.sh <velmora_startup_probe> <velmora_empty_window_probe> \
#                    <velmora_equivalent_window_probe> <certificate> [runs]
#
# Time: from the moment this script launches the process to the end of the
# first paint pass, as the probe reports it. Memory: the peak resident set at
# the first paint, as the probe reports it, and the whole process's peak,
# from /usr/bin/time (Debian package "time"): after its first paint the
# program loads what the first sign-in needs, so the second is larger.
set -euo pipefail

client=$1
empty=$2
equivalent=$3
certificate=$4
runs=${5:-21}

if [[ ! -x /usr/bin/time ]]; then
  echo "startup.sh: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# One run: prints "<microseconds to first paint> <peak RSS in KiB>".
# The command line of a probe by its name.
probe_command() {
  case $1 in
    ca-file) echo "$client" --ca-file "$certificate" ;;
    *) echo "${!1}" ;;
  esac
}

measure() {
  local probe start paint paint_rss
  read -r -a probe <<<"$(probe_command "$1")"
  start=${EPOCHREALTIME/./}
  /usr/bin/time -f %M -o "$work/rss" "${probe[@]}" >"$work/out" 2>"$work/err"
  paint=$(sed -n 's/^first_paint_us=//p' "$work/out")
  paint_rss=$(sed -n 's/^paint_rss_kb=//p' "$work/out")
  if [[ -z $paint ]]; then
    echo "startup.sh: $probe reported no first paint" >&2
    cat "$work/err" >&2
    exit 1
  fi
  echo "$((paint - start)) $paint_rss $(tail -n 1 "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minmax() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo, hi }'; }

# Runs the three probes in turn on the current platform and prints a table.
compare() {
  local label=$1 name
  for name in client ca-file empty equivalent; do
    measure "$name" >/dev/null
    : >"$work/$name"
  done
  for ((i = 0; i < runs; ++i)); do
    for name in client ca-file empty equivalent; do measure "$name" >>"$work/$name"; done
  done

  echo
  echo "start-up, $label, over $runs runs in turn (medians; min-max below)"
  printf '%-20s %10s %10s %10s %10s %10s %10s %10s\n' "" "client" "ca-file" "empty" "equivalent" "/empty" \
    "/equiv." "ca/equiv."
  local column unit scale c a e q
  for column in 1 2 3; do
    case $column in
      1) unit="to first paint (ms)" scale=1000 ;;
      2) unit="RSS at paint (MiB)" scale=1024 ;;
      3) unit="peak RSS (MiB)" scale=1024 ;;
    esac
    c=$(cut -d' ' -f$column "$work/client" | median)
    a=$(cut -d' ' -f$column "$work/ca-file" | median)
    e=$(cut -d' ' -f$column "$work/empty" | median)
    q=$(cut -d' ' -f$column "$work/equivalent" | median)
    awk -v u="$unit" -v s="$scale" -v c="$c" -v a="$a" -v e="$e" -v q="$q" \
      'BEGIN { printf "%-20s %10.1f %10.1f %10.1f %10.1f %10.2f %10.2f %10.2f\n", u, c / s, a / s, e / s, q / s,
               c / e, c / q, a / q }'
    printf '%-20s' "  min-max"
    for name in client ca-file empty equivalent; do
      cut -d' ' -f$column "$work/$name" | minmax | awk -v s="$scale" '{ printf " %10s", sprintf("%.1f-%.1f", $1 / s, $2 / s) }'
    done
    echo
  done
}

QT_QPA_PLATFORM=offscreen compare offscreen

if command -v Xvfb >/dev/null; then
  # Xvfb picks a free display and writes its number to the descriptor.
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for ((i = 0; i < 100; ++i)); do
    [[ -s $work/display ]] && break
    sleep 0.05
  done
  if [[ -s $work/display ]]; then
    DISPLAY=:$(head -n 1 "$work/display") QT_QPA_PLATFORM=xcb compare Xvfb
  else
    echo "startup.sh: Xvfb did not start; no figures under X" >&2
  fi
else
  echo "startup.sh: Xvfb is missing (Debian package xvfb); no figures under X" >&2
fi
