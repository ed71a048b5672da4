# Sourced by the job scripts (Tools/run-main.sh, Tools/run-tests.sh): a job is a list of steps,
# each announced, timed and judged, and a failed step does not stop the ones that do not need
# it. `verdict` ends the job with one line: every step passed, or which failed (with the
# programs that Tools/run-programs.sh or the fuzz stage named in $QEL_FAILED_LIST), and exit
# status 1 then; before it, a job's own `job_results` (where defined) says where its results are.
# Usage: job="tests"; job_length="its whole run: about N min"; source Tools/job-steps.sh; step "what it does" command...; verdict
source Tools/package-lock.sh

failed=()
export QEL_FAILED_LIST
QEL_FAILED_LIST=$(mktemp)
times_file=$(mktemp)
# Older than anything the job writes: `made_now FILE` tells what this run made from what an
# earlier one left.
job_start_mark=$(mktemp)
trap 'rm -f "$QEL_FAILED_LIST" "$times_file" "$job_start_mark" ${lock_note:+"$lock_note"}' EXIT
made_now() { [ -e "$1" ] && [ "$1" -nt "$job_start_mark" ]; }
# How many files under DIR this run wrote.
made_now_in() { find "$1" -type f -newer "$job_start_mark" 2>/dev/null | wc -l; }

# Sets cpu_now to the CPU seconds (user + system) of the processes this shell has waited for.
# `times` runs in this shell, never in $(...): a subshell would count only its own children.
children_cpu() {
  times >"$times_file"
  cpu_now=$(awk 'NR == 2 {
    n = split($0, f, /[ \t]+/); s = 0
    for (i = 1; i <= n; ++i) if (split(f[i], p, "m") == 2) { sub(/s$/, "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.0f", s }' "$times_file")
}

# Seconds as CPU-minutes, one decimal.
cpu_minutes() { awk -v c="$1" 'BEGIN { printf "%.1f", c / 60 }'; }

# Copies a step's output (standard output and error, in their order) line by line; after 25 s
# without a line it says that the step still runs, so a log never falls silent for longer (a
# line that has begun is never cut; the package step's own lines come every 20 s). It stops at the mark that says the step's command has
# ended, not at the end of the pipe, which something the step left running may hold open.
relay() {  # relay WHAT END-MARK
  local what=$1 mark=$2 start=$SECONDS line="" part rc
  while :; do
    IFS= read -r -t 25 part
    rc=$?
    line+=$part
    if [ $rc -gt 128 ]; then
      [ -z "$line" ] && echo "  ... still running after $((SECONDS - start)) s: $what"
      continue
    fi
    if [[ $line == *"$mark" ]]; then
      printf '%s' "${line%"$mark"}"
      return
    fi
    if [ $rc -ne 0 ]; then
      printf '%s' "$line"
      return
    fi
    printf '%s\n' "$line"
    line=""
  done
}

# A step's line gives its wall time, and the CPU time of what it ran where that reaches a
# minute (the budget of a run is counted in CPU-minutes).
step() {  # step "what it does" command...
  local what=$1 start=$SECONDS cpu_start rc took cpu_now mark="<<step $$.$RANDOM$RANDOM ended>>"
  children_cpu
  cpu_start=$cpu_now
  shift
  echo
  echo "==> $what"
  { "$@"; rc=$?; echo "$mark"; exit $rc; } 2>&1 | relay "$what" "$mark"
  rc=${PIPESTATUS[0]}
  took="$((SECONDS - start)) s"
  children_cpu
  local cpu=$((cpu_now - cpu_start))
  [ $cpu -ge 60 ] && took="$took, $(cpu_minutes $cpu) CPU-min"
  if [ $rc -eq 0 ]; then
    echo "[ok] $what ($took)"
  else
    echo "[FAILED] $what (exit status $rc, $took)"
    failed+=("$what")
  fi
  return $rc
}

# After its package step a job holds the machine's package lock shared until it ends: another
# run's installation (Tools/install-deps.sh takes the lock alone) waits for it, and it waits for
# one under way, so no package changes under a running build.
hold_packages() {
  open_package_lock 9 || return 0
  take_package_lock 9 -s "Waiting for another run's package installation to end before building" \
    "a job, which holds it until it ends (${job_length:-its whole run})" "$((EPOCHSECONDS - SECONDS))"
}

verdict() {
  local programs cpu_now
  mapfile -t programs <"$QEL_FAILED_LIST"
  declare -F job_results >/dev/null && job_results
  children_cpu
  echo
  echo "$job: $((SECONDS / 60)) min $((SECONDS % 60)) s, $(cpu_minutes "$cpu_now") CPU-min"
  if [ ${#failed[@]} -eq 0 ]; then
    echo "$job: every step passed"
    exit 0
  fi
  local all=("${failed[@]}")
  [ ${#programs[@]} -gt 0 ] && all+=("${programs[@]}")
  local text
  text=$(printf '%s; ' "${all[@]}")
  echo "$job FAILED: ${text%; }"
  exit 1
}
