#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs
# each for FUZZ_SECONDS (60) of processor time from its seed corpus in
# fuzz/corpus/<target>/, two at a time. A crash, a hang, running out of
# memory, a leak, a sanitizer report or a failed check fails the run,
# whenever in the target's time it comes; the input is kept as
# build-fuzz/crashes/<target>/{crash,timeout,oom,leak}-*, and the failure
# names it. Mend the fault and add that input to the target's corpus.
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

# An input still running after this many seconds counts as a hang: libFuzzer
# measures that in wall-clock time, which a busy machine stretches at this
# priority.
hang=30
ticks=$(getconf CLK_TCK)
# What libFuzzer and the sanitizers print for a finding (and FUZZ_CHECK's
# line). Looked for whatever the exit status: a finding near the end of the
# time must not pass for a run that simply ran out of it.
markers='ERROR:|SUMMARY: |deadly signal|timeout|out-of-memory|ALARM|runtime error|CHECK failed|check failed|Sanitizer'

# pid_alive PID: running, not a zombie waiting for us.
pid_alive() {
  local stat
  read -r stat 2>/dev/null </proc/"$1"/stat || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
# cpu_seconds PID: its processor seconds so far (user and system).
cpu_seconds() {
  local stat fields
  read -r stat 2>/dev/null </proc/"$1"/stat || { echo 0; return; }
  read -ra fields <<<"${stat##*) }"
  echo $(((fields[11] + fields[12]) / ticks))
}

# One target: new inputs go to a scratch corpus, the seeds stay as they are.
# Each target gets its seconds of processor time however busy the machine is
# (CI runs its last tests beside the fuzzing). Then it is asked to stop
# (SIGUSR1): libFuzzer finishes the input under way and exits, so an input
# that hangs still runs into the hang limit and is kept, where a hard limit
# would end it unnoticed. A target still running well past that (processor
# time, or wall-clock time for one that waits instead of working) is made to
# abort, which libFuzzer answers by saving the input under way; the
# processor-time limit is a last resort should this script be gone.
run() {
  local t=$1 out=build-fuzz/runs/$1 crashes=build-fuzz/crashes/$1
  local result=0 asked=false stuck= aborted=0
  local cpu_cap=$((seconds + 4 * hang)) wall=$((seconds * 10 + 4 * hang))
  rm -rf "$out" && mkdir -p "$out/corpus" "$crashes"
  touch "$out/started"
  (
    ulimit -c 0
    ulimit -t $((cpu_cap + 2 * hang))
    exec nice -n 19 build-fuzz/fuzz_"$t" -max_total_time=$((seconds * 10)) -timeout=$hang \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" \
      "$out/corpus" "fuzz/corpus/$t"
  ) >"$out/log" 2>&1 &
  local pid=$! begun=$SECONDS cpu
  while pid_alive $pid; do
    cpu=$(cpu_seconds $pid)
    if ! $asked && [ "$cpu" -ge "$seconds" ]; then
      kill -USR1 $pid 2>/dev/null || true
      asked=true
    fi
    if [ -z "$stuck" ]; then
      if [ "$cpu" -ge $cpu_cap ]; then
        stuck="still running $((cpu_cap - seconds)) s of processor time after it was asked to stop"
      elif [ $((SECONDS - begun)) -ge $wall ]; then
        stuck="still running after $wall s of wall-clock time"
      fi
      if [ -n "$stuck" ]; then
        kill -ABRT $pid 2>/dev/null || true
        aborted=$SECONDS
      fi
    elif [ $((SECONDS - aborted)) -ge 20 ]; then
      kill -KILL $pid 2>/dev/null || true
    fi
    sleep 1
  done
  wait $pid 2>/dev/null || result=$?
  # FuzzFile.h's scratch file is removed at a normal exit only.
  rm -f "/dev/shm/ostrelle-fuzz-$pid.ini" "${TMPDIR:-/tmp}/ostrelle-fuzz-$pid.ini"

  local finding saved
  finding=$stuck
  [ -n "$finding" ] || finding=$(grep -v -e '^#' -e 'slow-unit-' "$out/log" | grep -m1 -E "$markers" || true)
  # Slow inputs are kept for a look but are no finding.
  saved=$(find "$crashes" -type f -newer "$out/started" ! -name 'slow-unit-*' -printf "$root/%p\n" |
    sort | paste -sd ' ')
  if [ $result -ne 0 ]; then
    finding=${finding:-"exit status $result"}
  fi
  if [ -z "$finding" ] && [ -z "$saved" ]; then
    runs=$(grep -o '^#[0-9]*' "$out/log" | tail -1)
    echo "fuzz_$t: ${runs#\#} runs in ${seconds} s of processor time, no finding"
    return 0
  fi
  echo "fuzz_$t: FAILED: ${finding:-an input was saved}; input saved as: ${saved:-nothing (none was written)}"
  echo "fuzz_$t: the log follows ($root/$out/log)"
  grep -v '^#' "$out/log" | tail -60
  return 1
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
