#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: Tools/install-deps.sh [main|tests]
set -euo pipefail

common=(g++ cmake ninja-build pkg-config zlib1g-dev libexpat1-dev)
# The VST3 SDK interface headers that the platform layer includes.
common+=(juce-modules-source-data)
# Xlib for the clipboard and the editor's windows of the platform layer, with MIT-SHM (Xext)
# for the windows' images, XFixes for the cursor and RandR for the screens.
common+=(libx11-dev libxext-dev libxfixes-dev libxrandr-dev)
# The resource generator: glyphs with FreeType from the DejaVu fonts, SVG art with librsvg,
# and the contact sheet (and the graphics tests' scenes) as PNG files.
common+=(libfreetype-dev fonts-dejavu-core librsvg2-dev libpng-dev)
tests=(libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev clang libclang-rt-14-dev)
# LLVM's symbolizer, through which the fuzz targets' reports name functions and lines (clang
# does not bring it along).
tests+=(llvm-14)
# LLVM's linker, for the test trees' many large programs.
tests+=(lld)
# A private X server for the clipboard and editor window tests, and XTest to press keys and
# buttons on it.
tests+=(xvfb libxtst-dev)
# A window manager on that server for the tests of the editor's windows under one (openbox
# frames, reparents and places windows on its own time, as desktops do).
tests+=(openbox)
# Peers of the audio file tests (they write and read the files the tests compare).
tests+=(sox ffmpeg libsndfile1-dev)
# The loudness tests compare with the reference BS.1770 meter.
tests+=(libebur128-dev)
# The number-text tests compile a comma-decimal locale (de_DE) from its sources with localedef.
tests+=(locales)
bench=(libbenchmark-dev libfftw3-dev libsndfile1-dev)
# The main job shows the editor on a private X server, and the paint benchmark draws into one.
bench+=(xvfb)
# The graphics benchmark draws the same scene with cairo for comparison (benchmark only; a
# tree without it builds the benchmark without the comparison).
bench+=(libcairo2-dev)
# The analysis benchmark runs other open analysers side by side, LV2 plug-ins loaded through
# lilv (benchmark only; a tree without lilv shows VIRN's figures alone).
bench+=(liblilv-dev lsp-plugins-lv2 x42-plugins)

job=${1:-tests}
case "$job" in
  main)  wanted=("${common[@]}" "${bench[@]}") ;;
  tests) wanted=("${common[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [main|tests]" >&2; exit 2 ;;
esac

# The package step is serialised across the runs of this machine: an installation takes the lock
# alone, and a job holds it shared from its installation to its end (Tools/job-steps.sh).
source "$(dirname "$0")/package-lock.sh"

missing_packages() {
  missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
}
missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0
# "1 package", "2 packages".
packages() { if [ "$1" -eq 1 ]; then echo "1 package"; else echo "$1 packages"; fi; }

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

log=""
work=""
trap 'rm -f ${log:+"$log"} ${lock_note:+"$lock_note"}; rm -rf ${work:+"$work"}' EXIT
# The count named first is of the packages this job names; what they need comes with them and is
# counted once apt has planned the installation (the line with its packages and sizes).
if open_package_lock 8; then
  named=${#missing[@]}
  take_package_lock 8 -x \
    "Waiting to install the $(packages "$named") the $job job names that are missing (and what they need) until no other run on this machine installs packages or builds (a job holds the lock to its end)" \
    "installing the $job job's packages (a few minutes on a fresh machine)"
  # Another run may have installed them meanwhile.
  missing_packages
  if [ ${#missing[@]} -eq 0 ]; then
    echo "The run this one waited for installed all $named of them."
    exit 0
  fi
  [ ${#missing[@]} -lt "$named" ] &&
    echo "The run this one waited for installed $((named - ${#missing[@]})) of the $named; $(packages ${#missing[@]}) left."
else
  echo "(no lock: $package_lock cannot be opened; do not run two jobs at once)"
fi

# apt and dpkg print several lines per package (hundreds on a fresh machine): they go to a log,
# shown only when the installation fails; meanwhile a line at least every 20 s says how far it got.
log=$(mktemp)

# background_with_ticks WHAT STATUS-FUNCTION command...: runs the command into $log and prints
# WHAT and the status function's words until it ends, 18 s after the last line of the step (the
# count goes on from one command to the next, so no two silent stretches add up); its exit status.
background_with_ticks() {
  local what=$1 status=$2 pid start=$SECONDS rc
  shift 2
  "$@" >>"$log" 2>&1 </dev/null 8<&- &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ $SECONDS -ge $next_tick ]; then
      echo "  $what: $((SECONDS - start)) s, $($status)"
      next_tick=$((SECONDS + 18))
    fi
  done
  wait "$pid"
  rc=$?
  return $rc
}
count() { grep -c -E "$1" "$log" 2>/dev/null || true; }
update_status() { echo "$(count '^(Get|Hit|Ign):') package lists read"; }
install_status() {
  echo "fetched $(count '^Get:') of $fetch, unpacked $(count '^Unpacking ') and set up $(count '^Setting up ') of $total packages"
}

fail() {
  tail -n 40 "$log"
  echo "The installation failed (apt-get's last lines above)." >&2
  exit 1
}

echo "Installing the $(packages ${#missing[@]}) the $job job names that are missing, with what they need: ${missing[*]}"
start=$SECONDS
next_tick=$((SECONDS + 18))
background_with_ticks "reading the package lists" update_status "${sudo[@]}" apt-get update -q || fail
# Upgrades nothing installed but what a package to install needs newer, and, as apt does, the
# other installed packages of the same source as one it upgrades (they stay at one version).
apt=("${sudo[@]}" apt-get install -y -q --no-install-recommends --no-upgrade -o Dpkg::Use-Pty=0)
plan() {  # plan [apt-get options...]: the simulated installation's "Inst" lines
  "${sudo[@]}" apt-get install -s --no-install-recommends --no-upgrade "$@" "${missing[@]}" 2>&1
}
# The plan, the upgrades the packages need (apt's plan without its upgrade by source package),
# the archives to fetch and the installed sizes, each a file in $work once it is whole: apt
# resolves the installation anew for each, half a minute together on a busy machine.
work=$(mktemp -d)
planning() {
  plan >"$work/plan.part" || { mv "$work/plan.part" "$work/failed"; return 1; }
  mv "$work/plan.part" "$work/plan"
  plan -o APT::Get::Upgrade-By-Source-Package=false >"$work/needed.part" || true
  mv "$work/needed.part" "$work/needed"
  "${sudo[@]}" apt-get install --print-uris -qq --no-install-recommends --no-upgrade "${missing[@]}" >"$work/uris.part" 2>/dev/null || true
  mv "$work/uris.part" "$work/uris"
  # dpkg's installed sizes (KiB) of the versions to install, and of those they replace.
  awk '/^Inst / { v = $3 ~ /^\[/ ? $4 : $3; sub(/^\(/, "", v); print $2 "=" v }' "$work/plan" >"$work/versions"
  if [ -s "$work/versions" ]; then
    xargs apt-cache show --no-all-versions <"$work/versions" 2>/dev/null |
      awk '/^Installed-Size:/ { s += $2 } END { print s + 0 }' >"$work/new-kib.part" || true
  else
    echo 0 >"$work/new-kib.part"
  fi
  mv "$work/new-kib.part" "$work/new-kib"
}
planning_status() {
  local done=0 f
  for f in plan needed uris new-kib; do [ -f "$work/$f" ] && done=$((done + 1)); done
  echo "apt has planned $done of the 4 things it is asked (the installation, the upgrades it needs, the archives, their sizes)"
}
background_with_ticks "planning" planning_status planning || {
  tail -n 20 "$work/failed" 2>/dev/null
  echo "The installation cannot be planned (apt-get's last lines above)." >&2
  exit 1
}
upgraded() { { grep -E '^Inst [^ ]+ \[' "$@" || true; } | cut -d' ' -f2 | sort; }
total=$(grep -c '^Inst ' "$work/plan" || true)
# What the packages to install need newer is what apt would upgrade without its upgrade by
# source package; the rest comes with them from their sources.
upgrades=$(upgraded "$work/plan")
needed=$(upgraded "$work/needed")
with_source=""
for p in $(comm -23 <(echo "$upgrades") <(echo "$needed")); do
  with_source+="$p ($(dpkg-query -W -f='${source:Package}' "$p" 2>/dev/null)) "
done
fetch=$(grep -c "^'" "$work/uris" || true)
# Sizes in MiB (1,048,576 bytes): the archives' bytes, and dpkg's installed sizes in KiB less
# those of the versions the upgrades replace.
fetched=$(awk "/^'/ { s += \$3 } END { printf \"%.1f\", s / 1048576 }" "$work/uris")
old_kib=0
for p in $upgrades; do old_kib=$((old_kib + $(dpkg-query -W -f='${Installed-Size}' "$p" 2>/dev/null || echo 0))); done
installed=$(awk -v n="$(cat "$work/new-kib")" -v o="$old_kib" 'BEGIN { printf "%.1f", (n - o) / 1024 }')
count_upgrades=$(grep -c . <<<"$upgrades" || true)
echo "$(packages "$total") to install: the ${#missing[@]} named and $((total - ${#missing[@]})) they need," \
     "$count_upgrades of them upgrades; $fetch archives to fetch, $fetched MiB; $installed MiB more installed (MiB = 1,048,576 bytes)"
[ -n "$needed" ] && echo "upgraded because a package to install needs a newer version:" $needed
[ -n "$with_source" ] && echo "upgraded with those as packages of the same source (apt keeps a source's packages at one version): ${with_source% }"
next_tick=$((SECONDS + 18))
# The counts read only the installation's lines (the lists' own "Get:" lines came before).
: >"$log"
background_with_ticks "installing" install_status "${apt[@]}" "${missing[@]}" || fail
echo "Installed $(packages "$total") in $((SECONDS - start)) s."
