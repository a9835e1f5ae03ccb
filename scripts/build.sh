#!/usr/bin/env bash
# Configures and builds Ostrelle in build/ (Ninja; ccache when installed):
# the targets named, or everything (program, simulator, tests, benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/trees.sh
configure_tree build
build_tree build "$@"
