#!/usr/bin/env bash
# Instructions to the first paint, counted by callgrind (Debian package
# "valgrind") offscreen: the program without options against the equivalent
# window. The probes write out the counts at their first paint; what is
# given is the GUI thread's main up to then (the libraries' loading before
# main and the exit after the paint left out), and the whole main beside it.
#
#   bench/instructions.sh <velmora_startup_probe> <velmora_equivalent_window_probe>
set -euo pipefail

client=$1
equivalent=$2

if ! command -v valgrind >/dev/null; then
  echo "instructions.sh: valgrind is missing (apt-get install valgrind); no instruction counts" >&2
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# main's inclusive count in a callgrind output file.
main_count() {
  callgrind_annotate --inclusive=yes "$1" | awk '/:main \[/ && !/=>/ { gsub(",", "", $1); print $1; exit }'
}

# Prints "<to first paint> <whole main>" for one probe.
count() {
  local name=$1 program=$2
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$work/$name.%p" "$program" >/dev/null 2>"$work/$name.err"
  local painted whole
  painted=$(ls "$work/$name".*.1-01 2>/dev/null | head -n 1)
  whole=$(ls "$work/$name".*-01 | grep -v '\.1-01$' | head -n 1)
  if [[ -z $painted ]]; then
    echo "instructions.sh: $name wrote no counts at its first paint" >&2
    exit 1
  fi
  # The counts start again at zero after a dump: the whole is both parts.
  local first rest
  first=$(main_count "$painted")
  rest=$(main_count "$whole")
  echo "$first $((first + ${rest:-0}))"
}

read -r c_paint c_whole <<<"$(count client "$client")"
read -r e_paint e_whole <<<"$(count equivalent "$equivalent")"
echo
echo "instructions of the GUI thread's main, callgrind, offscreen (millions)"
printf '%-22s %10s %10s %8s\n' "" "client" "equivalent" "ratio"
awk -v c="$c_paint" -v e="$e_paint" 'BEGIN { printf "%-22s %10.2f %10.2f %8.3f\n", "to the first paint", c / 1e6, e / 1e6, c / e }'
awk -v c="$c_whole" -v e="$e_whole" 'BEGIN { printf "%-22s %10.2f %10.2f %8.3f\n", "whole main", c / 1e6, e / 1e6, c / e }'
