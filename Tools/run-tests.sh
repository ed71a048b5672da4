#!/usr/bin/env bash
# Builds and runs every test: the full suite and a smoke run of every shipped program; everything
# but the FFT suite again under AddressSanitizer (leaks included; the FFT is pure arithmetic and
# slow unoptimised); the concurrency stress tests under ThreadSanitizer; and a short run of each
# fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh tests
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

# -O2 without debug information: the largest tree, built fastest; the test files themselves
# at -Og (a third less compile time; the code under test stays at -O2).
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DQEL_WERROR=ON \
  -DQEL_TEST_SHARDS="$shards" -DQEL_TEST_COMPILE_OPTIONS=-Og "${unity[@]}"
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs"
# Every shipped program once: each benchmark at its shortest measuring time, each tool's --help.
Tools/run-programs.sh --smoke build/tests

# Sanitizer and fuzz trees carry line tables only: reports name file and line, and the full
# debug information would cost a third of their compile time.
lines_gcc=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQEL_SANITIZE_DEBUG_INFO=-g1)

# The code under test carries UndefinedBehaviorSanitizer too and is optimised (-O1); the test
# files themselves are neither (it would double their compile time, the largest part of this
# tree, to check assertions).
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${lines_gcc[@]}" -DQEL_WERROR=ON \
  -DQEL_SANITIZE=address -DQEL_BUILD_BENCH=OFF -DQEL_TEST_SHARDS="$shards" "${unity[@]}" \
  -DQEL_TEST_COMPILE_OPTIONS="-fno-sanitize=undefined;-O0"
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${lines_gcc[@]}" -DQEL_WERROR=ON \
  -DQEL_SANITIZE=thread -DQEL_BUILD_BENCH=OFF -DQEL_TEST_SHARDS="$shards" "${unity[@]}" -DQEL_STRESS_ONLY=ON -DQEL_TEST_FILTER='*Stress*'
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/Tests/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null && ls Tests/Fuzz/*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON "${unity[@]}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DQEL_SANITIZE_DEBUG_INFO=-gline-tables-only
  cmake --build build/fuzz -j "$jobs"
  # Seeds made from the shipped data (a real instance's state, banks, defaults) beside the
  # small hand-made ones of Tests/Fuzz/corpus; undefined behaviour stops a run like a crash.
  rm -rf build/fuzz/seeds
  build/fuzz/Tests/Fuzz/qel_fuzz_seeds build/fuzz/seeds
  for f in build/fuzz/Tests/Fuzz/fuzz_*; do
    name=$(basename "$f" | sed 's/^fuzz_//')
    mkdir -p "build/fuzz/corpus-$(basename "$f")"
    echo "== $(basename "$f") for ${fuzz_seconds}s"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 \
      $( [ -f "Tests/Fuzz/$name.dict" ] && echo "-dict=Tests/Fuzz/$name.dict" ) \
      "build/fuzz/corpus-$(basename "$f")" \
      $( [ -d "Tests/Fuzz/corpus/$name" ] && echo "Tests/Fuzz/corpus/$name" ) \
      $( [ -d "build/fuzz/seeds/$name" ] && echo "build/fuzz/seeds/$name" )
  done
else
  echo "clang++ not found: fuzz targets skipped"
fi
