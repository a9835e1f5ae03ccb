#!/usr/bin/env bash
# Brings translations/ostrelle_en.ts up to date with the texts in the sources:
# new texts are added unfinished, texts no longer in the sources are dropped,
# finished translations are kept. Translate the unfinished ones afterwards
# (Qt Linguist: `linguist translations/ostrelle_en.ts`, or by hand: fill in
# <translation> and remove type="unfinished"), then rebuild.
#
#   scripts/update-translations.sh           update the file
#   scripts/update-translations.sh --check   change nothing; fail when the file
#                                            is not up to date or not finished
set -euo pipefail
cd "$(dirname "$0")/.."

TS=translations/ostrelle_en.ts
LUPDATE=${LUPDATE:-}
if [ -z "$LUPDATE" ]; then
  for candidate in lupdate-qt6 /usr/lib/qt6/bin/lupdate "$(qtpaths6 --query QT_HOST_BINS 2>/dev/null)/lupdate" lupdate; do
    if command -v "$candidate" >/dev/null 2>&1; then LUPDATE=$candidate; break; fi
  done
fi
[ -n "$LUPDATE" ] || { echo "lupdate not found (Debian: apt install qt6-l10n-tools)" >&2; exit 1; }

# Every folder of the program's own sources; tests, benchmarks and the
# simulator show no texts of the program.
folders=()
for dir in */; do
  dir=${dir%/}
  case "$dir" in
    build*|tests|bench|sim|tools|scripts|docs|translations|packaging|fuzz) continue ;;
  esac
  compgen -G "$dir/*.cpp" >/dev/null || compgen -G "$dir/*.h" >/dev/null || continue
  folders+=("$dir")
done

run_lupdate() { # ts-file
  "$LUPDATE" -silent -locations none -no-obsolete -source-language ja -target-language en \
    -I . -extensions cpp,h "${folders[@]}" -ts "$1"
}

if [ "${1:-}" != "--check" ]; then
  run_lupdate "$TS"
  unfinished=$(grep -c 'type="unfinished"' "$TS" || true)
  echo "$TS: $unfinished text(s) to translate"
  exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$TS" "$scratch/ostrelle_en.ts"
run_lupdate "$scratch/ostrelle_en.ts"
status=0
if ! diff -u "$TS" "$scratch/ostrelle_en.ts" > "$scratch/diff"; then
  echo "$TS does not match the texts in the sources (${folders[*]}):" >&2
  cat "$scratch/diff" >&2
  status=1
fi
if grep -n -B2 'type="unfinished"\|type="vanished"\|type="obsolete"\|<translation></translation>\|<translation/>' "$TS" >&2; then
  echo "$TS has texts without a finished English translation (above)." >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "Run scripts/update-translations.sh, translate what it marks unfinished, commit." >&2
fi
exit $status
