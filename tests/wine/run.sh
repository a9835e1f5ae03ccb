#!/usr/bin/env bash
# Runs the Win32 serial check (built with mingw-w64) under Wine against the
# simulated counter: a fresh Wine prefix in a temporary folder, whose COM5
# is a symbolic link to the simulator's pseudo-terminal.
# Usage: tests/wine/run.sh CHECK_EXE OSTRELLE_SIM
set -euo pipefail
check=$1
sim=$2
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
wineserver=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
[ -x "$wine" ] || { echo "wine64 not found: run scripts/install-deps.sh"; exit 1; }
[ -f "$check" ] || { echo "$check not built: is mingw-w64 installed (scripts/install-deps.sh)?"; exit 1; }

tmp=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  WINEPREFIX=$tmp/prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

export WINEPREFIX=$tmp/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
echo "== a fresh Wine prefix in $WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1
mkdir -p "$WINEPREFIX/dosdevices"

# One tick a second, so a read time-out well under a second meets a quiet line;
# the hang-up comes after the other checks.
"$sim" --link "$tmp/counter" --trace "$tmp/trace" --interval 1000 --hang-up-after 14000 &
sim_pid=$!
for _ in $(seq 100); do
  [ -L "$tmp/counter" ] && break
  sleep 0.1
done
[ -L "$tmp/counter" ] || { echo "the simulator made no terminal"; exit 1; }
ln -sfn "$tmp/counter" "$WINEPREFIX/dosdevices/com5"
echo "== COM5 -> $(readlink -f "$tmp/counter")"

status=0
"$wine" "$check" 5 | tr -d '\r' || status=$?
echo "== bytes the simulated counter received (seconds, byte)"
awk '{ printf "%s %s%s", $1, $2, (NR % 6 == 0 ? "\n" : "   ") } END { print "" }' "$tmp/trace"
exit $status
