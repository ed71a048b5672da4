#!/usr/bin/env bash
# The main job: installs what is missing, builds everything in release mode, runs the test
# host on the plug-in bundle with a default signal (10 s of a -20 dBFS 1 kHz sine, stereo, at
# 44.1 and 48 kHz), opens the editor for two seconds in a window of the test host on a private
# X server and saves its screenshot (build/release/virn-editor.png), then runs the benchmark
# programs.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh main
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF
cmake --build build/release
build/release/Tools/virn_testhost build/release/VIRN.vst3
Tools/with-xvfb.sh build/release/Tools/virn_testhost build/release/VIRN.vst3 --editor 2 \
  --screenshot build/release/virn-editor.png
cmake --build build/release --target run_benchmarks
