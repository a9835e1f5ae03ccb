#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs
# each for FUZZ_SECONDS (60) of processor time from its seed corpus in
# fuzz/corpus/<target>/, two at a time. A crash, a sanitizer report or a failed check fails the run;
# the input is kept as build-fuzz/crashes/<target>/crash-*. Mend the fault
# and add that input to the target's corpus.
# Usage: scripts/fuzz.sh [--build-only] [target...]   (names without the
# fuzz_ prefix; --build-only builds and runs nothing)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/trees.sh
seconds=${FUZZ_SECONDS:-60}
build_only=false
if [ "${1:-}" = --build-only ]; then
  build_only=true
  shift
fi

if [ -f build-fuzz/CMakeCache.txt ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' build-fuzz/CMakeCache.txt; then
  rm -rf build-fuzz
fi
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$jobs"
$build_only && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# One target: new inputs go to a scratch corpus, the seeds stay as they are.
# Each target gets its seconds of processor time however busy the machine is
# (CI runs its last tests beside the fuzzing): the limit ends it with SIGXCPU.
# The wall-clock bound only stops a target that waits instead of working.
# An input still running after 30 s counts as a hang: libFuzzer measures that
# in wall-clock time, which a busy machine stretches at this priority.
run() {
  local t=$1 out=build-fuzz/runs/$1 result=0
  rm -rf "$out" && mkdir -p "$out/corpus" "build-fuzz/crashes/$t"
  { (
    ulimit -c 0
    ulimit -St "$seconds"
    exec nice -n 19 build-fuzz/fuzz_"$t" -max_total_time=$((seconds * 10)) -timeout=30 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t/" \
      "$out/corpus" "fuzz/corpus/$t"
  ) >"$out/log" 2>&1; } 2>/dev/null || result=$?
  if [ $result -eq 0 ] || [ $result -eq $((128 + $(kill -l XCPU))) ]; then
    runs=$(grep -o '^#[0-9]*' "$out/log" | tail -1)
    echo "fuzz_$t: ${runs#\#} runs in ${seconds} s of processor time, no crash"
  else
    echo "fuzz_$t: FAILED (status $result); the log follows ($root/$out/log)"
    grep -v '^#' "$out/log" | tail -60
    return 1
  fi
}

status=0
pids=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
exit $status
