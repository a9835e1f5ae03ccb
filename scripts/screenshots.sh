#!/usr/bin/env bash
# Takes the documentation's screenshots in English (docs/screenshot-en.png,
# docs/settings-en.png, docs/message-en.png) against the simulated counter,
# under Xvfb. With "ja" as argument: the Japanese ones (suffix -ja).
set -euo pipefail
cd "$(dirname "$0")/.."
lang=${1:-en}
bash scripts/build.sh ostrelle-sim ostrelle-screenshots

work=$(mktemp -d)
link="$work/ostrelle-sim"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# The settings file beside the tool: the sample with the simulator's port,
# no logging, and the language asked for.
ini=build/ostrelle-screenshots.ini
sed -e "s|@SIM_LINK@|$link|" -e "s|@LOG_FOLDER@|$work/logs|" -e 's|^Save=1|Save=0|' \
  -e "s|^;Language=en|Language=$lang|" docs/ostrelle.sample.ini >"$ini"
trap 'cleanup; rm -f "$ini"' EXIT

./build/ostrelle-sim --link "$link" --cpm 45 --interval 250 >/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

display=:${SCREENSHOT_DISPLAY:-97}
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb ./build/ostrelle-screenshots "$link" docs "-$lang"
