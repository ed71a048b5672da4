# Sourced by the job scripts (Tools/run-main.sh, Tools/run-tests.sh): a job is a list of steps,
# each announced, timed and judged, and a failed step does not stop the ones that do not need
# it. `verdict` ends the job with one line: every step passed, or which failed (with the
# programs that Tools/run-programs.sh or the fuzz stage named in $QEL_FAILED_LIST), and exit
# status 1 then.
# Usage: job="tests"; source Tools/job-steps.sh; step "what it does" command...; verdict

failed=()
export QEL_FAILED_LIST
QEL_FAILED_LIST=$(mktemp)
trap 'rm -f "$QEL_FAILED_LIST"' EXIT

step() {  # step "what it does" command...
  local what=$1 start=$SECONDS rc
  shift
  echo
  echo "==> $what"
  "$@"
  rc=$?
  if [ $rc -eq 0 ]; then
    echo "[ok] $what ($((SECONDS - start)) s)"
  else
    echo "[FAILED] $what (exit status $rc, $((SECONDS - start)) s)"
    failed+=("$what")
  fi
  return $rc
}

# After its package step a job holds the machine's package lock shared until it ends: another
# run's installation (Tools/install-deps.sh takes the lock alone) waits for it, and it waits for
# one under way, so no package changes under a running build.
hold_packages() {
  local lock=${QEL_PACKAGE_LOCK:-/run/lock/virn-packages.lock} waited=0
  [ -e "$lock" ] || (umask 0; : >>"$lock") 2>/dev/null
  exec 9<"$lock" 2>/dev/null || return 0
  flock -s -n 9 && return 0
  echo "Waiting for another run's package installation to end..."
  until flock -s -w 30 9; do
    waited=$((waited + 30))
    echo "  still waiting after $waited s"
  done
}

verdict() {
  local programs
  mapfile -t programs <"$QEL_FAILED_LIST"
  echo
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
