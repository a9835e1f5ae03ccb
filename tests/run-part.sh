#!/usr/bin/env bash
# run-part.sh [--list] PROGRAM K N: runs the K-th of N parts of a QtTest
# program (K from 0): every N-th of its cases (functions, or rows of
# data-driven ones) in the order the program lists them; --list prints the
# part's cases, a line each, instead. The parts together run each case once, and a
# case added later is in one of them without anyone listing it.
# Each part runs as a link of its own in a folder of its own, since the
# program keeps its settings file (and the files beside it) beside itself.
set -euo pipefail
list=false
if [ "$1" = --list ]; then
  list=true
  shift
fi
program=$1 part=$2 parts=$3
listing=$("$program" -datatags)
cases=()
i=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  rest=${line#* } # the class name goes
  function=${rest%% *}
  if [ "$rest" = "$function" ]; then
    case_name=$function
  else
    case_name="$function:${rest#* }"
  fi
  if [ $((i % parts)) -eq "$part" ]; then
    cases+=("$case_name")
  fi
  i=$((i + 1))
done <<<"$listing"
if [ ${#cases[@]} -eq 0 ]; then
  echo "run-part.sh: $program lists no case for part $part of $parts" >&2
  exit 1
fi
if $list; then
  printf '%s\n' "${cases[@]}"
  exit 0
fi
name=$(basename "$program")
own=$(dirname "$program")/parts/$name.$part
mkdir -p "$own"
ln -f "$program" "$own/$name" 2>/dev/null || cp -f "$program" "$own/$name"
exec "$own/$name" "${cases[@]}"
