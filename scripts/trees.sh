# Sourced by scripts/{build,test,sanitize,fuzz}.sh and .ci/run (from the
# checkout's top folder): configures, builds and tests one build tree.
#
# Ninja, and ccache when it is installed. ccache is told that paths under
# this checkout are relative and that the build folder's own path does not
# count, so a cache warmed by one clone serves another in any folder (build
# trees sit at fixed places in the checkout: build/, build-asan/, ...).
# CCACHE_DIR chooses the cache (default ~/.cache/ccache).

root=$PWD
jobs=${JOBS:-$(nproc)}
# Most tests spend their time waiting for the simulated counter or a broker.
ctest_jobs=${CTEST_JOBS:-$((jobs + 2))}
supp=$root/tests/sanitizers

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  # The test programs' precompiled header is cached only with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

stage() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

# configure_tree DIR [cmake options]: a tree once made with another generator
# is made again.
configure_tree() {
  local dir=$1
  shift
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
}

# build_tree DIR [targets]
build_tree() {
  local dir=$1
  shift
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j"$jobs" --target "$@"
  else
    cmake --build "$dir" -j"$jobs"
  fi
}

# test_tree DIR [ctest options]: the tree's tests, several at a time, with the
# sanitizers' settings (harmless where a tree has none).
test_tree() {
  local dir=$1
  shift
  (
    cd "$dir"
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
    # die_after_fork=0: QProcess starts its child (which only calls exec) in a
    # way ThreadSanitizer takes for a fork that then starts threads.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp:print_suppressions=0"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 --parallel "$ctest_jobs" "$@"
  )
}

# The checking trees: ASan+UBSan runs every test; TSan builds and runs the
# threaded ones (label "threads", tests/CMakeLists.txt) and the race probe.
configure_asan() { configure_tree build-asan -DOSTRELLE_SANITIZE=address,undefined; }
configure_tsan() { configure_tree build-tsan -DOSTRELLE_SANITIZE=thread; }
