#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch
# root and checks what a user gets: the file list, the menu entry and the
# AppStream metadata, the man pages and the installed program itself.
#   package_deb.sh BUILD_DIR CPACK VERSION
set -euo pipefail
build=$1 cpack=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb="$scratch/out/ostrelle_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no $(basename "$deb")"; }

# Dependencies computed from the binaries: the system's Qt.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6serialport6 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# Debian's policy checker: no error and no warning, and of the informational
# tags none about hardening or sections a package strips. It complains about
# running as root, which CI does.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh)"
lintian --display-info --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
! grep -Eq '^[EW]: |^I: .*(hardening-|binary-has-unneeded-section)' "$scratch/lintian.log" ||
  { cat "$scratch/lintian.log" >&2; fail "lintian"; }
dpkg-deb -f "$deb" Recommends | grep -q qt6-translations-l10n || fail "Recommends lacks qt6-translations-l10n"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
id=org.ostrelle.Ostrelle
expected=(
  usr/bin/ostrelle
  usr/bin/ostrelle-sim
  usr/libexec/ostrelle/ostrelle-headless
  usr/share/applications/$id.desktop
  usr/share/metainfo/$id.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/$id.svg
  usr/share/man/man1/ostrelle.1.gz
  usr/share/man/man1/ostrelle-sim.1.gz
  usr/share/doc/ostrelle/ostrelle.sample.ini
  usr/lib/systemd/user/ostrelle@.service
  usr/share/doc/ostrelle/copyright
  usr/share/doc/ostrelle/changelog.gz
  usr/share/doc/ostrelle/README.Debian
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
(cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$scratch/files"
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" || fail "file list"

for size in 16 48 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" |
    grep -q "${size} x ${size}" || fail "icon ${size}x${size} has the wrong size"
done
# Hints are allowed; errors and warnings not.
desktop-file-validate "$root/usr/share/applications/$id.desktop" >"$scratch/desktop.log" 2>&1 ||
  { cat "$scratch/desktop.log" >&2; fail "desktop-file-validate"; }
! grep -Eq ': (error|warning):' "$scratch/desktop.log" || { cat "$scratch/desktop.log" >&2; fail "desktop entry"; }
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "desktop entry icon"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$scratch/as.log" 2>&1 ||
  { cat "$scratch/as.log" >&2; fail "appstreamcli validate"; }
grep -q "<screenshot" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "no screenshot entry"
grep -q '^;Language=en' "$root/usr/share/doc/ostrelle/ostrelle.sample.ini" || fail "sample settings"
! grep -q '@[A-Z_]*@' "$root/usr/share/doc/ostrelle/ostrelle.sample.ini" || fail "placeholders left"

# The unit template runs the installed program on the instance's settings file.
grep -qx 'ExecStart=/usr/bin/ostrelle --headless --config %h/.config/ostrelle/%i.ini' \
  "$root/usr/lib/systemd/user/ostrelle@.service" || fail "ostrelle@.service ExecStart"

for page in ostrelle ostrelle-sim; do
  man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "$page" || fail "man $page"
done
zcat "$root/usr/share/man/man1/ostrelle.1.gz" | grep -q '/usr/share/doc/ostrelle/ostrelle.sample.ini' ||
  fail "ostrelle.1 does not say where the sample settings are"

# Built as Debian builds its packages (dpkg-buildflags, dh_strip): fprintf
# fortified (both write their messages with it), the stack protector, the
# relocations read-only and bound at start, and no compiler notes.
for path in usr/bin/ostrelle usr/bin/ostrelle-sim usr/libexec/ostrelle/ostrelle-headless; do
  exe=$(basename "$path")
  # Read whole before grep -q, which may stop reading early (pipefail).
  readelf -dlSW --dyn-syms "$root/$path" >"$scratch/$exe.elf"
  grep -q ' __fprintf_chk' "$scratch/$exe.elf" || fail "$exe: fprintf not fortified (-D_FORTIFY_SOURCE)"
  grep -q ' __stack_chk_fail' "$scratch/$exe.elf" || fail "$exe: no stack protector"
  grep -Eq '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*NOW' "$scratch/$exe.elf" || fail "$exe: not bound at start (-z now)"
  grep -q GNU_RELRO "$scratch/$exe.elf" || fail "$exe: no read-only relocations (-z relro)"
  ! grep -q ' \.comment ' "$scratch/$exe.elf" || fail "$exe: .comment section left"
done

# The installed program runs from the scratch root against the system's Qt,
# without a display.
out=$("$root/usr/bin/ostrelle" --version)
[ "$out" = "Ostrelle $version" ] || fail "ostrelle --version printed '$out'"
"$root/usr/bin/ostrelle-sim" --help | grep -q -- '--link' || fail "ostrelle-sim --help"
# The program without a window needs no window library.
readelf -d "$root/usr/libexec/ostrelle/ostrelle-headless" >"$scratch/headless.dyn"
! grep -Eq 'libQt6(Gui|Widgets)|libGL|libX11|qcustomplot' "$scratch/headless.dyn" ||
  fail "ostrelle-headless needs a window library"
echo "ok: $(basename "$deb")"
