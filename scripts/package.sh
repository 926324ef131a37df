#!/usr/bin/env bash
# Builds the Debian packages velmora (the client) and velmora-devserver (the
# local service emulator) for /usr, checks the menu entry with
# desktop-file-validate, the AppStream metadata with appstreamcli and both
# packages with lintian, and prints the result.
#   scripts/package.sh                 build and check
#   scripts/package.sh --try-install   also install both packages with apt,
#                                      start the menu entry's command, the
#                                      emulator and "velmora --help" briefly,
#                                      sign in as the menu would start the
#                                      program, its servers named only by a
#                                      settings file, and remove them again
# BUILD_DIR chooses the build folder (default build-package); the packages
# land in its "packages" folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build-package}"
out="$build/packages"
try_install=false
[ "${1:-}" = "--try-install" ] && try_install=true

"$here/scripts/install-deps.sh" run test

data=/usr/share/velmora
# Debian's hardening flags, all of them (bind-now included); CMake reads no
# CPPFLAGS, so they join the C++ ones.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF \
  -DVELMORA_EXTRA_CA_FILE="$data/velmora-devserver-cert.pem" \
  -DVELMORA_DEVSERVER_DATA_DIR="$data" >/dev/null
cmake --build "$build" -j2
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
mapfile -t debs < <(ls "$out"/*.deb)

echo "== packages"
for deb in "${debs[@]}"; do
  dpkg-deb --field "$deb" Package Version Depends Suggests | sed 's/^/  /'
  echo "  $(basename "$deb")"
done

status=0
echo "== desktop-file-validate"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$out"/velmora_*.deb "$unpacked"
if desktop-file-validate "$unpacked/usr/share/applications/velmora.desktop"; then
  echo "  velmora.desktop: no warnings"
else
  status=1
fi

echo "== appstreamcli validate-tree"
# The metadata with the desktop file and icons it names, as installed;
# offline, so the screenshot's address is not fetched.
if appstreamcli validate-tree --no-net "$unpacked"; then
  echo "  $(cd "$unpacked" && ls usr/share/metainfo/*.xml): no errors or warnings"
else
  status=1
fi

echo "== lintian"
if lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}"; then
  echo "  no errors or warnings"
else
  status=1
fi

# Starts the installed emulator on ports of its choosing and the menu entry's
# command (argument 1) inside a virtual X server, with a settings file of
# its own that names the emulator and nothing on the command line. Types the
# demo account's name in front of the domain the address field starts with,
# after a click into the field, and its password, as a person would, and
# prints "signed in ..." once the emulator has sent the lists.
sign_in_from_settings() {
  local work log config ports line
  work=$(mktemp -d)
  log="$work/devserver.log"
  velmora-devserver --dispatch-port 0 --ns-port 0 --https-port 0 >"$log" 2>&1 &
  local server=$!
  for _ in $(seq 1 100); do
    line=$(head -n 1 "$log")
    [[ "$line" == "velmora-devserver listening "* ]] && break
    sleep 0.1
  done
  # "velmora-devserver listening dispatch=N ns=N https=N"
  ports=(${line//[^0-9 ]/})
  config="$work/config"
  mkdir -p "$config/velmora" "$work/system"
  printf 'server=127.0.0.1:%s\nnexus=127.0.0.1:%s\nca-file=%s\n' "${ports[0]}" "${ports[2]}" \
    "$data/velmora-devserver-cert.pem" >"$config/velmora/velmora.conf"
  XDG_CONFIG_HOME="$config" XDG_CONFIG_DIRS="$work/system" \
    timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      $1 &
      program=$!
      for _ in $(seq 1 100); do
        sleep 0.1
        window=$(xdotool search --name "^Velmora$" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
      done
      xdotool windowfocus --sync "$window"
      # Right of the text in the address field (24, 16; 121 x 21).
      xdotool mousemove --window "$window" 138 26 click 1
      xdotool type --delay 20 demo
      xdotool key Tab
      xdotool type --delay 20 velmora
      xdotool key Return
      for _ in $(seq 1 100); do
        grep -q "^\[ns#1\] -> LST " "$2" && break
        sleep 0.1
      done
      kill "$program"
      wait "$program" 2>/dev/null' _ "$1" "$log" >/dev/null 2>&1
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  if grep -q '^\[ns#1\] -> LST ' "$log"; then
    echo "signed in as $(grep -o '<- USR [0-9]* TWN I [^ ]*' "$log" | head -n 1 | cut -d' ' -f6) at dispatch=${ports[0]} https=${ports[2]}"
  else
    tail -n 5 "$log" | tr '\n' '|'
  fi
  rm -rf "$work"
}

if $try_install; then
  echo "== apt-get install"
  export DEBIAN_FRONTEND=noninteractive
  (cd "$out" && apt-get install -y -qq ./velmora_*.deb ./velmora-devserver_*.deb >/dev/null)
  # The menu entry's command, as a desktop would run it, for three seconds
  # on the off-screen platform: still running then means it started.
  command=$(sed -n 's/^Exec=//p' /usr/share/applications/velmora.desktop)
  set +e
  QT_QPA_PLATFORM=offscreen timeout 3 $command
  started=$?
  first=$(timeout 2 velmora-devserver --dispatch-port 0 --ns-port 0 --https-port 0 | head -n 1)
  # --help needs no display.
  usage=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 5 velmora --help | head -n 1)
  signed_in=$(sign_in_from_settings "$command")
  set -e
  apt-get remove -y -qq velmora velmora-devserver >/dev/null
  if [ "$started" -eq 124 ]; then
    echo "  '$command' started and ran until stopped"
  else
    echo "  '$command' ended with status $started" >&2
    status=1
  fi
  if [[ "$usage" == "Usage: velmora "* ]]; then
    echo "  velmora --help: $usage"
  else
    echo "  velmora --help did not print its usage" >&2
    status=1
  fi
  if [[ "$first" == "velmora-devserver listening "* ]]; then
    echo "  velmora-devserver: $first"
  else
    echo "  velmora-devserver did not start with its installed files" >&2
    status=1
  fi
  if [[ "$signed_in" == "signed in "* ]]; then
    echo "  '$command' with a settings file only: $signed_in"
  else
    echo "  '$command' with a settings file only did not sign in: $signed_in" >&2
    status=1
  fi
fi

[ "$status" -eq 0 ] && echo "== packages in $out: all checks passed" || echo "== packages in $out: checks failed" >&2
exit "$status"
