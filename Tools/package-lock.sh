# Sourced by Tools/install-deps.sh and Tools/job-steps.sh: the machine's package lock. An
# installation takes it alone and a job holds it shared from its package step to its end, so no
# package changes under a build that is running. Each holder leaves a note beside the lock (what it
# is, since when, how long it holds it), so a run that waits says what for and for how long.
# A lock under /run/lock goes with the boot.
package_lock=${QEL_PACKAGE_LOCK:-/run/lock/virn-packages.lock}
lock_notes="${package_lock%.lock}.holders"
lock_note=""

# open_package_lock FD: the lock file open on descriptor FD (made for every user if missing);
# status 1 when it cannot be opened.
open_package_lock() {
  [ -e "$package_lock" ] || (umask 0; : >>"$package_lock") 2>/dev/null
  eval "exec $1<\"\$package_lock\"" 2>/dev/null
}

# The holders as their notes tell, "; " between them; notes of processes that are gone are
# dropped. A holder without a note (the scripts of an older tree) is "another run".
lock_holders() {
  local note pid since who what ago out=""
  for note in "$lock_notes"/*; do
    [ -f "$note" ] || continue
    pid=${note##*/}
    [ "$pid" = "$$" ] && continue
    if [ ! -d "/proc/$pid" ]; then rm -f "$note" 2>/dev/null; continue; fi
    IFS=$'\t' read -r since who what <"$note" 2>/dev/null || continue
    ago=$((EPOCHSECONDS - since))
    if [ $ago -lt 60 ]; then ago="$ago s"; else ago="$((ago / 60)) min"; fi
    out+="${out:+; }$who: $what, $ago so far"
  done
  echo "${out:-another run on this machine}"
}

# take_package_lock FD -s|-x "why this run waits" "what it holds the lock for, how long" [SINCE]:
# takes the lock on FD, shared or alone, saying every 18 s while it waits whom it waits for (so
# that, with the time a note takes, no 20 s pass without a line), and
# leaves its own note (SINCE: when what it holds the lock for began, in epoch seconds; now).
take_package_lock() {
  local fd=$1 mode=$2 why=$3 what=$4 since=${5:-} start=$SECONDS
  if ! flock "$mode" -n "$fd"; then
    echo "$why; the lock is held by $(lock_holders)."
    until flock "$mode" -w 18 "$fd"; do
      echo "  still waiting after $((SECONDS - start)) s for $(lock_holders)"
    done
    echo "  waited $((SECONDS - start)) s for the lock"
  fi
  [ -d "$lock_notes" ] || mkdir -m 1777 "$lock_notes" 2>/dev/null
  lock_note="$lock_notes/$$"
  printf '%s\t%s\t%s\n' "${since:-$EPOCHSECONDS}" "${0#./} in $PWD (pid $$)" "$what" >"$lock_note" 2>/dev/null ||
    lock_note=""
}
