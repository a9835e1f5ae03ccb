#!/usr/bin/env bash
# Takes the history window's pictures in docs/ (history-week.png,
# history-year.png, history-two.png and their -en twins) on a generated year
# of one-minute lines and a second counter's month, under Qt's offscreen
# platform: no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh ostrelle-history-screenshots
# The program's own settings file must not move or size the window.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
QT_QPA_PLATFORM=offscreen ./build/ostrelle-history-screenshots docs
