#!/usr/bin/env bash
# run-part-check.sh PROGRAM N: the N parts run-part.sh makes of PROGRAM hold
# every case the program lists, each once.
set -euo pipefail
program=$1 parts=$2
here=$(dirname "$0")
all=$("$program" -datatags | sed 's/^[^ ]* //; s/ /:/' | sort)
split=$(for ((k = 0; k < parts; k++)); do bash "$here/run-part.sh" --list "$program" $k "$parts"; done | sort)
if [ "$all" != "$split" ]; then
  echo "the parts of $(basename "$program") do not hold its cases once each:"
  diff <(echo "$all") <(echo "$split") || true
  exit 1
fi
echo "$(basename "$program"): $(echo "$all" | wc -l) cases in $parts parts, each once"
