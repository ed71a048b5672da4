#!/usr/bin/env bash
# Runs every program a build tree ships, each on its own, and reports each: the benchmark
# programs (in full, or with --smoke once each with the shortest measuring time) and, with
# --smoke, the tools (--help). A program that fails, crashes or hangs is named and the others
# still run; the last line sums up, and the exit status is 1 when any failed. Benchmarks that
# need a display start their own private X server ($DISPLAY is not handed on). Each program's
# output is kept in build-dir/program-logs/NAME.log; in full, each benchmark's figures also in
# NAME.json, with the machine's load before and after it, and build-dir/benchmark-summary.md
# sums them up against their goals (Tools/bench-summary.sh).
# Usage: Tools/run-programs.sh [--smoke] [--benchmarks] build-dir
# With $QEL_FAILED_LIST set, the names of failed programs are appended to that file.
set -uo pipefail
smoke=0
only_bench=0
while [ $# -gt 1 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --benchmarks) only_bench=1 ;;
    *) echo "usage: $0 [--smoke] [--benchmarks] build-dir" >&2; exit 2 ;;
  esac
  shift
done
[ $# -eq 1 ] || { echo "usage: $0 [--smoke] [--benchmarks] build-dir" >&2; exit 2; }
build=$1
list="$build/programs.list"
[ -f "$list" ] || { echo "$list is missing: configure $build first" >&2; exit 2; }

if [ $smoke -eq 1 ]; then limit=180; else limit=1800; fi
logs="$build/program-logs"
mkdir -p "$logs"
ran=0
failed=()
# What each benchmark of a full run took: name, exit status, seconds, load averages before and after.
runs="$logs/runs.tsv"
[ $smoke -eq 0 ] && rm -f "$logs"/*.json "$logs"/*.log "$runs"
# The processors this run may use, for the summary (which may be written later, elsewhere).
[ $smoke -eq 0 ] && nproc >"$logs/processors"
load() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo "? ? ?"; }

# Why a program ended as it did, from its exit status under `timeout`.
why() {
  local rc=$1
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then echo "no end within $limit s (stopped)"
  elif [ "$rc" -gt 128 ]; then echo "killed by signal $(kill -l $((rc - 128)) 2>/dev/null || echo $((rc - 128)))"
  else echo "exit status $rc"; fi
}

run() {  # run KIND PATH ARGS...
  local kind=$1 path=$2 name
  shift 2
  name=$(basename "$path")
  ran=$((ran + 1))
  echo "== $name $*"
  if [ ! -x "$path" ]; then
    echo "[FAILED] $name: not built"
    failed+=("$name (not built)")
    [ $smoke -eq 0 ] && printf '%s\tnot built\t0\t%s\t%s\n' "$name" "$(load)" "$(load)" >>"$runs"
    return
  fi
  local start=$SECONDS rc
  if [ $smoke -eq 1 ]; then
    env -u DISPLAY timeout -k 10 "$limit" "$path" "$@" >"$logs/$name.log" 2>&1 </dev/null
    rc=$?
  else
    # The figures as the library writes them for programs (the summary reads them), the
    # tables into the log and onto the screen.
    local before
    before=$(load)
    env -u DISPLAY timeout -k 10 "$limit" "$path" "$@" --benchmark_out="$logs/$name.json" --benchmark_out_format=json \
      </dev/null 2>&1 | tee "$logs/$name.log"
    rc=${PIPESTATUS[0]}
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$rc" "$((SECONDS - start))" "$before" "$(load)" >>"$runs"
  fi
  if [ $rc -eq 0 ]; then
    echo "[ok] $name ($((SECONDS - start)) s)"
  else
    [ $smoke -eq 1 ] && tail -n 30 "$logs/$name.log"
    echo "[FAILED] $name: $(why $rc)"
    failed+=("$name ($(why $rc))")
  fi
}

# Google Benchmark colours its tables whenever $TERM names a colour terminal, also into a log.
if [ -t 1 ]; then colour=--benchmark_color=auto; else colour=--benchmark_color=false; fi

while read -r kind path; do
  case "$kind" in
    bench)
      if [ $smoke -eq 1 ]; then run bench "$path" --benchmark_min_time=0.001 "$colour"
      else run bench "$path" "$colour"; fi ;;
    tool)
      [ $only_bench -eq 0 ] && [ $smoke -eq 1 ] && run tool "$path" --help ;;
  esac
done <"$list"

if [ $smoke -eq 0 ] && [ -f "$runs" ]; then
  echo
  if "$(dirname "$0")/bench-summary.sh" "$build"; then
    echo "benchmark summary: $build/benchmark-summary.md (each program's tables in $logs/)"
  else
    failed+=("the benchmark summary ($build/benchmark-summary.md)")
  fi
fi

if [ ${#failed[@]} -eq 0 ]; then
  echo "programs: all $ran ran and passed"
  exit 0
fi
[ -n "${QEL_FAILED_LIST:-}" ] && printf '%s\n' "${failed[@]}" >>"$QEL_FAILED_LIST"
summary=$(printf '%s, ' "${failed[@]}")
echo "programs: ${#failed[@]} of $ran failed: ${summary%, }"
exit 1
