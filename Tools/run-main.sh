#!/usr/bin/env bash
# The main job: installs what is missing, builds everything in release mode, runs the test
# host on the plug-in bundle with a default signal (10 s of a -20 dBFS 1 kHz sine, stereo, at
# 44.1 and 48 kHz), then runs the benchmark programs.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh main
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF
cmake --build build/release
build/release/Tools/virn_testhost build/release/VIRN.vst3
cmake --build build/release --target run_benchmarks
