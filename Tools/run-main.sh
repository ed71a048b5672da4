#!/usr/bin/env bash
# The main job: installs what is missing, builds everything in release mode and runs the
# benchmark programs (until the plug-in bundle exists, this is what there is to run).
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh main
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF
cmake --build build/release
cmake --build build/release --target run_benchmarks
