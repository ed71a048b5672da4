#!/usr/bin/env bash
# The main job: installs what is missing, builds everything in release mode, runs the test
# host on the plug-in bundle with a default signal (10 s of a -20 dBFS 1 kHz sine, stereo, at
# 44.1 and 48 kHz), opens the editor for two seconds in a window of the test host on a private
# X server and saves its screenshot (build/release/virn-editor.png), opens every window of the
# editor once with a screenshot of each (build/release/virn-windows/), then runs the benchmark
# programs. Each step says what it does and how it ended; a failed step is named and the steps
# that do not need it still run (each benchmark on its own); the last line sums up, and the
# exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/release
job="main job"
# What a run waiting for this one is told: the benchmarks, one by one, take most of it.
job_length="its whole run: about 12 min with 4 cores"
source Tools/job-steps.sh

echo "VIRN's main job (Tools/run-main.sh in $PWD): it installs the Debian packages it lacks, builds"
echo "the plug-in and every program in release mode in $build, checks the bundle in the test host,"
echo "saves pictures of the editor and each of its windows, and runs the benchmark programs; about"
echo "12 min with 4 cores. Each step says what it does and how it ended, with a line at least every 25 s."

# The job's last lines: where what it made is, and how to install the plug-in.
job_results() {
  echo
  echo "Results:"
  if [ -f "$bundle/Contents/x86_64-linux/VIRN.so" ]; then
    echo "  the plug-in: $bundle (install it into ~/.vst3 with: cmake --install $build)"
  else
    echo "  the plug-in: not built"
  fi
  local pictures
  pictures=$(find "$build/virn-windows" -name '*.png' -newer "$job_start_mark" 2>/dev/null | wc -l)
  if made_now "$build/virn-editor.png"; then
    echo "  the editor's picture: $build/virn-editor.png"
  else
    echo "  the editor's picture: not made this run"
  fi
  if [ "$pictures" -gt 0 ]; then
    echo "  each window's picture: $build/virn-windows/ ($pictures pictures, the editor's log beside them)"
  else
    echo "  each window's picture: none made this run"
  fi
  if made_now "$build/benchmark-summary.md"; then
    echo "  the benchmarks: $build/benchmark-summary.md, a table of their figures and goals (each program's"
    echo "  tables in $build/program-logs/)"
  else
    echo "  the benchmarks: no summary written this run"
  fi
}

host="$build/Tools/virn_testhost"
bundle="$build/VIRN.vst3"
step "install the missing Debian packages" Tools/install-deps.sh main
hold_packages
step "configure the release tree ($build)" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF || verdict
# -k 0: what did build still runs below; what did not is reported there as not built.
step "build every library and program" cmake --build "$build" -- -k 0

if [ -x "$host" ] && [ -d "$bundle" ]; then
  # What the editor stores (window places, the UI scale) goes to the build tree, fresh each run:
  # the user's own settings are neither read nor changed by these pictures.
  rm -rf "$build/host-settings"
  users_config=${XDG_CONFIG_HOME-}
  export XDG_CONFIG_HOME="$PWD/$build/host-settings"  # a relative one would be ignored
  step "test host: the bundle in a host (10 s of sine at 44.1 and 48 kHz, state, parameters, programs)" \
    "$host" "$bundle"
  step "test host: the editor for 2 s on a private X server, screenshot $build/virn-editor.png" \
    Tools/with-xvfb.sh "$host" "$bundle" --editor 2 --screenshot "$build/virn-editor.png"
  step "test host: every window of the editor once, screenshots in $build/virn-windows/" \
    Tools/with-xvfb.sh "$host" "$bundle" --all-windows "$build/virn-windows"
  if [ -n "$users_config" ]; then XDG_CONFIG_HOME=$users_config; else unset XDG_CONFIG_HOME; fi
else
  echo
  echo "[FAILED] the test host or the bundle was not built: the host's steps cannot run"
  failed+=("test host (not built)")
fi
echo
echo "Note: each benchmark's \"***WARNING*** Library was built as DEBUG\" is about Debian's Google"
echo "Benchmark library, built with its assertions on; the code measured is VIRN's release build."
step "benchmarks, each program on its own" Tools/run-programs.sh --benchmarks "$build"
verdict
