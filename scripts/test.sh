#!/usr/bin/env bash
# Installs everything needed, builds, and runs every test (several at a time;
# CTEST_JOBS sets how many).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
source scripts/trees.sh
test_tree build
