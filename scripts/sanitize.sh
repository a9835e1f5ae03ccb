#!/usr/bin/env bash
# Runs the tests once more under the sanitizers (CI runs this after
# scripts/test.sh):
#  - build-asan/: every test with AddressSanitizer and UndefinedBehaviorSanitizer;
#  - build-tsan/: the tests that run threads (label "threads" in
#    tests/CMakeLists.txt) with ThreadSanitizer, and a deliberate race that it
#    must report (tests/race_probe.cpp).
# The first report ends the test program, so the test fails. Reports from
# inside Qt's own code are suppressed in tests/sanitizers/*.supp, one comment
# per entry; none for our own code. The ASan tests run while the TSan tree
# builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/trees.sh

stage "AddressSanitizer + UndefinedBehaviorSanitizer: build-asan"
configure_asan
build_tree build-asan
log=$(mktemp)
test_tree build-asan >"$log" 2>&1 &
asan=$!
stage "ThreadSanitizer: build-tsan (building while the ASan tests run)"
configure_tsan
nice -n 10 cmake --build build-tsan -j"$jobs"
status=0
wait $asan || status=$?
stage "AddressSanitizer + UndefinedBehaviorSanitizer: tests"
cat "$log" && rm -f "$log"
[ $status -eq 0 ] || exit $status
stage "ThreadSanitizer: tests"
test_tree build-tsan
stage "sanitizers: no reports"
