#!/usr/bin/env bash
# Installs, builds and starts Ostrelle against the simulated counter.
# The simulator plays the counter on a pseudo-terminal linked at $LINK.
set -euo pipefail
cd "$(dirname "$0")/.."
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
trap 'kill $SIM 2>/dev/null; wait $SIM 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$LINK" ] && break; sleep 0.1; done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running under Xvfb on :99" >&2
  Xvfb :99 -screen 0 1024x768x24 >/dev/null 2>&1 &
  XVFB=$!
  trap 'kill $SIM $XVFB 2>/dev/null; wait 2>/dev/null || true' EXIT
  export DISPLAY=:99
  sleep 1
fi
./build/ostrelle
