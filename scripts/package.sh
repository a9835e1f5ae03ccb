#!/usr/bin/env bash
# Installs what is needed, builds, and makes the Debian package
# build/ostrelle_<version>_<arch>.deb (install it with
# `sudo apt install ./build/ostrelle_*.deb`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh ostrelle ostrelle-sim ostrelle_icons ostrelle_manpages
cd build
cpack -G DEB
ls -l "$PWD"/ostrelle_*.deb
