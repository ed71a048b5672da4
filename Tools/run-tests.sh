#!/usr/bin/env bash
# Builds and runs every test: the full suite and a smoke run of every shipped program; everything
# but the FFT suite again under AddressSanitizer (leaks included; the FFT is pure arithmetic and
# slow unoptimised); the concurrency stress tests under ThreadSanitizer; and a short run of each
# fuzz target. Each step says what it does, how long it took and how it ended; a failed step is
# named and the steps that do not need it still run; the last line sums up, and the exit status
# is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
job="tests"
# What a run waiting for this one is told.
job_length="its whole run: about 43 min with 4 cores"
source Tools/job-steps.sh

echo "VIRN's tests job (Tools/run-tests.sh in $PWD, what CI runs): it installs the Debian packages it"
echo "lacks, builds the whole tree with warnings as errors in build/tests and runs every test and each"
echo "shipped program once, then the tests again under AddressSanitizer (build/asan) and the stress"
echo "tests under ThreadSanitizer (build/tsan), and each fuzz target for ${QEL_FUZZ_SECONDS:-11} s (build/fuzz); about 43 min"
echo "with 4 cores. Each step says what it does and how it ended, with a line at least every 25 s."

# The job's last lines: where each tree's logs are, and what failed where.
job_results() {
  local tree failed_tests
  echo
  echo "Results:"
  if [ "$(made_now_in build)" -eq 0 ]; then
    echo "  nothing was built or run"
    return
  fi
  for tree in tests asan tsan; do
    made_now "build/$tree/Testing/Temporary/LastTest.log" || continue
    failed_tests=build/$tree/Testing/Temporary/LastTestsFailed.log
    if made_now "$failed_tests"; then
      echo "  build/$tree: every test's output in build/$tree/Testing/Temporary/LastTest.log; failed: $(wc -l <"$failed_tests") (listed in $failed_tests)"
    else
      echo "  build/$tree: every test's output in build/$tree/Testing/Temporary/LastTest.log"
    fi
  done
  [ "$(made_now_in build/tests/program-logs)" -gt 0 ] && echo "  the shipped programs' output: build/tests/program-logs/NAME.log"
  [ "$(made_now_in build/fuzz/logs)" -gt 0 ] &&
    echo "  the fuzz targets' output: build/fuzz/logs/; inputs that failed: $(made_now_in build/fuzz/artifacts) (kept in build/fuzz/artifacts/)"
  [ ${#failed[@]} -gt 0 ] && echo "  a failed step's own output is in this log above its [FAILED] line"
}

step "install the missing Debian packages" Tools/install-deps.sh tests || verdict
hold_packages
jobs=$(nproc)
# Each test program runs as a few GoogleTest shards, not one process per test.
shards=$(( jobs < 2 ? 2 : (jobs > 4 ? 4 : jobs) ))
# Each fuzz target runs alone on one core: 26 targets at 11 s (plus 2-3 s each to start and
# read their seeds, 10 s for the editor's state target) take about 6 CPU-minutes, what 19
# took at 15 s; every target gets past its seeds within that time.
fuzz_seconds=${QEL_FUZZ_SECONDS:-11}
# These trees are built once from scratch: a unity unit of 32 files parses the shared headers a
# quarter as often as the default 8, which a working tree's edit-compile loop would not want.
unity=(-DQEL_UNITY_BATCH=32)
# LLVM's linker: these trees link about a hundred large programs (tests, benchmarks, fuzz
# targets), each in about half the CPU time of the default linker's.
linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)

# A tree's steps: configure, build (-k 0: what did build still runs), then run what it holds.
# tree NAME "what runs" run-command... (the configure options come in $options)
tree() {
  local name=$1 what=$2
  shift 2
  configured=""
  step "configure build/$name" cmake -S . -B "build/$name" -G Ninja "${options[@]}" "${linker[@]}" || return
  configured=$name
  step "build build/$name" cmake --build "build/$name" -j "$jobs" -- -k 0
  step "$what" "$@"
}

# -O2 without debug information: the largest tree, built fastest; the test files themselves
# at -Og (a third less compile time; the code under test stays at -O2).
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
         -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DQEL_WERROR=ON -DQEL_TEST_SHARDS="$shards"
         -DQEL_TEST_COMPILE_OPTIONS=-Og "${unity[@]}")
tree tests "every test (build/tests)" ctest --test-dir build/tests --output-on-failure -j "$jobs"
# Every shipped program once: each benchmark at its shortest measuring time, each tool's --help.
[ "$configured" = tests ] && step "every shipped program once (build/tests)" Tools/run-programs.sh --smoke build/tests

# Sanitizer and fuzz trees carry line tables only: reports name file and line, and the full
# debug information would cost a third of their compile time.
lines_gcc=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQEL_SANITIZE_DEBUG_INFO=-g1)

# The code under test carries UndefinedBehaviorSanitizer too and is optimised (-O1); the test
# files themselves are neither (it would double their compile time, the largest part of this
# tree, to check assertions).
options=(-DCMAKE_BUILD_TYPE=Debug "${lines_gcc[@]}" -DQEL_WERROR=ON -DQEL_SANITIZE=address -DQEL_BUILD_BENCH=OFF
         -DQEL_TEST_SHARDS="$shards" "${unity[@]}" -DQEL_TEST_COMPILE_OPTIONS="-fno-sanitize=undefined;-O0")
tree asan "every test but the FFT's under AddressSanitizer (build/asan)" \
  env ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j "$jobs"

options=(-DCMAKE_BUILD_TYPE=Debug "${lines_gcc[@]}" -DQEL_WERROR=ON -DQEL_SANITIZE=thread -DQEL_BUILD_BENCH=OFF
         -DQEL_TEST_SHARDS="$shards" "${unity[@]}" -DQEL_STRESS_ONLY=ON -DQEL_TEST_FILTER='*Stress*')
tree tsan "the concurrency stress tests under ThreadSanitizer (build/tsan)" \
  env TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/Tests/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"

# The fuzz targets' reports name functions through LLVM's symbolizer (Debian's llvm-14): the one
# beside the clang that built them, given by path, since a machine may hold only its versioned name.
symbolize=""
if command -v clang++ >/dev/null; then
  symbolizer="$(dirname "$(readlink -f "$(command -v clang++)")")/llvm-symbolizer"
  [ -x "$symbolizer" ] || symbolizer=$(command -v llvm-symbolizer || true)
  [ -n "$symbolizer" ] && symbolize=":external_symbolizer_path=$symbolizer"
fi

# Each target on its own: one line with its result, its output in build/fuzz/logs, and on a
# failure the report (the input that failed is kept in build/fuzz/artifacts).
fuzz_each() {
  local f name base log rc start excerpt failures=0 ran=0
  mkdir -p build/fuzz/logs build/fuzz/artifacts
  for f in build/fuzz/Tests/Fuzz/fuzz_*; do
    base=$(basename "$f")
    name=${base#fuzz_}
    log="build/fuzz/logs/$base.log"
    mkdir -p "build/fuzz/corpus-$base"
    ran=$((ran + 1))
    start=$SECONDS
    # Undefined behaviour stops a run like a crash.
    ASAN_OPTIONS="${symbolize#:}" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1$symbolize" \
    "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$base-" \
      $( [ -f "Tests/Fuzz/$name.dict" ] && echo "-dict=Tests/Fuzz/$name.dict" ) \
      "build/fuzz/corpus-$base" \
      $( [ -d "Tests/Fuzz/corpus/$name" ] && echo "Tests/Fuzz/corpus/$name" ) \
      $( [ -d "build/fuzz/seeds/$name" ] && echo "build/fuzz/seeds/$name" ) >"$log" 2>&1 </dev/null
    rc=$?
    if [ $rc -eq 0 ] && grep -q "invalid path to external symbolizer" "$log"; then
      echo "[FAILED] $base: its reports would name no function (no symbolizer), see $log"
      echo "$base (no symbolizer)" >>"$QEL_FAILED_LIST"
      failures=$((failures + 1))
    elif [ $rc -eq 0 ]; then
      echo "[ok] $base ($((SECONDS - start)) s): $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed 's/^#\([0-9]*\)[[:space:]]*DONE[[:space:]]*/\1 runs, /')"
    else
      echo "[FAILED] $base: exit status $rc after $((SECONDS - start)) s; its output: $log"
      # The report from its first line, or the end of the output when there is none.
      excerpt=$(sed -n -E '/^==[0-9]+==(ERROR| ERROR)|runtime error:|deadly signal|^SUMMARY:/,$p' "$log" | head -n 200)
      [ -n "$excerpt" ] || excerpt=$(tail -n 40 "$log")
      printf '%s\n' "$excerpt"
      echo "$base (exit status $rc)" >>"$QEL_FAILED_LIST"
      failures=$((failures + 1))
    fi
  done
  if [ $ran -eq 0 ]; then
    echo "no fuzz target was built"
    return 1
  fi
  [ $failures -eq 0 ] && echo "fuzz targets: all $ran ran and passed" && return 0
  echo "fuzz targets: $failures of $ran failed"
  return 1
}

# Seeds made from the shipped data (a real instance's state, banks, defaults) beside the
# small hand-made ones of Tests/Fuzz/corpus.
fuzz_seeds() {
  rm -rf build/fuzz/seeds && build/fuzz/Tests/Fuzz/qel_fuzz_seeds build/fuzz/seeds
}

if ! command -v clang++ >/dev/null; then
  echo
  echo "[FAILED] the fuzz targets: no clang++ (Tools/install-deps.sh tests installs it)"
  failed+=("fuzz targets (no clang++)")
else
  echo
  if [ -n "$symbolize" ]; then
    echo "Fuzz reports name functions through $symbolizer"
  else
    echo "[FAILED] LLVM's symbolizer: not found, fuzz reports would name no function"
    failed+=("llvm-symbolizer (not found)")
  fi
  if step "configure build/fuzz" env CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON "${unity[@]}" \
       -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
       -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
       -DQEL_SANITIZE_DEBUG_INFO=-gline-tables-only "${linker[@]}"; then
    step "build build/fuzz" cmake --build build/fuzz -j "$jobs" -- -k 0
    step "seeds from the shipped data (build/fuzz/seeds)" fuzz_seeds
    step "each fuzz target for ${fuzz_seconds} s" fuzz_each
  fi
fi
verdict
