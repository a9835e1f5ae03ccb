#!/usr/bin/env bash
# Installs, builds and starts Ostrelle against the simulated counter.
# The simulator plays the counter on a pseudo-terminal linked at $LINK.
#
#   scripts/run-demo.sh [SIMULATOR OPTIONS]   e.g. --cpm 120
#   scripts/run-demo.sh --help                this text and the simulator's options
set -euo pipefail
cd "$(dirname "$0")/.."
for arg in "$@"; do
  if [ "$arg" = --help ] || [ "$arg" = -h ]; then
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    echo
    if [ -x build/ostrelle-sim ]; then
      ./build/ostrelle-sim --help
    else
      echo "The simulator's options: ./build/ostrelle-sim --help (built by the first run)."
    fi
    exit 0
  fi
done
bash scripts/install-deps.sh
bash scripts/build.sh ostrelle ostrelle-sim

LINK=${OSTRELLE_SIM_LINK:-/tmp/ostrelle-sim}
INI=build/ostrelle.ini
if [ ! -f "$INI" ]; then
  # A settings file of the user's own is kept; otherwise the sample one,
  # listing the simulator's port.
  sed -e "s|@SIM_LINK@|$LINK|" -e "s|@LOG_FOLDER@|$PWD/build/logs|" docs/ostrelle.sample.ini > "$INI"
fi

mkdir -p build/logs
./build/ostrelle-sim --link "$LINK" "$@" &
SIM=$!
trap 'kill $SIM 2>/dev/null || true; wait $SIM 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "$LINK" ] && break
  # A simulator that refused its options has said why: end with it.
  if ! kill -0 "$SIM" 2>/dev/null; then
    status=0
    wait "$SIM" || status=$?
    echo "run-demo.sh: the simulator ended (status $status); see ./scripts/run-demo.sh --help" >&2
    exit $((status == 0 ? 1 : status))
  fi
  sleep 0.1
done
[ -e "$LINK" ] || { echo "run-demo.sh: the simulator did not make $LINK" >&2; exit 1; }

# Without a display (a server, a container, ssh without X forwarding) nobody
# can choose the port and press 接続: the window runs on a virtual X server
# (xvfb-run, on a free display number) and connects to the simulator by
# itself, so the demo still runs end to end (the simulator ticks, the CSV
# lines land in build/logs), though nothing is seen. That run's settings are
# build/ostrelle.ini with the simulator as Port/Device and AutoConnect=1 put
# first in [Port] (the first entry of a key counts), in build/ostrelle-xvfb.ini.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo.sh: no display: running the window under Xvfb, connected to $LINK" >&2
  XVFB_INI=build/ostrelle-xvfb.ini
  if grep -qi '^\[Port\]' "$INI"; then
    sed -e "/^\[Port\]/I a Device=$LINK\nAutoConnect=1" "$INI" >"$XVFB_INI"
  else
    { cat "$INI"; printf '\n[Port]\nDevice=%s\nAutoConnect=1\n' "$LINK"; } >"$XVFB_INI"
  fi
  xvfb-run -a -s '-screen 0 1024x768x24' ./build/ostrelle --config "$XVFB_INI"
else
  ./build/ostrelle
fi
