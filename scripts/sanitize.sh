#!/usr/bin/env bash
# Runs the tests once more under the sanitizers (CI runs this after
# scripts/test.sh):
#  - build-asan/: every test with AddressSanitizer and UndefinedBehaviorSanitizer;
#  - build-tsan/: the tests that run threads (the reader, the simulated counter)
#    with ThreadSanitizer.
# The first report ends the test program, so the test fails. Reports that lie
# inside uninstrumented libraries (Qt, the system) are suppressed in
# tests/sanitizers/*.supp, one comment per entry; none for our own code.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
supp=$root/tests/sanitizers

stage() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

stage "AddressSanitizer + UndefinedBehaviorSanitizer: build-asan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRELLE_SANITIZE=address,undefined
cmake --build build-asan -j"$jobs"
(
  cd build-asan
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600
)

# The tests that start threads: the reader thread (the main window, the
# thread component), the simulated counter, or threads of their own.
stage "ThreadSanitizer: build-tsan"
threaded=()
for src in tests/tst_*.cpp; do
  if grep -qE 'LinkFixture\.h|std::j?thread|TIdThreadComponent|TSimCounter|TMainForm|QThread' "$src"; then
    threaded+=("$(basename "$src" .cpp)")
  fi
done
echo "threaded tests: ${threaded[*]}"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRELLE_SANITIZE=thread
cmake --build build-tsan -j"$jobs" --target "${threaded[@]}"
(
  cd build-tsan
  # die_after_fork=0: QProcess starts its child (which only calls exec) in a
  # way ThreadSanitizer takes for a fork that then starts threads.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp:print_suppressions=0"
  regex="^($(IFS='|'; echo "${threaded[*]}"))\$"
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -R "$regex"
)
stage "sanitizers: no reports"
