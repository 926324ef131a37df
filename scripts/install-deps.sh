#!/usr/bin/env bash
# Installs the Debian packages of the named lists in deps/: "run" (building
# and running the program, its emulator and the demo) and "test" (what the
# tests, benchmarks, fuzzers and packaging add). Skips apt when all are
# present.
#   scripts/install-deps.sh run        the demo's packages
#   scripts/install-deps.sh run test   everything
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || { echo "usage: $0 run|test..." >&2; exit 2; }
pkgs=()
for list in "$@"; do
  mapfile -t -O "${#pkgs[@]}" pkgs < <(sed 's/#.*//; s/\s//g; /^$/d' "$here/deps/debian-packages-$list.txt")
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "Installing ${#missing[@]} Debian packages and what they need: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
