#!/usr/bin/env bash
# Compiles every source with a Windows branch (_WIN32, Q_OS_WIN) with Debian's
# mingw-w64, warnings as errors: the files without Qt to object code, the
# others against the Qt headers with -fsyntax-only (there is no Qt for
# Windows here to link with). New Windows code is found by itself.
# Usage: tests/mingw_compile.sh SOURCE_DIR
set -euo pipefail
src=$1
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null || { echo "$cxx not found: run scripts/install-deps.sh"; exit 1; }
qt=${QT_INCLUDE_DIR:-/usr/include/x86_64-linux-gnu/qt6}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Only the single headers wanted from /usr/include: the whole folder would
# bring glibc's headers in over mingw's.
mkdir "$tmp/include"
for h in mosquitto.h qcustomplot.h; do
  ln -s "/usr/include/$h" "$tmp/include/$h"
done
# The tests include their moc output, which only the real build makes; its
# absence does not change what the compiler checks here.
for t in "$src"/tests/tst_*.cpp; do
  : >"$tmp/include/$(basename "$t" .cpp).moc"
done
qt_flags=(-isystem "$qt" -isystem "$tmp/include" -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB
          -DQT_SERIALPORT_LIB -DQT_TESTLIB_LIB -DQT_PRINTSUPPORT_LIB -DUNICODE -D_UNICODE)
for d in "$qt"/Qt*/; do
  qt_flags+=(-isystem "$d")
done
flags=(-std=c++20 -Wall -Wextra -Werror -I"$src" -I"$src/tests" -DOSTRELLE_VERSION=\"0\"
       -DOSTRELLE_SOURCE_DIR=\"$src\" -DOSTRELLE_CMAKE=\"cmake\" -DOSTRELLE_EXE=\"ostrelle\")

cd "$src"
# Every source of the program, its tests and tools (not the simulator, the
# benchmarks or the fuzz targets, which are not built for Windows).
mapfile -t files < <(find . -path ./sim -prune -o -path ./bench -prune -o -path ./fuzz -prune \
  -o -path './build*' -prune -o -name '*.cpp' -print | sed 's#^\./##' |
  xargs grep -lE '_WIN32|Q_OS_WIN' | sort)
[ ${#files[@]} -gt 0 ] || { echo "no Windows sources found"; exit 1; }
status=0
for f in "${files[@]}"; do
  # The same rule as tests/CMakeLists.txt: tests of POSIX things are not built
  # on Windows.
  if [[ $f == tests/* ]] &&
    grep -qE 'LinkFixture\.h|"sim/|OSTRELLE_SIM_EXE|<unistd\.h>|<pty\.h>' "$f"; then
    echo "not built on Windows: $f"
    continue
  fi
  # Qt's headers come in through the file or a header of ours it includes.
  headers=$(sed -n 's/^#include "\([a-z]*\/[A-Za-z]*\.h\)".*/\1/p' "$f")
  if grep -qE '^#include <Q|^#include "app/' "$f" $headers 2>/dev/null; then
    what=syntax
    cmd=("$cxx" "${flags[@]}" "${qt_flags[@]}" -fsyntax-only "$f")
  else
    what=object
    cmd=("$cxx" "${flags[@]}" -O1 -c "$f" -o "$tmp/out.o")
  fi
  if "${cmd[@]}" 2>"$tmp/err"; then
    echo "ok ($what): $f"
  else
    echo "FAILED ($what): $f"
    head -40 "$tmp/err"
    status=1
  fi
done
exit $status
